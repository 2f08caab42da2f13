/*
 * Tests the collector from transport packets to the finished tree, and the section parser on its
 * own. The collector tests write a service list to the ini file, feed packets built from test
 * sections, and then look at the tree and at what HandleSample returned. A virtual clock makes the
 * retry interval of the list testable without waiting. The list is read with the first sample, so
 * a test writes it, and sets the mode, before it feeds anything.
 */
#include "eit/collector.h"

#include <gtest/gtest.h>

#include <string>

#include "eit/section_parser.h"
#include "section_writer.h"
#include "systems/section.h"
#include "win/clock.h"
#include "win/profile.h"

namespace zun::eit {
namespace {

using testing::Packets;
using testing::Section;
using testing::TestEvent;
using testing::TestSection;

// A section as the collector stores it (its raw bytes), parsed into events.
void ParseInto(CEitSection& section, const std::vector<uint8_t>& bytes) {
  section.raw = std::make_unique<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), section.raw.get());
  // ParseSection reads as many raw bytes as this says, so it is set before the call.
  section.received = static_cast<uint16_t>(bytes.size());
  ParseSection(section);
}

// Keys that are left out stay absent from the file, which some tests depend on.
void WriteList(const char* section, std::initializer_list<std::pair<const char*, const char*>> keys) {
  for (const auto& [key, value] : keys) WritePrivateProfileString(section, key, value, kEitIniFile);
}

// The members' order matters: the scoped clock refers to clock_, so it is made after it and
// destroyed before it.
class CollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null key deletes the whole section, so no list is left over from another test.
    WritePrivateProfileString(kPresentFollowingSection, nullptr, nullptr, kEitIniFile);
    WritePrivateProfileString(kScheduleSection, nullptr, nullptr, kEitIniFile);
  }
  // The result is the completion announcement, not whether the sections were stored.
  bool Feed(const std::vector<std::vector<uint8_t>>& sections) { return collector_.HandleSample(Packets(sections)); }
  // With the default last of 1 a service needs sections 0 and 1; with last 0 a single section
  // completes it. The segment's last number equals the table's, which fits one segment, that is
  // numbers up to 7.
  std::vector<uint8_t> Pf(int service, int number, int last = 1, std::vector<TestEvent> events = {TestEvent{}}) {
    TestSection section;
    section.service_id = service;
    section.section_number = static_cast<uint8_t>(number);
    section.last_section_number = static_cast<uint8_t>(last);
    section.segment_last_section_number = static_cast<uint8_t>(last);
    section.events = std::move(events);
    return Section(section);
  }
  win::VirtualClock clock_;
  win::ScopedClock scoped_{clock_};
  Collector collector_;
};

TEST_F(CollectorTest, PresentFollowingTreeAndOneCompletion) {
  WriteList(kPresentFollowingSection, {{"Count", "2"}, {"0", "1"}, {"1", "2"}});
  TestEvent second;
  second.event_id = 7;
  second.name = "Film";
  // Service 2 still lacks its section 1, so the tree is not complete after this sample.
  EXPECT_FALSE(Feed({Pf(1, 0), Pf(1, 1, 1, {second}), Pf(2, 0)}));
  ASSERT_TRUE(collector_.IsLoaded());
  ASSERT_EQ(collector_.ServiceCount(), 2);
  const CEitService* first = collector_.GetService(0);
  EXPECT_EQ(first->service_id, 1);
  EXPECT_TRUE(first->complete);
  const CEitEvent* event = first->tables[0]->sections[1]->events[0].get();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->event_id, 7);
  EXPECT_STREQ(event->short_events[0]->name.get(), "Film");
  EXPECT_STREQ(event->short_events[0]->text.get(), "Today");
  // The hour is kept as BCD, so 20 o'clock is 0x20.
  EXPECT_EQ(event->start_hour, 0x20);
  // Running status 4 with the scrambling flag in bit 3 clear.
  EXPECT_EQ(event->status, 4);
  EXPECT_FALSE(collector_.GetService(1)->complete);
  EXPECT_EQ(collector_.GetService(2), nullptr);
  EXPECT_FALSE(collector_.IsComplete());
  // This sample completes the tree, yet returns false, because completeness is checked before the
  // packets are read.
  EXPECT_FALSE(Feed({Pf(2, 1)}));
  EXPECT_TRUE(collector_.IsComplete());
  // The next sample announces the completion, once.
  EXPECT_TRUE(Feed({Pf(2, 1)}));
  EXPECT_FALSE(Feed({Pf(2, 1)}));
}

TEST_F(CollectorTest, MissingKeyGivesAServiceThatNeverCompletes) {
  WriteList(kPresentFollowingSection, {{"Count", "3"}, {"0", "1"}, {"2", "3"}});
  // Both listed services complete with a single section each; entry 1, which has no key, is what
  // keeps the whole from completing.
  Feed({Pf(1, 0, 0), Pf(3, 0, 0)});
  ASSERT_EQ(collector_.ServiceCount(), 3);
  EXPECT_EQ(collector_.GetService(1)->service_id, -1);
  EXPECT_FALSE(collector_.IsComplete());
}

TEST_F(CollectorTest, OtherTablesBadCrcAndOverlongSectionsAreDropped) {
  WriteList(kPresentFollowingSection, {{"Count", "1"}, {"0", "1"}});
  TestSection other;
  // One above the present/following table collected here, so it has to be refused by its id.
  other.table_id = 0x4F;
  auto damaged = Pf(1, 0, 0);
  // One flipped bit is enough to make the CRC wrong.
  damaged[20] ^= 0x01;
  // The good section comes first, as a collection starts only at a packet whose first section has
  // an accepted table id.
  Feed({Pf(1, 1), Section(other), damaged});
  EXPECT_EQ(collector_.GetService(0)->tables[0]->sections[0], nullptr);
  ASSERT_NE(collector_.GetService(0)->tables[0]->sections[1], nullptr);
  // A section_length beyond the section buffer is not assembled; the next section is.
  std::vector<uint8_t> huge = {0x4E, 0xFF, 0xFF};
  huge.resize(4300, 0x11);
  Feed({huge, Pf(1, 0)});
  EXPECT_NE(collector_.GetService(0)->tables[0]->sections[0], nullptr);
}

TEST_F(CollectorTest, ScheduleNeedsEveryTableUpToTheLastTableId) {
  // Set before the first sample, as the mode decides which ini section the list is read from.
  collector_.SetMode(CollectionMode::kSchedule);
  WriteList(kScheduleSection, {{"Count", "1"}, {"0", "5"}});
  TestSection section;
  section.service_id = 5;
  section.table_id = 0x50;
  // The service therefore needs 0x51 - 0x4F = 2 tables, and the first one alone does not complete
  // it.
  section.last_table_id = 0x51;
  section.events = {TestEvent{}};
  Feed({Section(section), Pf(5, 0, 0)});  // the 0x4E section is not collected here
  EXPECT_EQ(collector_.GetService(0)->tables[0]->complete, 1u);
  EXPECT_FALSE(collector_.IsComplete());
  // The same section number in the next table goes to slot 1 and is not taken for a repeat.
  section.table_id = 0x51;
  Feed({Section(section)});
  EXPECT_TRUE(collector_.IsComplete());
  EXPECT_EQ(collector_.GetService(0)->table_count, 2);
}

TEST(TableCompleteness, Table) {
  // The cases cover a section absent at the end of a segment, the gaps allowed between segments
  // (0, 8 and 16 alone are complete), and a table without section 0, whose extent cannot be known.
  struct Case {
    std::vector<std::pair<int, int>> present;  // section number, its segment_last_section_number
    int last;
    bool complete;
  } cases[] = {
      {{{0, 0}}, 0, true},
      {{{0, 1}}, 1, false},
      {{{0, 1}, {1, 1}}, 1, true},
      {{{0, 0}, {8, 9}}, 9, false},
      {{{0, 0}, {8, 9}, {9, 9}}, 9, true},
      {{{0, 0}, {8, 8}, {16, 16}}, 16, true},
      {{{8, 8}}, 8, false},
  };
  for (const Case& c : cases) {
    CEitTable table;
    for (const auto& [number, segment_last] : c.present) {
      auto section = std::make_unique<CEitSection>();
      section->last_section_number = static_cast<uint8_t>(c.last);
      section->segment_last_section_number = static_cast<uint8_t>(segment_last);
      // TableIsComplete asks for parsed, not for the section's complete flag. The table's own flag
      // stays unset, as it would answer true at once.
      section->parsed = 1;
      table.sections[static_cast<size_t>(number)] = std::move(section);
    }
    EXPECT_EQ(TableIsComplete(table), c.complete) << c.present.size() << " sections, last " << c.last;
  }
}

TEST_F(CollectorTest, SectionsAcrossPacketsAndTwoInOnePacket) {
  WriteList(kPresentFollowingSection, {{"Count", "2"}, {"0", "1"}, {"1", "2"}});
  std::vector<TestEvent> many(9);
  for (auto& event : many) event.text = std::string(30, 'x');
  const auto big = Pf(1, 0, 0, many);  // about 500 bytes: three packets
  // A packet carries at most 184 bytes of payload, 188 less its 4-byte header, so more than two of
  // them are needed.
  ASSERT_GT(big.size(), 2 * 184u);
  const auto small = Pf(2, 0, 0);
  // Both sections in one run of packets, the second starting inside the first's last packet.
  std::vector<uint8_t> joined = big;
  joined.insert(joined.end(), small.begin(), small.end());
  // Passed as one section, so that the packet writer does not begin a new packet for the second.
  collector_.HandleSample(Packets({joined}));
  EXPECT_TRUE(collector_.GetService(0)->complete);
  EXPECT_TRUE(collector_.GetService(1)->complete);
  int events = 0;
  // The array has a slot for each possible event; the filled ones are counted, and nine is below
  // the limit of 16.
  for (const auto& event : collector_.GetService(0)->tables[0]->sections[0]->events) events += event != nullptr;
  EXPECT_EQ(events, 9);
}

TEST_F(CollectorTest, PayloadsAreReadPastAdaptationFields) {
  // Packets with an adaptation field before their payload (one of only its length byte, one
  // with flags and stuffing, one taking most of the packet), each followed by an
  // adaptation-only packet: the sections are the same as without.
  WriteList(kPresentFollowingSection, {{"Count", "2"}, {"0", "1"}, {"1", "2"}});
  std::vector<TestEvent> many(9);
  for (auto& event : many) event.text = std::string(30, 'x');
  const auto big = Pf(1, 0, 0, many);
  const auto small = Pf(2, 0, 0);
  for (const size_t adaptation_bytes : {size_t{1}, size_t{8}, size_t{150}}) {
    // Empties the tree for each size, so an earlier pass cannot satisfy the checks. It also lets
    // the list be read again at once, although the clock has not moved.
    collector_.Reset();
    collector_.HandleSample(Packets({big, small}, adaptation_bytes));
    ASSERT_EQ(collector_.ServiceCount(), 2) << adaptation_bytes;
    EXPECT_TRUE(collector_.GetService(0)->complete) << adaptation_bytes;
    EXPECT_TRUE(collector_.GetService(1)->complete) << adaptation_bytes;
  }
}

TEST(SectionParsing, LimitsAndTextRules) {
  TestSection built;
  // Four more than a section keeps.
  built.events.resize(20);
  // The literal is split because a hexadecimal escape takes in every hex digit that follows, and
  // A, b, c and d are all hex digits.
  built.events[0].name = std::string(
      "\x05"
      "Abcd",
      5);
  built.events[1].name = "";
  // Twenty content descriptors, each with a body of one item: nibbles 0x10 and user byte 0.
  for (int i = 0; i < 20; ++i)
    built.events[1].extra_descriptors.insert(built.events[1].extra_descriptors.end(), {0x54, 2, 0x10, 0x00});
  CEitSection section;
  ParseInto(section, Section(built));
  // The text stays whole, its character-table selector (ISO/IEC 8859-9) included.
  EXPECT_STREQ(section.events[0]->short_events[0]->name.get(),
               "\x05"
               "Abcd");
  EXPECT_EQ(section.events[0]->short_events[0]->name_length, 5);
  // The name was empty, which is stored as null.
  EXPECT_EQ(section.events[1]->short_events[0]->name, nullptr);
  EXPECT_EQ(section.events[1]->content_count, kMaxDescriptorsPerKind);
  EXPECT_EQ(section.events[1]->contents[0]->count, 1);
  EXPECT_EQ(section.events[1]->contents[0]->nibbles[0], 0x10);
  for (const auto& event : section.events) EXPECT_NE(event, nullptr);  // 16 of the 20 kept

  // An event without descriptors; and the same section with a second event whose descriptor
  // runs past its loop, which does not read whole under its right CRC and gives no event.
  const std::vector<uint8_t> ids = {0x12, 0x34, 0x23, 0x3A, 0x00, 0x4E};
  // Event 1 on day 0xC079 at 20:15:00 for 00:30:00, with running status 4 and a descriptor loop of
  // length 0.
  const std::vector<uint8_t> bare = {0, 1, 0xC0, 0x79, 0x20, 0x15, 0, 0, 0x30, 0, 0x80, 0x00};
  // The loop holds 3 bytes, but the descriptor in it claims a body of 0x7F, that is 127, where one
  // byte remains.
  const std::vector<uint8_t> overrun = {0, 2, 0xC0, 0x79, 0x20, 0x15, 0, 0, 0x30, 0, 0x80, 0x03, 0x4D, 0x7F, 0x00};
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "a descriptor past its loop" : "an event without descriptors");
    std::vector<uint8_t> body = ids;
    body.insert(body.end(), bare.begin(), bare.end());
    if (damaged) body.insert(body.end(), overrun.begin(), overrun.end());
    const auto raw = systems::LongSection({0x4E, 1, 0, true, 0, 0}, body, true);
    CEitSection small;
    ParseInto(small, raw);
    if (damaged) {
      // Even the first event, which is well formed, is not there: the section is refused as a
      // whole.
      EXPECT_EQ(small.events[0], nullptr);
      continue;
    }
    ASSERT_NE(small.events[0], nullptr);
    EXPECT_EQ(small.events[0]->event_id, 1);
    EXPECT_EQ(small.events[0]->short_event_count + small.events[0]->content_count + small.events[0]->component_count +
                  small.events[0]->rating_count,
              0);
    EXPECT_EQ(small.events[1], nullptr);
  }
}

// A parental rating descriptor of length 0 names no country: the event keeps it with no
// rating, and nothing is read from the empty body.
TEST(SectionParsing, EmptyParentalRatingDescriptor) {
  TestSection built;
  built.events.resize(1);
  // Two descriptors of the same tag: one with no body, and one of 4 bytes with the letters fra and
  // the rating 0x09.
  built.events[0].extra_descriptors = {0x55, 0x00, 0x55, 0x04, 'f', 'r', 'a', 0x09};
  CEitSection section;
  ParseInto(section, Section(built));
  ASSERT_NE(section.events[0], nullptr);
  ASSERT_EQ(section.events[0]->rating_count, 2);
  EXPECT_EQ(section.events[0]->ratings[0]->count, 0);
  EXPECT_EQ(section.events[0]->ratings[1]->count, 1);
  // Index 3 is the rating, behind the three letters of the country.
  EXPECT_EQ(section.events[0]->ratings[1]->ratings[3], 0x09);
}

// The day number 0xC079 is 49273 in decimal.
TEST(SectionParsing, CalendarDateOfMjd) {
  const CalendarDate date = DateFromMjd(0xC079);  // EN 300 468 Annex C example: 1993-10-13
  EXPECT_EQ(date.year, 1993);
  EXPECT_EQ(date.month, 10);
  EXPECT_EQ(date.day, 13);
}

TEST_F(CollectorTest, EmptyListIsReadAgainAtMostOnceASecond) {
  // This reads the empty list and starts the retry interval.
  Feed({Pf(1, 0)});
  EXPECT_FALSE(collector_.IsLoaded());
  WriteList(kPresentFollowingSection, {{"Count", "1"}, {"0", "1"}});
  // The list is there now, but the clock has not moved since the last reading, so it is not looked
  // at.
  Feed({Pf(1, 0)});
  EXPECT_FALSE(collector_.IsLoaded());
  // Exactly the interval is enough, because the collector waits only while the time passed is less
  // than it.
  clock_.Advance(std::chrono::milliseconds(kListRetryMs));
  Feed({Pf(1, 0)});
  EXPECT_TRUE(collector_.IsLoaded());
}

}  // namespace
}  // namespace zun::eit
