// Reading and writing channel table files against fixtures made by the independent writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "chanvault/chanvault.h"
#include "table_fixture.h"
#include "win/types.h"
#include "zun/testing/failing_allocations.h"
#include "zun/testing/test_paths.h"

namespace zun::chanvault {
namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

// Checks reading and writing of table files by comparing the library with a separate fixture
// encoder. Most tests encode a fixture table, put the bytes in a scratch file, load it with
// GetDataFromFile and then compare fields, or write it back with WriteDataIntoFile and compare
// bytes. Others damage the bytes or single field values and expect a null table, or make a write
// fail and expect the old file to be untouched. Loaded tables are held in TablePtr, which releases
// the whole tree through DeleTable.
struct TableDeleter {
  void operator()(FreqTable* table) const { DeleTable(table); }
};
using TablePtr = std::unique_ptr<FreqTable, TableDeleter>;

fs::path Scratch(const std::string& name) {
  return zun::testing::ScratchDir() / name;
}

// Goes through a real file so that GetDataFromFile is tested from the path onwards. Calls that use
// the default name overwrite one another's file, and the result is null when the reader refuses
// the bytes.
TablePtr ReadBytes(const Bytes& bytes, const std::string& name = "table.tbl") {
  const fs::path path = Scratch(name);
  fixture::WriteFile(path, bytes);
  return TablePtr(GetDataFromFile(path.c_str()));
}

// Compares the full width of the field, so bytes after a terminator count as well; a string
// compare would stop before them. N comes from the fixture's array, and the actual field must be
// at least that long.
template <std::size_t N>
void ExpectBytes(const std::array<char, N>& expected, const char* actual, const char* what) {
  EXPECT_EQ(0, std::memcmp(expected.data(), actual, N)) << what;
}

// The version matters for the sub-records alone; the other fields are expected to be the same from
// either kind of file.
void ExpectProgram(const fixture::Program& e, const FreqProgram& a, int version) {
  SCOPED_TRACE("program " + std::to_string(e.id));
  EXPECT_EQ(e.id, a.id);
  ExpectBytes(e.name, a.name, "name");
  EXPECT_EQ(e.pageId, a.pageId);
  EXPECT_EQ(e.channelId, a.channelId);
  EXPECT_EQ(e.programNumber, a.programNumber);
  EXPECT_EQ(e.videoPid, a.videoPid);
  EXPECT_EQ(e.audioPid, a.audioPid);
  EXPECT_EQ(e.scrambled, a.scrambled);
  EXPECT_EQ(e.lockMode, a.lockMode);
  EXPECT_EQ(e.lockDays, a.lockDays);
  EXPECT_EQ(e.lockStartHour, a.lockStartHour);
  EXPECT_EQ(e.lockStartMinute, a.lockStartMinute);
  EXPECT_EQ(e.lockMinutes, a.lockMinutes);
  ExpectBytes(e.password, a.password, "password");
  // The file holds six password bytes, while the record in memory has room beyond them. These two
  // must be zero so that a password of six characters still ends in a terminator.
  EXPECT_EQ(0, a.password[6]);
  EXPECT_EQ(0, a.password[7]);
  EXPECT_EQ(e.spare, a.spare);
  if (version == 10) {
    EXPECT_EQ(nullptr, a.serviceInfo);
    EXPECT_EQ(nullptr, a.extraInfo);
    return;
  }
  // Version 20 gives both sub-records always; an unannounced block reads as zeros.
  ASSERT_NE(nullptr, a.serviceInfo);
  ASSERT_NE(nullptr, a.extraInfo);
  // Bit 0 of the flags announces the service block and bit 1 the extra block, so flags 3 means
  // that both are present.
  const bool service = e.flags & 1;
  EXPECT_EQ(service ? e.eitPresentFollowing : 0, a.serviceInfo->eitPresentFollowing);
  EXPECT_EQ(service ? e.eitSchedule : 0, a.serviceInfo->eitSchedule);
  EXPECT_EQ(service ? e.originalNetworkId : 0, a.serviceInfo->originalNetworkId);
  EXPECT_EQ(service ? e.serviceId : 0, a.serviceInfo->serviceId);
  EXPECT_EQ(service ? e.transportStreamId : 0, a.serviceInfo->transportStreamId);
  const bool extra = e.flags & 2;
  EXPECT_EQ(extra ? e.teletextPid : 0, a.extraInfo->teletextPid);
  EXPECT_EQ(extra ? e.teletextLanguage : 0, a.extraInfo->teletextLanguage);
}

void ExpectChannel(const fixture::Channel& e, const FreqChannel& a, int version) {
  SCOPED_TRACE("channel " + std::to_string(e.id));
  EXPECT_EQ(e.id, a.id);
  ExpectBytes(e.name, a.name, "name");
  EXPECT_EQ(e.servicesFound, a.servicesFound);
  EXPECT_EQ(e.frequencyKHz, a.frequencyKHz);
  EXPECT_EQ(e.offsetKHz, a.offsetKHz);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(e.ofdmCodes[i], a.ofdmCodes[i]) << "ofdm " << i;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(e.signalQuality[i], a.signalQuality[i]) << "quality " << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(e.berValues[i], a.berValues[i]) << "ber " << i;
  // A channel read from a file carries 158, unlike one passed through AddNewChannel, which carries
  // 160.
  EXPECT_EQ(158, a.programSize);
  // Fatal, because the walk below is only meaningful when both sides have the same number of
  // programs.
  ASSERT_EQ(static_cast<int32_t>(e.programs.size()), a.programCount);
  const FreqProgram* program = a.firstProgram;
  for (const auto& expected : e.programs) {
    ASSERT_NE(nullptr, program);
    ExpectProgram(expected, *program, version);
    // The node without a successor has to be the one the channel records as its last; otherwise a
    // later append would go to the wrong place.
    if (program->next == nullptr) {
      EXPECT_EQ(program, a.lastProgram);
    }
    program = program->next;
  }
  // After as many steps as there are expected programs the list must be used up; a surplus node
  // would show here.
  EXPECT_EQ(nullptr, program);
  // With no programs the loop body does not run, so the last pointer needs a check of its own.
  if (e.programs.empty()) {
    EXPECT_EQ(nullptr, a.lastProgram);
  }
}

void ExpectPage(const fixture::Page& e, const FreqPage& a, int version) {
  SCOPED_TRACE("page " + std::to_string(e.id));
  EXPECT_EQ(e.id, a.id);
  EXPECT_EQ(e.spare1, a.spare1);
  ExpectBytes(e.name, a.name, "name");
  EXPECT_EQ(e.spare2, a.spare2);
  // The accessor has to return the very field compared above, so a mismatch between the two shows
  // up here. The same goes for spare3 and FreqPageVideoStandard.
  EXPECT_EQ(e.spare2, FreqPageLanguageId(&a));
  EXPECT_EQ(e.spare3, a.spare3);
  EXPECT_EQ(e.spare3, FreqPageVideoStandard(&a));
  EXPECT_EQ(e.spare4, a.spare4);
  EXPECT_EQ(e.spare5, a.spare5);
  EXPECT_EQ(e.retryOtherBandwidth, a.retryOtherBandwidth);
  EXPECT_EQ(e.spare6, a.spare6);
  EXPECT_EQ(e.spare7, a.spare7);
  EXPECT_EQ(e.spare8, a.spare8);
  EXPECT_EQ(e.scanStartKHz, a.scanStartKHz);
  EXPECT_EQ(e.spare9, a.spare9);
  EXPECT_EQ(e.spare10, a.spare10);
  EXPECT_EQ(e.scanEndKHz, a.scanEndKHz);
  EXPECT_EQ(e.bandwidthMHz, a.bandwidthMHz);
  EXPECT_EQ(152, a.channelSize);
  EXPECT_EQ(e.spare11, a.spare11);
  // Same scheme as for programs: equal counts first, then a walk in step, then proof that the list
  // ends there.
  ASSERT_EQ(static_cast<int32_t>(e.channels.size()), a.channelCount);
  const FreqChannel* channel = a.firstChannel;
  for (const auto& expected : e.channels) {
    ASSERT_NE(nullptr, channel);
    ExpectChannel(expected, *channel, version);
    if (channel->next == nullptr) {
      EXPECT_EQ(channel, a.lastChannel);
    }
    channel = channel->next;
  }
  EXPECT_EQ(nullptr, channel);
}

// Passes the fixture's version down to the programs, where it decides whether sub-records are
// expected.
void ExpectTable(const fixture::Table& e, const FreqTable& a) {
  EXPECT_EQ(166, a.pageSize);
  ASSERT_EQ(static_cast<int32_t>(e.pages.size()), a.pageCount);
  const FreqPage* page = a.firstPage;
  for (const auto& expected : e.pages) {
    ASSERT_NE(nullptr, page);
    ExpectPage(expected, *page, e.version);
    if (page->next == nullptr) {
      EXPECT_EQ(page, a.lastPage);
    }
    page = page->next;
  }
  EXPECT_EQ(nullptr, page);
}

// The parameter is the file version, 10 or 20, so each test of this suite runs once for each
// format.
class TableFileVersions : public ::testing::TestWithParam<int> {};

TEST_P(TableFileVersions, ReadsEveryField) {
  const fixture::Table expected = fixture::RichTable(GetParam());
  const TablePtr table = ReadBytes(fixture::Encode(expected));
  ASSERT_NE(nullptr, table);
  ExpectTable(expected, *table);
}

// The writer produces version 20 whatever was read, so the expected bytes come from the fixture as
// AsRewritten converts it, not from the original encoding.
TEST_P(TableFileVersions, WritesBackAsVersion20ByteExact) {
  const fixture::Table original = fixture::RichTable(GetParam());
  const TablePtr table = ReadBytes(fixture::Encode(original));
  ASSERT_NE(nullptr, table);
  const fs::path out = Scratch("written.tbl");
  WriteDataIntoFile(table.get(), out.c_str());
  EXPECT_EQ(fixture::Encode(fixture::AsRewritten(original)), fixture::ReadFile(out));
}

// The suffixes become V10 and V20, which makes a failing version visible in the test's name.
INSTANTIATE_TEST_SUITE_P(Versions, TableFileVersions, ::testing::Values(10, 20),
                         [](const auto& info) { return std::string("V").append(std::to_string(info.param)); });

// The input already has the form the writer produces, so reading and writing it must not alter a
// single byte.
TEST(TableFile, RoundTripOfAWrittenFileIsIdentical) {
  const Bytes canonical = fixture::Encode(fixture::AsRewritten(fixture::RichTable(20)));
  const TablePtr table = ReadBytes(canonical);
  ASSERT_NE(nullptr, table);
  const fs::path out = Scratch("again.tbl");
  WriteDataIntoFile(table.get(), out.c_str());
  EXPECT_EQ(canonical, fixture::ReadFile(out));
}

TEST(TableFile, EmptyTableIsTheHeaderAlone) {
  const TablePtr table = ReadBytes(fixture::Encode(fixture::Table{}));
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(0, table->pageCount);
  EXPECT_EQ(nullptr, table->firstPage);
  EXPECT_EQ(nullptr, table->lastPage);

  const fs::path out = Scratch("empty.tbl");
  WriteDataIntoFile(table.get(), out.c_str());
  const Bytes written = fixture::ReadFile(out);
  // The header takes 39 bytes: 31 of identifying text, the page count at offset 31 and four more
  // bytes before the first page would start.
  ASSERT_EQ(39u, written.size());
  EXPECT_EQ(fixture::Encode(fixture::Table{}), written);
}

TEST(TableFile, BytesAfterTheLastRecordAreIgnored) {
  const fixture::Table expected = fixture::RichTable(20);
  Bytes bytes = fixture::Encode(expected);
  // The reader goes by the counts, so it stops after the last announced record and does not look
  // for the end of the file.
  bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x00});
  const TablePtr table = ReadBytes(bytes);
  ASSERT_NE(nullptr, table);
  ExpectTable(expected, *table);
}

TEST(TableFile, EveryTruncationIsRejected) {
  for (int version : {10, 20}) {
    const Bytes whole = fixture::Encode(fixture::RichTable(version));
    // Tries each length from 0 up to one byte short of the whole. The full length is left out
    // because that file is valid.
    for (std::size_t size = 0; size < whole.size(); ++size) {
      // A new file for each cut: rewriting one file over and over waits on the disk.
      const TablePtr table = ReadBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)),
                                       "cut-" + std::to_string(version) + "-" + std::to_string(size) + ".tbl");
      EXPECT_EQ(nullptr, table) << "version " << version << ", " << size << " of " << whole.size() << " bytes";
    }
  }
}

// One page, one channel, one program, version 20 with flags 0: the page record starts at
// 39, the channel at 205, the program at 357 and its flags at 515; 519 bytes in all.
fixture::Table SmallTable() {
  // Built from the innermost record outwards, because each parent stores a copy of its children; a
  // change made to program after it is placed in channel would be lost.
  fixture::Program program;
  program.id = 1;
  program.name = fixture::NameField("P");
  fixture::Channel channel;
  channel.id = 1;
  channel.name = fixture::NameField("C");
  channel.programs = {program};
  fixture::Page page;
  page.id = 1;
  page.name = fixture::NameField("Page");
  page.channels = {channel};
  // The offsets follow from the record sizes: 39 + 166 = 205 for the channel, + 152 = 357 for the
  // program, + 158 = 515 for its flags, + 4 = 519 for the end.
  return fixture::Table{20, 166, {page}};
}

// Stores the most significant byte first, as the file does: the value 2 at offset 31 puts 0, 0, 0,
// 2 into bytes 31 to 34. An offset outside the buffer makes at() throw.
void PutBe32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The function changes the bytes in place and may also resize them, as the half-header case does.
struct Rejection {
  const char* what;
  std::function<void(Bytes&)> corrupt;
};

TEST(TableFile, RejectsCorruptFiles) {
  // The patches use fixed offsets in the small file: page count at 31, channel count at 39 + 154 =
  // 193, program count at 205 + 144 = 349 and program flags at 515. Setting byte 31 to 1 alone
  // makes the page count 16777216.
  const Rejection cases[] = {
      {"another kind of file", [](Bytes& b) { b[10] = 'x'; }},
      {"version 10 magic with a 21", [](Bytes& b) { std::memcpy(b.data(), "Quillorex DVB_T Frequency Tbl21", 31); }},
      {"16777216 pages or more", [](Bytes& b) { b[31] = 0x01; }},
      {"more pages than the file holds", [](Bytes& b) { PutBe32(b, 31, 2); }},
      {"more channels than the file holds", [](Bytes& b) { PutBe32(b, 39 + 154, 0x7FFFFFFF); }},
      {"negative channel count", [](Bytes& b) { PutBe32(b, 39 + 154, 0xFFFFFFFF); }},
      {"more programs than the file holds", [](Bytes& b) { PutBe32(b, 205 + 144, 2); }},
      {"negative program count", [](Bytes& b) { PutBe32(b, 205 + 144, 0x80000000); }},
      {"announced service block missing", [](Bytes& b) { PutBe32(b, 515, 1); }},
      {"announced extra block missing", [](Bytes& b) { PutBe32(b, 515, 2); }},
      {"header only half there", [](Bytes& b) { b.resize(35); }},
  };
  const Bytes good = fixture::Encode(SmallTable());
  // Guards those offsets: if the encoded layout changes, the patches would land on other bytes and
  // the cases would no longer test what they say.
  ASSERT_EQ(519u, good.size());
  // The undamaged file has to load, or the rejections below would prove nothing.
  ASSERT_NE(nullptr, ReadBytes(good));
  for (const Rejection& rejection : cases) {
    // Each case starts from a fresh copy, so damage does not carry over to the next one.
    Bytes bad = good;
    rejection.corrupt(bad);
    EXPECT_EQ(nullptr, ReadBytes(bad)) << rejection.what;
  }
}

// One page, one channel, one program with both sub-record blocks, every field holding a
// value of the kind a scan of a broadcast gives it.
fixture::Table ScannedTable() {
  fixture::Table table = SmallTable();
  // The references taken here and below stay valid because none of the vectors grows while the
  // fields are being set.
  fixture::Page& page = table.pages[0];
  page.name = fixture::NameField("Zunland");
  page.retryOtherBandwidth = 1;
  page.scanStartKHz = 474000;
  page.scanEndKHz = 858000;
  page.bandwidthMHz = 8;
  fixture::Channel& channel = page.channels[0];
  channel.name = fixture::NameField("CH21");
  channel.servicesFound = 1;
  channel.frequencyKHz = 474000;
  channel.offsetKHz = -167;
  fixture::Program& program = channel.programs[0];
  program.name = fixture::NameField("Zun Sport");
  program.pageId = program.channelId = program.programNumber = 1;
  program.videoPid = 0x100;
  program.audioPid = 0x101;
  program.lockMode = 2;
  // Bits 0 and 6 are set, so the mask names two days for lock mode 2.
  program.lockDays = 0x41;
  program.lockStartHour = 20;
  program.lockStartMinute = 30;
  program.lockMinutes = 90;
  program.password = {'1', '2', '3', '4', 0, 0};
  // Announces both blocks, so the values set below have a place in a version 20 file.
  program.flags = 3;
  program.eitPresentFollowing = program.eitSchedule = 1;
  program.originalNetworkId = 0x2114;
  program.serviceId = 0x4401;
  program.transportStreamId = 0x0401;
  program.teletextPid = 0x102;
  program.teletextLanguage = 0x656E67;  // "eng"
  return table;
}

// A set function makes one change to a scanned table, and taken tells whether the reader must
// still accept the result.
struct FieldValue {
  const char* what;
  std::function<void(fixture::Table&)> set;
  bool taken;
  bool in_blocks = false;  // a field of the version-20 blocks, which a version-10 file has not
};

// Bits flipped on the disk inside the records leave the counts whole: the file reads
// through to its end. Its records' fields tell it from a table: a value no record holds
// makes the file no table. Every value a record made by the suite holds still reads.
TEST(TableFile, RejectsRecordsHoldingValuesNoTableHolds) {
  // The explicit reference return types are needed: without them the lambdas would return copies,
  // and the changes made by the cases would be lost.
  const auto page = [](fixture::Table& t) -> fixture::Page& { return t.pages[0]; };
  const auto channel = [&](fixture::Table& t) -> fixture::Channel& { return page(t).channels[0]; };
  const auto program = [&](fixture::Table& t) -> fixture::Program& { return channel(t).programs[0]; };
  // The first case changes nothing and must load, which shows that the base table is valid.
  // Several rejected values are a scanned value with one more bit set: start hour 20 with bit 3
  // gives 28, start minute 30 with bit 5 gives 62, and length 90 with bit 12 gives 4186.
  const FieldValue cases[] = {
      {"as scanned", [](fixture::Table&) {}, true},
      // Names: the text up to the terminator; the bytes after it are kept as they stand.
      {"a control code in a program name", [&](fixture::Table& t) { program(t).name[2] = 0x0E; }, false},
      {"a control code in a channel name", [&](fixture::Table& t) { channel(t).name[0] = 0x1F; }, false},
      {"a control code in a page name", [&](fixture::Table& t) { page(t).name[3] = 0x01; }, false},
      {"a name of 100 characters with a control code last",
       [&](fixture::Table& t) {
         // Filling the whole field leaves no terminator, so the text runs to index 99 and the
         // reader has to check that last byte as well.
         program(t).name.fill('Z');
         program(t).name[99] = 0x0A;
       },
       false},
      {"control codes after the terminator",
       [&](fixture::Table& t) { program(t).name = fixture::NameField("Zun Sport", "\x01\x02\x1f"); }, true},
      {"a name in UTF-8",
       [&](fixture::Table& t) {
         // The literal is split because a hex escape takes every hex digit that follows; unsplit,
         // the letter a would become part of the escape for the byte before it.
         program(t).name = fixture::NameField(
             "Espa\xc3\xb1"
             "a 2");
       },
       true},
      {"a program name of 100 characters", [&](fixture::Table& t) { program(t).name.fill('Z'); }, true},
      // PIDs: 0 for a program without the stream, 0x10 up to the null PID.
      {"video PID beyond 13 bits", [&](fixture::Table& t) { program(t).videoPid = 0x2100; }, false},
      {"audio PID negative", [&](fixture::Table& t) { program(t).audioPid = -0x7FFFFEFF; }, false},
      {"audio PID among the table PIDs", [&](fixture::Table& t) { program(t).audioPid = 0x0001; }, false},
      {"teletext PID beyond 13 bits", [&](fixture::Table& t) { program(t).teletextPid = 0x10102; }, false, true},
      {"no video PID", [&](fixture::Table& t) { program(t).videoPid = 0; }, true},
      {"the lowest and the null PID",
       [&](fixture::Table& t) {
         // These are the two ends of the accepted range: 0x10 is the lowest PID taken besides 0,
         // and 0x1FFF is the largest that 13 bits can hold.
         program(t).audioPid = 0x10;
         program(t).teletextPid = 0x1FFF;
       },
       true},
      // Frequencies: within the television bands, 0 before a plan sets one.
      {"channel frequency beyond the bands", [&](fixture::Table& t) { channel(t).frequencyKHz = 474000 | 1 << 24; },
       false},
      {"channel frequency negative", [&](fixture::Table& t) { channel(t).frequencyKHz = -474000; }, false},
      {"offset wider than a band", [&](fixture::Table& t) { channel(t).offsetKHz = -167 - (1 << 21); }, false},
      {"scan end beyond the bands", [&](fixture::Table& t) { page(t).scanEndKHz = 858000 | 1 << 28; }, false},
      {"the highest frequency the channel dialog takes",
       [&](fixture::Table& t) { channel(t).frequencyKHz = page(t).scanEndKHz = 999999; }, true},
      {"no frequency yet",
       [&](fixture::Table& t) { channel(t).frequencyKHz = page(t).scanStartKHz = page(t).scanEndKHz = 0; }, true},
      {"bandwidth 9 MHz", [&](fixture::Table& t) { page(t).bandwidthMHz = 9; }, false},
      {"bandwidth 0, 6 and 7 MHz",
       [&](fixture::Table& t) {
         // Both copies are taken before the vector grows, as push_back may move its elements. The
         // table ends up with three pages, of bandwidth 0, 6 and 7.
         fixture::Page six = page(t);
         six.bandwidthMHz = 6;
         fixture::Page seven = page(t);
         seven.bandwidthMHz = 7;
         page(t).bandwidthMHz = 0;
         t.pages.push_back(six);
         t.pages.push_back(seven);
       },
       true},
      // Codes and flags within their lists.
      {"retry flag 3", [&](fixture::Table& t) { page(t).retryOtherBandwidth = 3; }, false},
      {"services-found flag 0x101", [&](fixture::Table& t) { channel(t).servicesFound = 0x101; }, false},
      {"scrambled 2", [&](fixture::Table& t) { program(t).scrambled = 2; }, false},
      {"lock mode 6", [&](fixture::Table& t) { program(t).lockMode = 6; }, false},
      {"lock days with the sign bit", [&](fixture::Table& t) { program(t).lockDays |= INT32_MIN; }, false},
      {"lock hour 28", [&](fixture::Table& t) { program(t).lockStartHour = 28; }, false},
      {"lock minute 62", [&](fixture::Table& t) { program(t).lockStartMinute = 62; }, false},
      {"lock length over a day", [&](fixture::Table& t) { program(t).lockMinutes = 90 | 1 << 12; }, false},
      {"a control code in the password", [&](fixture::Table& t) { program(t).password[1] = 0x12; }, false},
      {"a password byte above ASCII", [&](fixture::Table& t) { program(t).password[0] = '\xb1'; }, false},
      {"password bytes after the terminator", [&](fixture::Table& t) { program(t).password = {'a', 0, 0x7, 0, 0, 0}; },
       true},
      {"EIT schedule flag 5", [&](fixture::Table& t) { program(t).eitSchedule = 5; }, false, true},
      {"service id beyond 16 bits", [&](fixture::Table& t) { program(t).serviceId = 0x14401; }, false, true},
      {"network id negative", [&](fixture::Table& t) { program(t).originalNetworkId = -1; }, false, true},
      {"teletext language beyond three letters",
       [&](fixture::Table& t) { program(t).teletextLanguage = 0x656E67 | 1 << 30; }, false, true},
      {"a lock all day, every mode",
       [&](fixture::Table& t) {
         // A start of 0:00 with 1440 minutes is one full day, and a lock of that length must still
         // be accepted.
         program(t).lockMode = 4;
         program(t).lockStartHour = 0;
         program(t).lockStartMinute = 0;
         program(t).lockMinutes = 1440;
       },
       true},
  };
  for (const FieldValue& value : cases) {
    for (const int version : {10, 20}) {
      // A version 10 file has no place for these fields, so the bad value would not reach the
      // reader and the table would load.
      if (version == 10 && value.in_blocks) continue;
      // Built anew for each version and case, because the set functions change the table they are
      // given.
      fixture::Table table = ScannedTable();
      table.version = version;
      value.set(table);
      const TablePtr read = ReadBytes(fixture::Encode(table));
      // A non-fatal check, so one wrong verdict does not hide the cases after it.
      EXPECT_EQ(read != nullptr, value.taken) << value.what << ", version " << version;
    }
  }
}

// A name that fills its 100 bytes (as a service name from the broadcast may) has no
// terminator; the table is written and read back whole, and the name stays its 100 bytes.
TEST(TableFile, NamesThatFillTheirFieldRoundTrip) {
  TablePtr table(NewTable());
  FreqPage* page = NewPage();
  FreqChannel* channel = NewChannel();
  FreqProgram* program = NewProgram();
  ASSERT_TRUE(table && page && channel && program);
  // Fills the field to its last byte and so leaves no room for a terminator.
  std::memset(page->name, 'P', sizeof page->name);
  std::memset(channel->name, 'C', sizeof channel->name);
  // A repeating alphabet instead of one letter lets a shifted or shortened copy show up; index 99
  // gets 'v', since 99 % 26 is 21.
  for (std::size_t i = 0; i < sizeof program->name; ++i) program->name[i] = static_cast<char>('a' + i % 26);
  program->programNumber = 7;
  // Each successful add hands the record to its parent. Once the page is added, the TablePtr
  // releases all of them, so none may be freed by hand.
  ASSERT_EQ(1, AddNewProgram(channel, program));
  ASSERT_EQ(1, AddNewChannel(page, channel));
  ASSERT_EQ(1, AddNewPage(table.get(), page));
  const fs::path path = Scratch("full-names.tbl");
  WriteDataIntoFile(table.get(), path.c_str());

  TablePtr read(GetDataFromFile(path.c_str()));
  ASSERT_NE(nullptr, read);
  const FreqProgram* read_program = read->firstPage->firstChannel->firstProgram;
  ASSERT_NE(nullptr, read_program);
  // The comparison is by length, because a string compare would run past a field that has no
  // terminator.
  EXPECT_EQ(0, std::memcmp(read->firstPage->name, page->name, FREQ_NAME_BYTES));
  EXPECT_EQ(0, std::memcmp(read->firstPage->firstChannel->name, channel->name, FREQ_NAME_BYTES));
  EXPECT_EQ(0, std::memcmp(read_program->name, program->name, FREQ_NAME_BYTES));
  EXPECT_EQ(7, read_program->programNumber);
  // Without a terminator the length stops at the width of the field; with one it stops there, as
  // the next line shows.
  EXPECT_EQ(FREQ_NAME_BYTES, FreqNameLength(read_program->name));
  EXPECT_EQ(5, FreqNameLength("short"));
}

TEST(TableFile, MissingFileAndNullPathGiveNull) {
  EXPECT_EQ(nullptr, GetDataFromFile(Scratch("absent.tbl").c_str()));
  EXPECT_EQ(nullptr, GetDataFromFile(nullptr));
  // A path that names a folder must give null in the same way as a missing file.
  EXPECT_EQ(nullptr, GetDataFromFile(zun::testing::ScratchDir().c_str()));
}

// A table built with the library's own operations: two channels of one page, programs 1
// and 2 in the first and 3 in the second.
FreqTable* TwoChannelTable() {
  // The caller owns the result and has to pass it to DeleTable.
  FreqTable* table = NewTable();
  FreqPage* page = NewPage();
  page->id = 1;
  AddNewPage(table, page);
  for (int32_t c = 1; c <= 2; ++c) {
    FreqChannel* channel = NewChannel();
    channel->id = c;
    AddNewChannel(page, channel);
    // Program ids restart in each channel, giving 1 and 2 in the first and 1 in the second. The
    // program numbers are 11, 12 and 21, so each program can be told apart after a round trip.
    for (int32_t p = 1; p <= (c == 1 ? 2 : 1); ++p) {
      FreqProgram* program = NewProgram();
      program->id = p;
      program->programNumber = c * 10 + p;
      std::strcpy(program->password, "123456");
      AddNewProgram(channel, program);
    }
  }
  return table;
}

TEST(TableWriter, WalksEachListByItsCount) {
  FreqTable* table = TwoChannelTable();
  const fs::path plain = Scratch("plain.tbl");
  WriteDataIntoFile(table, plain.c_str());
  // Chain the last program of the first channel to the first of the second, as the TV
  // program's copies do: the file must not change.
  FreqChannel* first = table->firstPage->firstChannel;
  // The first channel still counts two programs, but following next until null would now give
  // three. A writer that ignored the count would store the second channel's program twice.
  first->lastProgram->next = first->next->firstProgram;
  const fs::path chained = Scratch("chained.tbl");
  WriteDataIntoFile(table, chained.c_str());
  // Restores the list so that the table is released in its proper shape.
  first->lastProgram->next = nullptr;

  const Bytes written = fixture::ReadFile(plain);
  // Header, one page, two channels and three programs: 39 + 166 + 304 + 486 = 995 bytes. A program
  // without sub-records takes 162, its 158-byte record and four bytes of flags.
  EXPECT_EQ(39u + 166 + 2 * 152 + 3 * 162, written.size());
  EXPECT_EQ(written, fixture::ReadFile(chained));

  const TablePtr back(GetDataFromFile(plain.c_str()));
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(2, back->firstPage->firstChannel->programCount);
  EXPECT_EQ(12, back->firstPage->firstChannel->lastProgram->programNumber);
  EXPECT_STREQ("123456", back->firstPage->firstChannel->firstProgram->password);
  // The table in memory keeps the 160 that AddNewChannel gave it, although the file holds records
  // of 158 bytes.
  EXPECT_EQ(160, table->firstPage->firstChannel->programSize);
  EXPECT_EQ(1, DeleTable(table));
}

TEST(TableWriter, KeepsTheOldFileWhenNothingCanBeWritten) {
  const fs::path folder = Scratch("tables");
  fs::create_directories(folder);
  const fs::path path = folder / "Chanvault.tbl";
  const Bytes old = fixture::Encode(SmallTable());
  fixture::WriteFile(path, old);

  FreqTable* table = TwoChannelTable();
  // The count says three while the list holds two, so the writer runs out of nodes and must give
  // up. The count has to be put back afterwards, because DeleTable walks by it too.
  ++table->firstPage->firstChannel->programCount;  // a count the list does not hold
  EXPECT_EQ(0, WriteDataIntoFile(table, path.c_str()));
  --table->firstPage->firstChannel->programCount;
  table->pageCount = -1;
  EXPECT_EQ(0, WriteDataIntoFile(table, path.c_str()));
  // The correct count is needed again for the good write further down and for releasing the page.
  table->pageCount = 1;
  EXPECT_EQ(0, WriteDataIntoFile(nullptr, path.c_str()));
  EXPECT_EQ(0, WriteDataIntoFile(table, nullptr));
  EXPECT_EQ(0, WriteDataIntoFile(table, (folder / "missing" / "x.tbl").c_str()));
  // Read straight after the failing call, because later calls may overwrite the thread's last
  // error.
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // After five refused writes the file must still hold its first contents byte for byte.
  EXPECT_EQ(old, fixture::ReadFile(path));
  EXPECT_FALSE(fs::exists(folder / "missing"));

  // A good write replaces the file, and leaves nothing else in the folder.
  EXPECT_EQ(1, WriteDataIntoFile(table, path.c_str()));
  EXPECT_NE(old, fixture::ReadFile(path));
  // Any other name in the folder would be a leftover of the writing, such as a working file that
  // was not removed.
  for (const auto& entry : fs::directory_iterator(folder)) EXPECT_EQ("Chanvault.tbl", entry.path().filename());
  EXPECT_EQ(1, DeleTable(table));
}

TEST(TableWriter, PathsAreWindowsPaths) {
  // Names the host folder that stands for drive C, so the test can look for the written file
  // without going through the library.
  const char* drive_c = std::getenv("ZUN_DRIVE_C");
  ASSERT_NE(nullptr, drive_c);
  FreqTable* table = TwoChannelTable();
  // An empty path stands for c:\frequence.tbl.
  WriteDataIntoFile(table, "");
  EXPECT_TRUE(fs::exists(fs::path(drive_c) / "frequence.tbl"));
  // Upper case is used on purpose: the file was created in lower case, and Windows paths do not
  // distinguish the two.
  const TablePtr back(GetDataFromFile("C:\\FREQUENCE.TBL"));
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(1, back->pageCount);
  EXPECT_EQ(1, DeleTable(table));
}

// Out of memory inside a file call is the call's failure: nothing is thrown into the C
// caller, nothing is returned half-built and the file on disk stays as it was.
TEST(TableFileOutOfMemory, ReadsAndWritesFailCleanly) {
  const Bytes file = fixture::Encode(fixture::RichTable(20));
  const fs::path path = Scratch("kept.tbl");
  fixture::WriteFile(path, file);
  // Loaded before memory runs out, so that the write below has a complete table to work on.
  TablePtr table(GetDataFromFile(path.c_str()));
  ASSERT_NE(table, nullptr);
  const fs::path other = Scratch("other.tbl");
  // Starts out non-null, so the null found later can only have come from the failing read.
  FreqTable* read_while_failing = table.get();
  int refused = 0;
  {
    // Allocations are refused while this object lives, so the scope holds just the two calls and
    // the reading of the counter. The checks wait until after it because GoogleTest itself
    // allocates.
    zun::testing::FailingAllocations out_of_memory;
    read_while_failing = GetDataFromFile(path.c_str());
    WriteDataIntoFile(table.get(), other.c_str());
    refused = out_of_memory.refused();
  }
  EXPECT_EQ(read_while_failing, nullptr);
  // Shows that the calls really met a refused allocation; without it the test could pass with
  // nothing having failed.
  EXPECT_GT(refused, 0);
  EXPECT_EQ(fixture::ReadFile(path), file);
  EXPECT_FALSE(fs::exists(Scratch("other.tbl")));
  // The temporary TablePtr releases the table at the end of the statement.
  EXPECT_NE(TablePtr(GetDataFromFile(path.c_str())), nullptr) << "the next call works again";
}

}  // namespace
}  // namespace zun::chanvault
