// The schedule rewrite on files as the scheduler writes them, and the group page's edits
// of the group index.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "channelsettings/group_edit.h"
#include "channelsettings/schedule_rewrite.h"
#include "clustora/clustora.h"
#include "tvcore/group_records.h"
#include "zun/testing/test_paths.h"

namespace zun::channels {
namespace {

namespace fs = std::filesystem;

// Writes the value low byte first. Going through an unsigned type keeps the shifts well defined
// for -1, which becomes four 0xFF bytes. The string is not grown, so offset + 3 has to lie inside
// it.
void Put(std::string& bytes, std::size_t offset, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(bits >> (8 * i));
}
int32_t Get(const std::string& bytes, std::size_t offset) {
  uint32_t value = 0;
  // Each char passes through uint8_t first; a negative char would otherwise be sign-extended and
  // set all the higher bits.
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  return static_cast<int32_t>(value);
}

struct Entry {
  int tag;
  int program;
  int source;
  const char* first_text;
  const char* second_text;
};

// 100 records: the entries first, then unused ones whose bytes after 7000 carry a pattern.
std::string ScheduleFile(const std::vector<Entry>& entries) {
  // 100 records of 140 bytes each; records 0 to 49 fill the first 7000 bytes, the part the rewrite
  // works on.
  std::string bytes(14000, '\0');
  for (std::size_t i = 0; i < 100; ++i) {
    const std::size_t at = i * 140;
    // An unused record has -1 in its ten leading fields, except for the 0 at byte 12.
    for (std::size_t field = 0; field < 40; field += 4) Put(bytes, at + field, -1);
    Put(bytes, at + 12, 0);
    if (i >= 50) bytes[at + 100] = static_cast<char>(i);  // something to keep
    if (i < entries.size()) {
      const Entry& e = entries[i];
      Put(bytes, at + 0, e.tag);
      Put(bytes, at + 4, 1);
      Put(bytes, at + 8, e.program);
      Put(bytes, at + 16, e.source);
      Put(bytes, at + 20, 3);
      Put(bytes, at + 24, 20);
      Put(bytes, at + 28, 15);
      // The length tells the records apart after they have moved: record 0 has 30, record 3 has
      // 33.
      Put(bytes, at + 32, 30 + static_cast<int>(i));
      std::strcpy(&bytes[at + 40], e.first_text);
      std::strcpy(&bytes[at + 80], e.second_text);
    }
  }
  return bytes;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& file, const std::string& bytes) {
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before the code under test opens it.
  std::ofstream(file, std::ios::binary) << bytes;
}

class ScheduleRewrite : public ::testing::Test {
 protected:
  fs::path folder_ = zun::testing::ScratchDir() / "schedule";
  fs::path file_ = folder_ / "Schdata.dat";
  void SetUp() override {
    // Each test starts without a file; the test of the missing file depends on that.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
};

TEST_F(ScheduleRewrite, PositionsTwoThenThreeRemoveTheirRecordsAndLowerTheRest) {
  const std::string before = ScheduleFile({
      {11, 1, 0, "one", "place0"},
      {12, 2, 0, "two", "place1"},
      {13, 4, 0, "four", "place2"},
      {14, 3, 1, "analog three", "place3"},
      {15, 5, 0, "five", "place4"},
  });
  WriteAll(file_, before);
  ASSERT_TRUE(UpdateScheduleFile(file_, {2, 3}));
  const std::string after = ReadAll(file_);
  ASSERT_EQ(after.size(), 14000u);
  // 2 removed, then 4 (now 3) removed; 5 lowered twice; the analog record kept its field.
  struct Expected {
    int tag;
    int program;
    std::string first_text;
    std::string second_text;
    int length;
  };
  // A record that moves up gets tag -1 and brings its first text and length along, but the second
  // text belongs to the place. "analog three" stood at index 3, hence length 33, and now shows
  // "place1", the text that was already there.
  const std::vector<Expected> expected = {
      {11, 1, "one", "place0", 30},
      {-1, 3, "analog three", "place1", 33},
      {-1, 3, "five", "place2", 34},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const std::size_t at = i * 140;
    EXPECT_EQ(Get(after, at), expected[i].tag);
    EXPECT_EQ(Get(after, at + 8), expected[i].program);
    EXPECT_EQ(Get(after, at + 32), expected[i].length);
    EXPECT_EQ(std::string(&after[at + 40]), expected[i].first_text);
    EXPECT_EQ(std::string(&after[at + 80]), expected[i].second_text);
  }
  // The freed places took the unused records that followed.
  for (std::size_t i = 3; i < 5; ++i) {
    EXPECT_EQ(Get(after, i * 140 + 20), -1);
    EXPECT_EQ(Get(after, i * 140 + 28), -1);
    EXPECT_EQ(std::string(&after[i * 140 + 80]), "place" + std::to_string(i));
  }
  EXPECT_EQ(after.compare(7000, 7000, before, 7000, 7000), 0) << "records 50..99 changed";
}

TEST_F(ScheduleRewrite, AMissingFileGetsFiftyUnusedRecordsAndNoRemovalChangesNothing) {
  ASSERT_TRUE(UpdateScheduleFile(file_, {}));
  const std::string made = ReadAll(file_);
  ASSERT_EQ(made.size(), 7000u);
  for (std::size_t i = 0; i < 50; ++i) {
    EXPECT_EQ(Get(made, i * 140), -1);
    EXPECT_EQ(Get(made, i * 140 + 12), 0);
    EXPECT_EQ(Get(made, i * 140 + 36), -1);
    EXPECT_EQ(made[i * 140 + 40], '\0');
  }
  // The record is for program 2, so the list {0, 2} below would change the file if the 2 behind
  // the 0 were read.
  const std::string full = ScheduleFile({{1, 2, 0, "a", "b"}});
  WriteAll(file_, full);
  ASSERT_TRUE(UpdateScheduleFile(file_, {}));
  EXPECT_EQ(ReadAll(file_), full);
  // A removal list ends at its first 0.
  ASSERT_TRUE(UpdateScheduleFile(file_, {0, 2}));
  EXPECT_EQ(ReadAll(file_), full);
}

// The bytes a short file lacks are those of unused records: a record cut after its minute
// is in use with the fields it has, and the rest of it reads as unused.
TEST_F(ScheduleRewrite, ARecordCutShortKeepsTheFieldsItHas) {
  std::string cut = ScheduleFile({{11, 3, 0, "three", "place0"}, {12, 4, 0, "four", "place1"}});
  // The cut at byte 172 leaves the first record whole and the second with its fields up to byte
  // 28, the minute. Its length at 32 and both texts are gone.
  cut.resize(140 + 32);
  WriteAll(file_, cut);
  ASSERT_TRUE(UpdateScheduleFile(file_, {3}));
  const std::string after = ReadAll(file_);
  ASSERT_EQ(after.size(), 7000u);
  // Program 3 removed: the cut record moved into the first place and went down to 3.
  EXPECT_EQ(Get(after, 0), -1);
  EXPECT_EQ(Get(after, 8), 3);
  EXPECT_EQ(Get(after, 28), 15);
  EXPECT_EQ(Get(after, 32), -1) << "the length the file lacked";
  EXPECT_EQ(std::string(&after[40]), "");
  EXPECT_EQ(std::string(&after[80]), "place0");
  EXPECT_EQ(Get(after, 140 + 20), -1) << "the second place took an unused record";
}

TEST_F(ScheduleRewrite, AFileThatCannotBeReadIsLeftAlone) {
  // A directory under the file's name makes the read fail for whoever runs the test, whereas
  // taking away permissions would not stop root.
  fs::create_directories(file_);
  EXPECT_FALSE(UpdateScheduleFile(file_, {1}));
  EXPECT_TRUE(fs::is_directory(file_));
}

TEST(GroupEdit, AddDeleteAndReferences) {
  GroupIndex* groups = NewGroupIndex();
  GroupEntry* first = NewUserGroup(groups, "News", 1, 0);
  tvcore::AppendGroup(groups, first);
  // A name of 60 characters is cut to 47.
  GroupEntry* second = NewUserGroup(groups, std::string(60, 'n'), 1, 1);
  tvcore::AppendGroup(groups, second);
  GroupEntry* third = NewUserGroup(groups, "Films", 1, 0);
  tvcore::AppendGroup(groups, third);
  EXPECT_EQ(second->id, 2);
  EXPECT_EQ(std::strlen(second->name), 47u);
  EXPECT_EQ(groups->currentGroup, third);
  EXPECT_EQ(groups->currentGroupId, 3);

  for (int number : {4, 2, 7}) EXPECT_TRUE(tvcore::AddReference(first, number));
  EXPECT_TRUE(HasReference(first, 2));
  EXPECT_FALSE(HasReference(first, 3));
  // The argument is a position counted from 1, not a program number. Of {4, 2, 7} position 3 takes
  // out the 7, then position 1 takes out the 4, and position 2 of the single one left is refused.
  EXPECT_TRUE(RemoveReferenceAt(first, 3));
  EXPECT_EQ(ReferenceNumbers(first), (std::vector<int>{4, 2}));
  EXPECT_EQ(first->lastRef->programNumber, 2);
  EXPECT_TRUE(RemoveReferenceAt(first, 1));
  EXPECT_FALSE(RemoveReferenceAt(first, 2));
  EXPECT_EQ(first->refCount, 1);

  // Deleting a group renumbers those behind it, so the third group's id falls from 3 to 2.
  DeleteGroup(groups, second);
  EXPECT_EQ(groups->groupCount, 2);
  EXPECT_EQ(third->id, 2);
  EXPECT_EQ(groups->lastGroup, third);
  // The third group is also the current one, so deleting it leaves no current group: the pointer
  // is null and the id 0.
  DeleteGroup(groups, third);
  EXPECT_EQ(groups->lastGroup, first);
  EXPECT_EQ(groups->currentGroup, nullptr);
  EXPECT_EQ(groups->currentGroupId, 0);
  FreeGroupIndex(groups);
  FreeOneGroup(groups);
}

TEST(GroupEdit, RemovedPositionsStopAt65535) {
  RemovedPositions positions;
  // The values run from 1 to 9 and leave out 0, which would end a removal list.
  for (int i = 0; i < 70000; ++i) positions.Add(1 + i % 9);
  EXPECT_EQ(positions.Values().size(), 65535u);
}

}  // namespace
}  // namespace zun::channels
