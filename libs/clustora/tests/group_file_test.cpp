// The group file against files laid out byte by byte in the tests, and the records built
// from them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "clustora/clustora.h"
#include "zun/testing/failing_allocations.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A group as the tests describe it.
struct Group {
  // Wider than the one byte the file keeps, so a test can describe 0x1FF and expect 0xFF back.
  std::uint16_t id;
  // At most 50 bytes: GroupFile and FillIndex copy its whole length, and the page id follows the
  // field directly.
  std::string name;
  int32_t pageId;
  // Only bit 0 reaches the file.
  int32_t kind;
  std::string spare;  // 6 bytes
  std::vector<std::uint16_t> programs;
};

// The file the groups make, laid out independently of the library: header, records whose
// references point at the program entries that follow the last record.
Bytes GroupFile(std::uint16_t currentId, const std::vector<Group>& groups) {
  Bytes out;
  const std::string magic = "Quillorex DTV Program Tbl02";
  out.insert(out.end(), magic.begin(), magic.end());
  // Header numbers go low byte first; the record and entry numbers further down go high byte
  // first.
  out.push_back(static_cast<std::uint8_t>(currentId));
  out.push_back(static_cast<std::uint8_t>(currentId >> 8));
  out.push_back(static_cast<std::uint8_t>(groups.size()));
  out.push_back(static_cast<std::uint8_t>(groups.size() >> 8));
  // The records are measured before one is written, because their references need the offset of
  // the first program entry. For kExample this is 31 + 69 + 72 = 172.
  std::size_t entry = 31;
  for (const Group& g : groups) entry += 63 + 3 * g.programs.size();
  Bytes entries;
  for (const Group& g : groups) {
    // The vector starts as zeros, so the padding of a short name or spare and the two closing
    // bytes need no code of their own.
    Bytes record(63 + 3 * g.programs.size());
    record[0] = static_cast<std::uint8_t>(g.id);
    std::memcpy(&record[1], g.name.data(), g.name.size());
    record[51] = static_cast<std::uint8_t>(g.pageId);
    // Bit 0 of the kind moves to bit 7 of the byte: 1 becomes 0x80, 2 becomes 0x00.
    record[52] = (g.kind & 1) ? 0x80 : 0x00;
    std::memcpy(&record[53], g.spare.data(), std::min<std::size_t>(6, g.spare.size()));
    record[59] = static_cast<std::uint8_t>(g.programs.size() >> 8);
    record[60] = static_cast<std::uint8_t>(g.programs.size());
    for (std::size_t k = 0; k < g.programs.size(); ++k) {
      // `entry` runs on from group to group: in kExample the first group uses 172 and 176, so the
      // second starts at 180.
      record[61 + 3 * k] = static_cast<std::uint8_t>(entry >> 16);
      record[62 + 3 * k] = static_cast<std::uint8_t>(entry >> 8);
      record[63 + 3 * k] = static_cast<std::uint8_t>(entry);
      entry += 4;
      // An entry is 4 bytes, the number and two zeros: 0x1234 becomes 12 34 00 00. The step of 4
      // above has to match this length.
      entries.insert(entries.end(),
                     {static_cast<std::uint8_t>(g.programs[k] >> 8), static_cast<std::uint8_t>(g.programs[k]), 0, 0});
    }
    out.insert(out.end(), record.begin(), record.end());
  }
  out.insert(out.end(), entries.begin(), entries.end());
  return out;
}

// The example of two groups with 2 and 3 references.
const std::vector<Group> kExample = {
    {1, "News", 1, 0, std::string("\0\0\0\0\0\0", 6), {1, 2}},
    {2, "Movies", 3, 1, "spare!", {5, 0x1234, 65535}},
};

fs::path Scratch(const std::string& name) {
  return zun::testing::ScratchDir() / name;
}

// Replaces an existing file whole, so no tail of a longer one remains. The stream closes on
// return, before a test hands the path to the library.
void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as no bytes, so a comparison with an expected image fails
// instead of throwing.
Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The library's records for the described groups.
void FillIndex(GroupIndex& index, std::uint16_t currentId, const std::vector<Group>& groups) {
  // Only the id is set. `currentGroup` stays as the caller had it, because the writer takes the id
  // alone.
  index.currentGroupId = currentId;
  for (const Group& g : groups) {
    // The code below relies on the new record being zero-filled: short names stay padded, and
    // `lastRef` is null until the first reference is linked.
    GroupEntry* entry = NewOneGroup();
    entry->id = g.id;
    std::memcpy(entry->name, g.name.data(), g.name.size());
    entry->pageId = g.pageId;
    entry->kind = g.kind;
    std::memcpy(entry->spare, g.spare.data(), std::min<std::size_t>(6, g.spare.size()));
    for (std::uint16_t number : g.programs) {
      GroupProgramRef* ref = NewOneGProgram();
      ref->programNumber = number;
      (entry->lastRef ? entry->lastRef->next : entry->firstRef) = ref;
      // The tail moves only after the link above, which still needs the old tail to reach its
      // `next`.
      entry->lastRef = ref;
      // The writer walks by this count, not to the end of the list, so it must rise with each
      // link.
      ++entry->refCount;
    }
    (index.lastGroup ? index.lastGroup->next : index.firstGroup) = entry;
    index.lastGroup = entry;
    ++index.groupCount;
  }
}

// Loads the file at `path` and builds it into `index`; the result of GetGroupInfo.
int Load(const fs::path& path, GroupIndex& index) {
  // Opening gives no result here. A file refused at this step shows up as a 1 from GetGroupInfo
  // with the index unchanged, not as a 0.
  OpenGroupDataBaseFile(path.c_str());
  return GetGroupInfo(&index);
}

// An ASSERT that fails in here ends only this function; the calling test runs on, including its
// FreeGroupIndex.
void ExpectGroups(const std::vector<Group>& expected, const GroupIndex& index) {
  ASSERT_EQ(expected.size(), index.groupCount);
  const GroupEntry* entry = index.firstGroup;
  for (const Group& g : expected) {
    ASSERT_NE(nullptr, entry);
    SCOPED_TRACE(g.name);
    EXPECT_EQ(g.id & 0xFF, entry->id);
    // Laying out the group alone puts its record at 31 and its name at 32. Comparing all 50 bytes
    // checks the zero padding too, and works for names without a terminator.
    EXPECT_EQ(0, std::memcmp(GroupFile(0, {g}).data() + 31 + 1, entry->name, 50));
    EXPECT_EQ(g.pageId & 0xFF, entry->pageId);
    EXPECT_EQ(g.kind & 1, entry->kind);
    EXPECT_EQ(0, std::memcmp(GroupFile(0, {g}).data() + 31 + 53, entry->spare, 6));
    ASSERT_EQ(g.programs.size(), entry->refCount);
    const GroupProgramRef* ref = entry->firstRef;
    for (std::uint16_t number : g.programs) {
      ASSERT_NE(nullptr, ref);
      EXPECT_EQ(number, ref->programNumber);
      // The tail pointer is compared at the node that ends the list, so a group without references
      // never reaches this check.
      if (ref->next == nullptr) {
        EXPECT_EQ(ref, entry->lastRef);
      }
      ref = ref->next;
    }
    // The list must end exactly at its count; a surplus node would show here.
    EXPECT_EQ(nullptr, ref);
    if (entry->next == nullptr) {
      EXPECT_EQ(entry, index.lastGroup);
    }
    entry = entry->next;
  }
  EXPECT_EQ(nullptr, entry);
}

TEST(GroupFile, ExampleWrittenByteExact) {
  const Bytes expected = GroupFile(2, kExample);
  // 31 header bytes, records of 69 and 72 bytes, and five entries of 4 bytes.
  ASSERT_EQ(192u, expected.size());
  // The first group's references point at 172 and 176, the second's at 180, 184, 188.
  EXPECT_EQ((Bytes{0, 0, 172, 0, 0, 176}), Bytes(expected.begin() + 31 + 61, expected.begin() + 31 + 67));
  // The second record starts at 31 + 69 = 100, and its references follow 61 bytes later.
  EXPECT_EQ((Bytes{0, 0, 180, 0, 0, 184, 0, 0, 188}), Bytes(expected.begin() + 100 + 61, expected.begin() + 100 + 70));

  GroupIndex index{};
  FillIndex(index, 2, kExample);
  ASSERT_EQ(1, WriteGroupDataBaseFile(Scratch("GroupTable.lst").c_str(), &index));
  EXPECT_EQ(expected, ReadBytes(Scratch("GroupTable.lst")));
  FreeGroupIndex(&index);
}

TEST(GroupFile, ExampleReadAndWrittenBackByteExact) {
  const Bytes file = GroupFile(2, kExample);
  WriteBytes(Scratch("in.lst"), file);
  OpenGroupDataBaseFile(Scratch("in.lst").c_str());
  // The count comes from the loaded header, so it is available before anything is built.
  EXPECT_EQ(2, GetGroupNumb());
  GroupIndex index{};
  ASSERT_EQ(1, GetGroupInfo(&index));
  ExpectGroups(kExample, index);
  EXPECT_EQ(2, index.currentGroupId);
  // The current id 2 belongs to the second group, which is also the last one.
  EXPECT_EQ(index.lastGroup, index.currentGroup);
  EXPECT_EQ(0, GetGroupNumb()) << "building releases the loaded file";

  ASSERT_EQ(1, WriteGroupDataBaseFile(Scratch("out.lst").c_str(), &index));
  EXPECT_EQ(file, ReadBytes(Scratch("out.lst")));
  FreeGroupIndex(&index);
  // Freeing also clears the count and the three pointers; `currentGroup` points into the list and
  // would otherwise refer to a released group.
  EXPECT_EQ(0, index.groupCount);
  EXPECT_EQ(nullptr, index.firstGroup);
  EXPECT_EQ(nullptr, index.currentGroup);
  EXPECT_EQ(nullptr, index.lastGroup);
}

TEST(GroupFile, EmptyIndexIsTheHeaderAlone) {
  GroupIndex index{};
  index.currentGroupId = 7;
  ASSERT_EQ(1, WriteGroupDataBaseFile(Scratch("empty.lst").c_str(), &index));
  const Bytes written = ReadBytes(Scratch("empty.lst"));
  // With a count of 0 no records or entries follow: 27 + 2 + 2 = 31 bytes.
  EXPECT_EQ(GroupFile(7, {}), written);
  EXPECT_EQ(31u, written.size());

  GroupIndex back{};
  EXPECT_EQ(1, Load(Scratch("empty.lst"), back));
  EXPECT_EQ(0, back.groupCount);
  EXPECT_EQ(7, back.currentGroupId);
  // The id 7 is kept although no group carries it, so there is nothing for the pointer to refer
  // to.
  EXPECT_EQ(nullptr, back.currentGroup);
}

TEST(GroupFile, OnlyWhatOneByteAndOneBitHoldTravels) {
  const std::vector<Group> written = {
      {0x1FF, "no references", 0x102, 2, "", {}},
      {3, std::string(49, 'L'), 255, 1, "", {0}},
  };
  GroupIndex index{};
  // The current id is 0xFF, not 0x1FF: it matches the first group only once that group's id has
  // been cut to one byte.
  FillIndex(index, 0xFF, written);
  ASSERT_EQ(1, WriteGroupDataBaseFile(Scratch("bits.lst").c_str(), &index));
  FreeGroupIndex(&index);
  EXPECT_EQ(31u + 63 + 66 + 4, ReadBytes(Scratch("bits.lst")).size()) << "a group without references is 63 bytes";

  GroupIndex back{};
  ASSERT_EQ(1, Load(Scratch("bits.lst"), back));
  ExpectGroups(written, back);  // compares the low 8 bits of ids and the low bit of kinds
  EXPECT_EQ(0xFF, back.firstGroup->id);
  // 0x102 loses its high byte. The kind 2 has bit 0 clear and so comes back as 0.
  EXPECT_EQ(2, back.firstGroup->pageId);
  EXPECT_EQ(0, back.firstGroup->kind);
  EXPECT_EQ(back.firstGroup, back.currentGroup);
  FreeGroupIndex(&back);
}

// A name that fills all 50 bytes has no terminator; it travels and comes back whole.
TEST(GroupFile, NamesThatFillTheirFieldRoundTrip) {
  // The page id comes right after the 50 name bytes, so a string function that looks for a zero
  // would run on into it.
  const std::vector<Group> written = {{1, std::string(GROUP_NAME_BYTES, 'N'), 1, 0, "", {3, 4}},
                                      {2, std::string(GROUP_NAME_BYTES, 'M'), 1, 1, "", {5}}};
  GroupIndex index{};
  FillIndex(index, 2, written);
  ASSERT_EQ(1, WriteGroupDataBaseFile(Scratch("full-names.lst").c_str(), &index));
  FreeGroupIndex(&index);
  GroupIndex back{};
  ASSERT_EQ(1, Load(Scratch("full-names.lst"), back));
  ExpectGroups(written, back);
  // The length stops at the end of the field, giving 50 here where no zero is found.
  EXPECT_EQ(GROUP_NAME_BYTES, GroupNameLength(back.lastGroup->name));
  FreeGroupIndex(&back);
}

TEST(GroupFile, GroupsAreAppendedToWhatTheIndexHolds) {
  WriteBytes(Scratch("in.lst"), GroupFile(1, kExample));
  GroupIndex index{};
  FillIndex(index, 0, {{9, "Mine", 1, 1, "", {4}}});
  // Loading replaces the current id 0 with the file's 1. Only appended groups are compared with
  // it, so the current group is the second in the list, after "Mine".
  ASSERT_EQ(1, Load(Scratch("in.lst"), index));
  EXPECT_EQ(3, index.groupCount);
  EXPECT_EQ(9, index.firstGroup->id);
  EXPECT_EQ(index.firstGroup->next, index.currentGroup);
  EXPECT_EQ(2, index.lastGroup->id);
  FreeGroupIndex(&index);
}

// Uses `at`, so an offset outside the file throws instead of writing past the vector.
void PutBe24(Bytes& b, std::size_t at, std::size_t value) {
  b.at(at) = static_cast<std::uint8_t>(value >> 16);
  b.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
  b.at(at + 2) = static_cast<std::uint8_t>(value);
}

struct Corruption {
  const char* what;
  // Edits the laid-out file in place and may also shorten it.
  std::function<void(Bytes&)> corrupt;
  std::uint16_t groupsKept;  // completed before the fault
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// Corruption. It makes a failure show the description instead of raw bytes.
void PrintTo(const Corruption& c, std::ostream* out) {
  *out << c.what;
}

class CorruptGroupFile : public ::testing::TestWithParam<Corruption> {};

// The example file has its second record at 100; its first reference at 161.
const Corruption kCorruptions[] = {
    {"reference at the file's length", [](Bytes& b) { PutBe24(b, 161, b.size()); }, 1},
    {"reference to the file's last byte", [](Bytes& b) { PutBe24(b, 161, b.size() - 1); }, 1},
    {"reference far past the end", [](Bytes& b) { PutBe24(b, 31 + 61, 0xFFFFFF); }, 0},
    {"reference count running past the end", [](Bytes& b) { b[100 + 59] = 0x10; }, 1},
    {"more groups than records", [](Bytes& b) { b[29] = 3; }, 2},
    {"truncated inside the program entries", [](Bytes& b) { b.resize(185); }, 1},
    {"truncated inside the first record", [](Bytes& b) { b.resize(40); }, 0},
};

// A faulty record is dropped whole. Cut to 185 bytes, the file still has the second group's first
// entry at 180, but only one byte of the entry at 184, so that group is released and the count
// stays 1.
TEST_P(CorruptGroupFile, StopsWithTheGroupsCompletedSoFar) {
  const Corruption& c = GetParam();
  Bytes file = GroupFile(2, kExample);
  // Setting byte 159 to 0x10 turns the count 3 into 0x1003, or 4099 references, which makes the
  // record 12360 bytes long. A group count of 3 makes the reader look for a record at 172, where
  // only 20 bytes are left.
  c.corrupt(file);
  WriteBytes(Scratch("bad.lst"), file);
  GroupIndex index{};
  EXPECT_EQ(0, Load(Scratch("bad.lst"), index));
  ASSERT_EQ(c.groupsKept, index.groupCount);
  ExpectGroups(std::vector<Group>(kExample.begin(), kExample.begin() + c.groupsKept), index);
  EXPECT_EQ(1, GetGroupInfo(&index)) << "the loaded file is released after a failure too";
  FreeGroupIndex(&index);
}

INSTANTIATE_TEST_SUITE_P(Faults, CorruptGroupFile, ::testing::ValuesIn(kCorruptions));

TEST(GroupFile, EveryTruncationIsRejectedOrIgnored) {
  const Bytes whole = GroupFile(2, kExample);
  // Of the 192 bytes, the last entry's number takes 188 and 189, so the cuts to 190 and 191 bytes
  // still build.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    // A new file for each cut: rewriting one file over and over waits on the disk.
    const fs::path cut = Scratch("cut-" + std::to_string(size) + ".lst");
    WriteBytes(cut, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    GroupIndex index{};
    const int result = Load(cut, index);
    // Shorter than the header: nothing loaded, nothing built. Longer: a fault, until only
    // the two zero bytes of the last program entry are missing, which are never read.
    EXPECT_EQ(size < 31 || size >= whole.size() - 2 ? 1 : 0, result) << size;
    // From 31 bytes on the header is complete, and its id is stored before the first record is
    // tried, even if that record then fails.
    if (size < 31) {
      EXPECT_EQ(0, index.currentGroupId);
    }
    // Needed after a failure too: a cut to 180 bytes, for example, leaves the first group in the
    // index.
    FreeGroupIndex(&index);
  }
}

TEST(GroupFile, NothingLoadedLeavesTheIndexUntouched) {
  struct Case {
    const char* what;
    Bytes file;
  };
  Bytes other_kind = GroupFile(2, kExample);
  // One changed letter is enough, as the magic is compared byte for byte.
  other_kind[0] = 'q';
  Bytes twenty_eight = GroupFile(2, kExample);
  // Holds the whole magic but only half of the current id.
  twenty_eight.resize(28);
  const Case cases[] = {{"another kind", other_kind}, {"28 bytes", twenty_eight}, {"empty", {}}};
  for (const Case& c : cases) {
    // A good file is loaded first each time, so the later 0 shows that it was replaced, not that
    // nothing had been there.
    WriteBytes(Scratch("in.lst"), GroupFile(2, kExample));
    OpenGroupDataBaseFile(Scratch("in.lst").c_str());
    ASSERT_EQ(2, GetGroupNumb());
    // A bad file replaces the loaded one with nothing.
    WriteBytes(Scratch("bad.lst"), c.file);
    OpenGroupDataBaseFile(Scratch("bad.lst").c_str());
    EXPECT_EQ(0, GetGroupNumb()) << c.what;
    GroupIndex index{};
    index.currentGroupId = 77;
    // Having nothing loaded counts as success, and the caller's id of 77 must survive it.
    EXPECT_EQ(1, GetGroupInfo(&index)) << c.what;
    EXPECT_EQ(77, index.currentGroupId) << c.what;
    EXPECT_EQ(0, index.groupCount) << c.what;
  }
}

TEST(GroupFile, MissingFileKeepsWhatWasLoaded) {
  WriteBytes(Scratch("in.lst"), GroupFile(2, kExample));
  OpenGroupDataBaseFile(Scratch("in.lst").c_str());
  // A path that cannot be opened, or a null one, leaves the loaded file alone, unlike a file that
  // opens but has the wrong content.
  OpenGroupDataBaseFile(Scratch("absent.lst").c_str());
  OpenGroupDataBaseFile(nullptr);
  EXPECT_EQ(2, GetGroupNumb());
  GroupIndex index{};
  EXPECT_EQ(1, GetGroupInfo(&index));
  EXPECT_EQ(2, index.groupCount);
  FreeGroupIndex(&index);
}

TEST(GroupFile, WritingDiscardsTheLoadedFile) {
  WriteBytes(Scratch("in.lst"), GroupFile(2, kExample));
  OpenGroupDataBaseFile(Scratch("in.lst").c_str());
  GroupIndex empty{};
  // The loaded file is dropped even though another path and another index are written, so a caller
  // must build its groups before it writes.
  ASSERT_EQ(1, WriteGroupDataBaseFile(Scratch("other.lst").c_str(), &empty));
  EXPECT_EQ(0, GetGroupNumb());
  GroupIndex index{};
  EXPECT_EQ(1, GetGroupInfo(&index));
  EXPECT_EQ(0, index.groupCount);
}

TEST(GroupFile, AFailedWriteKeepsTheOldFile) {
  const fs::path folder = Scratch("keep");
  fs::create_directories(folder);
  const fs::path file = folder / "keep.lst";
  const Bytes old = GroupFile(2, kExample);
  WriteBytes(file, old);
  GroupIndex index{};
  FillIndex(index, 0, kExample);
  // BuildGroupImage walks by the count, meets null at the third group and gives no image.
  ++index.groupCount;  // one more group than the list holds
  EXPECT_EQ(0, WriteGroupDataBaseFile(file.c_str(), &index));
  --index.groupCount;
  // The same check one level down: the third reference is null.
  index.firstGroup->refCount = 3;  // one more reference than the list holds
  EXPECT_EQ(0, WriteGroupDataBaseFile(file.c_str(), &index));
  index.firstGroup->refCount = 2;
  EXPECT_EQ(old, ReadBytes(file));

  // The counts are right again by now, so the missing folder is the only reason left to fail.
  EXPECT_EQ(0, WriteGroupDataBaseFile((Scratch("no-such-folder") / "g.lst").c_str(), &index));
  EXPECT_EQ(0, WriteGroupDataBaseFile(nullptr, &index));
  EXPECT_EQ(0, WriteGroupDataBaseFile(file.c_str(), nullptr));
  EXPECT_EQ(old, ReadBytes(file));
  // Only the table itself is in the folder: no temporary file stays behind.
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ("keep.lst", entry.path().filename()) << entry.path();
  FreeGroupIndex(&index);
}

TEST(GroupRecords, NewRecordsAreZeroFilledAndFreeAcceptsNull) {
  GroupIndex* index = NewGroupIndex();
  GroupEntry* group = NewOneGroup();
  GroupProgramRef* ref = NewOneGProgram();
  ASSERT_TRUE(index && group && ref);
  EXPECT_EQ(0, index->groupCount);
  EXPECT_EQ(nullptr, index->firstGroup);
  EXPECT_EQ(0, group->refCount);
  EXPECT_EQ(nullptr, group->next);
  EXPECT_EQ(nullptr, ref->next);
  FreeOneGProgram(ref);
  FreeOneGroup(group);
  // An index goes through the same call as a group, as each record is one C heap block.
  FreeOneGroup(index);
  FreeOneGroup(nullptr);
  FreeOneGProgram(nullptr);
  FreeGroupIndex(nullptr);
}

// Out of memory inside a file call is the call's failure: nothing is thrown into the C
// caller and the file on disk stays as it was.
TEST(GroupFileOutOfMemory, ReadsAndWritesFailCleanly) {
  const Bytes file = GroupFile(2, kExample);
  WriteBytes(Scratch("kept.lst"), file);
  GroupIndex index{};
  // Filled before memory runs out, because this needs allocations itself. The path is built
  // outside the block for the same reason.
  FillIndex(index, 2, kExample);
  const fs::path path = Scratch("kept.lst");
  // The results are kept in plain integers and checked after the block, since a failing assertion
  // allocates its message. The start value -1 differs from the 0 and 1 the write returns.
  int written = -1;
  int refused = 0;
  {
    // Allocations fail until the closing brace; the checks after it need memory again.
    zun::testing::FailingAllocations out_of_memory;
    OpenGroupDataBaseFile(path.c_str());
    written = WriteGroupDataBaseFile(path.c_str(), &index);
    refused = out_of_memory.refused();
  }
  EXPECT_EQ(0, written);
  // Shows that the calls really asked for memory; without a refusal the test would prove nothing.
  EXPECT_GT(refused, 0);
  EXPECT_EQ(0, GetGroupNumb()) << "nothing was loaded";
  EXPECT_EQ(file, ReadBytes(Scratch("kept.lst")));
  FreeGroupIndex(&index);
}

}  // namespace
