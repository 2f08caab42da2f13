// The EPG rows: the row table (local times by the time-zone rules, dates, durations,
// ratings, missing descriptors, genres), the rows of the broadcast captures against an
// independent decoder, reading while the collector adds, and the scheduler's appointment.
#include "guide/epg_rows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "eit/collector.h"
#include "eit/section_parser.h"
#include "systems/ts_packet.h"
#include "win/profile.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::guide {
namespace {

using zun::eit::CEitEvent;

// Sets the process-wide zone for the enclosing scope. The destructor removes TZ instead of
// restoring an earlier value, so when two objects overlap, the end of the inner one ends the outer
// zone too.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // The last argument lets the call replace a TZ already in the environment. tzset() must
    // follow, because the C library keeps its own parsed copy of the zone, and not every
    // conversion function rereads the variable.
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    unsetenv("TZ");
    tzset();
  }
};

// Packs two decimal digits into one byte, tens in the high half: 45 becomes 0x45. It is meant for
// 0 to 99. Malformed digits cannot come from here, so the tests that need them write raw bytes.
uint8_t Bcd(int value) {
  return static_cast<uint8_t>((value / 10) << 4 | value % 10);
}

// MJD of a calendar day (EN 300 468 Annex C, inverse).
int MjdOf(int year, int month, int day) {
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year.
  const int l = (month == 1 || month == 2) ? 1 : 0;
  // Each product is truncated on its own before the sum. For 14 December 2026 that is 14956 + 14 +
  // 46021 + 397 = 61388; for 16 January 2022, with l = 1, it is 14956 + 16 + 44195 + 428 = 59595.
  return 14956 + day + static_cast<int>((year - 1900 - l) * 365.25) + static_cast<int>((month + 1 + l * 12) * 30.6001);
}

// Takes the start in UTC and the length as plain decimal numbers and stores them as the BCD bytes
// BuildEventRow reads. The event has no descriptors yet; the Add functions below put them in.
CEitEvent Event(int mjd, int hour, int minute, int second, int dh, int dm, int ds) {
  CEitEvent event;
  event.start_date = static_cast<uint16_t>(mjd);
  event.start_hour = Bcd(hour);
  event.start_minute = Bcd(minute);
  event.start_second = Bcd(second);
  event.duration_hours = Bcd(dh);
  event.duration_minutes = Bcd(dm);
  event.duration_seconds = Bcd(ds);
  return event;
}

// The texts as the EIT filter keeps them: whole, character-table selector included.
void AddShortEvent(CEitEvent& event, const char* language, std::string_view name, std::string_view text) {
  // Fills slot 0 and sets the count to 1, so a second call replaces the first descriptor instead
  // of adding one. The language must have at least three characters, and each text must fit the
  // 8-bit length, at most 255 bytes.
  auto d = std::make_unique<zun::eit::ShortEventDescriptor>();
  std::memcpy(d->language, language, 3);
  d->name_length = static_cast<uint8_t>(name.size());
  // make_unique zeroes the array, so the extra byte ends the text. The length is still needed,
  // because two-byte texts hold zero bytes of their own.
  d->name = std::make_unique<char[]>(d->name_length + 1u);
  std::memcpy(d->name.get(), name.data(), name.size());
  d->text_length = static_cast<uint8_t>(text.size());
  d->text = std::make_unique<char[]>(d->text_length + 1u);
  std::memcpy(d->text.get(), text.data(), text.size());
  event.short_events[0] = std::move(d);
  event.short_event_count = 1;
}

void AddRating(CEitEvent& event, uint8_t rating) {
  auto d = std::make_unique<zun::eit::ParentalRatingDescriptor>();
  d->count = 1;
  // One rating entry is four bytes: three of country code, then the rating, which is why the value
  // goes to index 3.
  d->ratings = std::make_unique<uint8_t[]>(4);
  std::memcpy(d->ratings.get(), "DEU", 3);
  d->ratings[3] = rating;
  event.ratings[0] = std::move(d);
  event.rating_count = 1;
}

void AddContent(CEitEvent& event, uint8_t nibbles) {
  auto d = std::make_unique<zun::eit::ContentDescriptor>();
  d->count = 1;
  // The genre byte and the user byte lie in two parallel arrays of `count` entries. The user byte
  // stays zero here.
  d->nibbles = std::make_unique<uint8_t[]>(1);
  d->nibbles[0] = nibbles;
  d->user_bytes = std::make_unique<uint8_t[]>(1);
  event.contents[0] = std::move(d);
  event.content_count = 1;
}

TEST(EpgRows, TimesBecomeLocalByTheTimeZoneRules) {
  // POSIX zone strings give what must be added to local time to reach UTC, so the minus sign means
  // east.
  const TimeZone zone("UTC-1");  // one hour ahead of UTC
  const int mjd = MjdOf(2026, 12, 14);
  // 23:30 UTC on the 14th is 00:30 local on the 15th. The start crosses midnight on purpose: it
  // separates the date cell, which stays on the broadcast day, from local_day, which moves on.
  CEitEvent event = Event(mjd, 23, 30, 0, 1, 0, 0);
  AddShortEvent(event, "deu", "Late Film", "A story");
  const auto row = BuildEventRow(event, 0);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->start, "00 : 30 : 00");
  EXPECT_EQ(row->end, "01 : 30 : 00");
  EXPECT_EQ(row->duration, "01 : 00 : 00");
  EXPECT_EQ(row->date, "14 / 12 / 2026") << "the broadcast day";
  EXPECT_EQ(row->local_day, 15) << "the appointment's day is the local one";
  EXPECT_EQ(row->local_hour, 0);
  EXPECT_EQ(row->local_minute, 30);
  EXPECT_EQ(row->name, "Late Film");
  EXPECT_EQ(row->text, "A story");
  EXPECT_EQ(row->language, "deu");
  EXPECT_EQ(row->ca_mode, "Free");
  EXPECT_EQ(row->rating, "");
  EXPECT_EQ(row->duration_minutes, 60);

  // Summer time of a zone with rules: the offset of the event's own day.
  const TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
  // The rule string puts summer time between the last Sundays of March and October, so 1 July is
  // two hours ahead: 18:00 UTC becomes 20:00, and 45 min 30 s later is 20:45:30. An offset taken
  // from today's date would fail here for half the year.
  const auto summer = BuildEventRow(Event(MjdOf(2026, 7, 1), 18, 0, 0, 0, 45, 30), 0);
  ASSERT_TRUE(summer);
  EXPECT_EQ(summer->start, "20 : 00 : 00");
  EXPECT_EQ(summer->end, "20 : 45 : 30");
}

TEST(EpgRows, DatesZeroDurationsAndTheRowFilter) {
  const TimeZone zone("UTC0");
  // DateFromMjd is checked directly because BuildEventRow lists no event of this date: years count
  // from 1900, and 1982 gives 82.
  const zun::eit::CalendarDate worked = zun::eit::DateFromMjd(45218);
  EXPECT_EQ(worked.day, 6);
  EXPECT_EQ(worked.month, 9);
  EXPECT_EQ(worked.year, 1982) << "the conversion alone";
  EXPECT_FALSE(BuildEventRow(Event(45218, 12, 0, 0, 1, 0, 0), 0)) << "year count below 100: not listed";
  EXPECT_FALSE(BuildEventRow(Event(MjdOf(2026, 3, 1), 12, 0, 0, 0, 0, 0), 0)) << "zero duration";
  // One second is enough to pass the zero-duration filter, so hours, minutes and seconds must all
  // be looked at before an event is dropped.
  const auto row = BuildEventRow(Event(MjdOf(2026, 3, 1), 12, 0, 0, 0, 0, 1), 0);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->date, "1 / 3 / 2026");
  EXPECT_EQ(row->end, "12 : 00 : 01");
  // Every field carries: 22:59:59 plus 2:00:02 is 25:00:01, shown as 01:00:01. The end is a time
  // of day and says nothing of the next date.
  const auto wrapped = BuildEventRow(Event(MjdOf(2026, 3, 1), 22, 59, 59, 2, 0, 2), 0);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->end, "01 : 00 : 01");
}

// A start or a length the broadcast does not give, all ones or digits that are no time,
// leaves its cells and the end's empty rather than showing an hour of 100 or a date days
// away; such an event is listed and cannot be handed to the scheduler.
TEST(EpgRows, AStartOrLengthNotGivenLeavesItsCellsEmpty) {
  const TimeZone zone("UTC0");
  const uint16_t day = static_cast<uint16_t>(MjdOf(2022, 1, 16));
  // Start and length are raw BCD bytes, hour first, because Bcd() cannot produce the broken
  // digits. An empty expected string means that the cell must be empty.
  struct Case {
    const char* what;
    uint16_t date;
    uint8_t start[3];
    uint8_t length[3];
    const char *start_text, *end, *date_text, *duration;
  };
  // A bad start empties start, end and date but keeps the duration; a bad length empties duration
  // and end but keeps start and date. Hours are limited to 23 only in the start. A length of 30
  // hours is valid, and 12:00 plus 30 hours is 42:00, shown as 18:00.
  const Case cases[] = {
      {"given",
       day,
       {0x12, 0x00, 0x00},
       {0x01, 0x00, 0x00},
       "12 : 00 : 00",
       "13 : 00 : 00",
       "16 / 1 / 2022",
       "01 : 00 : 00"},
      {"start all ones", 0xFFFF, {0xFF, 0xFF, 0xFF}, {0x01, 0x00, 0x00}, "", "", "", "01 : 00 : 00"},
      {"hour digit above 9", day, {0xA0, 0x00, 0x00}, {0x01, 0x00, 0x00}, "", "", "", "01 : 00 : 00"},
      {"hour 24", day, {0x24, 0x00, 0x00}, {0x01, 0x00, 0x00}, "", "", "", "01 : 00 : 00"},
      {"minute 60", day, {0x12, 0x60, 0x00}, {0x01, 0x00, 0x00}, "", "", "", "01 : 00 : 00"},
      {"second digit above 9", day, {0x12, 0x00, 0x0A}, {0x01, 0x00, 0x00}, "", "", "", "01 : 00 : 00"},
      {"length minute digit above 9",
       day,
       {0x12, 0x00, 0x00},
       {0x00, 0xA0, 0x00},
       "12 : 00 : 00",
       "",
       "16 / 1 / 2022",
       ""},
      {"length all ones", day, {0x12, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, "12 : 00 : 00", "", "16 / 1 / 2022", ""},
      {"length of 30 hours",
       day,
       {0x12, 0x00, 0x00},
       {0x30, 0x00, 0x00},
       "12 : 00 : 00",
       "18 : 00 : 00",
       "16 / 1 / 2022",
       "30 : 00 : 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CEitEvent event;
    event.start_date = c.date;
    event.start_hour = c.start[0];
    event.start_minute = c.start[1];
    event.start_second = c.start[2];
    event.duration_hours = c.length[0];
    event.duration_minutes = c.length[1];
    event.duration_seconds = c.length[2];
    AddShortEvent(event, "deu", "Matinee", "");
    const auto row = BuildEventRow(event, 0);
    // The assertion ends the test on an empty result, because the lines below dereference the row.
    ASSERT_TRUE(row) << "the event is listed";
    EXPECT_EQ(row->name, "Matinee");
    EXPECT_EQ(row->start, c.start_text);
    EXPECT_EQ(row->end, c.end);
    EXPECT_EQ(row->date, c.date_text);
    EXPECT_EQ(row->duration, c.duration);
    // An appointment needs both a start and a length, so the expectation comes from those two
    // cells: the 30-hour case has a value, while "start all ones" and "length all ones" have none.
    EXPECT_EQ(MakeAppointment(*row, 1, 1).has_value(), *c.start_text != '\0' && *c.duration != '\0');
  }
}

TEST(EpgRows, RatingsCaModeAndGenres) {
  const TimeZone zone("UTC0");
  const int mjd = MjdOf(2026, 5, 5);
  // The shown age is the rating plus 3, for 1 to 15 only: 9 gives 12 and 0x0F gives 18. Zero, 0x10
  // and above, and a missing descriptor all leave the cell empty.
  struct Case {
    int rating;  // -1: no descriptor
    const char* text;
  };
  for (const Case& c : {Case{9, "12 Years Old"}, Case{1, "4 Years Old"}, Case{0x0F, "18 Years Old"}, Case{0, ""},
                        Case{0x10, ""}, Case{0xFF, ""}, Case{-1, ""}}) {
    CEitEvent event = Event(mjd, 10, 0, 0, 0, 30, 0);
    if (c.rating >= 0) AddRating(event, static_cast<uint8_t>(c.rating));
    EXPECT_EQ(BuildEventRow(event, 0)->rating, c.text) << c.rating;
  }
  CEitEvent scrambled = Event(mjd, 10, 0, 0, 0, 30, 0);
  // Another bit is set beside 0x08, so the test also shows that the mode is found in a status byte
  // that is not otherwise zero. The wording comes from the EpgTexts passed in, here the second
  // one.
  scrambled.status = 0x08 | 4;
  EXPECT_EQ(BuildEventRow(scrambled, 0, EpgTexts{"Frei", "Verschl", "Jahre"})->ca_mode, "Verschl");
  EXPECT_EQ(BuildEventRow(scrambled, 0)->name, "") << "no short event descriptor";

  CEitEvent sports = Event(mjd, 10, 0, 0, 0, 30, 0);
  // The genre is the high half of the byte, so 0x43 belongs to tab 4 and the 3 plays no part. Tab
  // 0 takes every genre, and tab 1 must refuse this event.
  AddContent(sports, 0x43);
  EXPECT_TRUE(BuildEventRow(sports, 4));
  EXPECT_TRUE(BuildEventRow(sports, 0));
  EXPECT_FALSE(BuildEventRow(sports, 1));
  CEitEvent no_content = Event(mjd, 10, 0, 0, 0, 30, 0);
  EXPECT_TRUE(BuildEventRow(no_content, 0));
  // An event without a content descriptor appears under tab 0 alone. The loop starts at 1 because
  // tab 0 was checked just above.
  for (int genre = 1; genre < kGenreTabs; ++genre) EXPECT_FALSE(BuildEventRow(no_content, genre)) << genre;
}

TEST(SchedulerAppointment, PacksDayTimeProgramKindAndDuration) {
  EpgRow row;
  // The row is made by hand and its text cells stay empty, so the record must come from the two
  // flags and the numeric fields, not from the displayed times.
  row.start_given = row.duration_given = true;
  row.local_day = 14;
  row.local_hour = 20;
  row.local_minute = 15;
  row.local_second = 0;
  row.duration_minutes = 90;
  row.name = "An event name that is much longer than thirty-nine characters";
  const SchedulerAppointment record = MakeAppointment(row, 3, 1).value();
  // One byte each for day, hour, minute and second, from the top: 14, 20, 15, 0 are 0E, 14, 0F,
  // 00.
  EXPECT_EQ(record.wparam, 0x0E140F00u);
  // The minutes fill the low 12 bits, the program number starts at bit 12 and the kind is bit 31:
  // 90 is 0x5A, program 3 is 0x3000 and kind 1 is 0x80000000. The cast avoids comparing a negative
  // lparam.
  EXPECT_EQ(static_cast<uint32_t>(record.lparam), 0x8000305Au);
  // The name field ends with a zero at index 39, so 39 bytes are left for the text.
  EXPECT_EQ(std::string(record.name.data()), row.name.substr(0, 39));
  EXPECT_EQ(record.name[39], '\0');
  const SchedulerAppointment preview = MakeAppointment(row, 3, 0).value();
  EXPECT_EQ(static_cast<uint32_t>(preview.lparam), 0x0000305Au);
  row.duration_minutes = 5000;
  // Unclamped, 5000 is 0x1388 and would reach bit 12, changing the program number. Clamped to
  // 0xFFF under program 0x7FFFF, the fields fill all 31 lower bits and leave the kind bit clear.
  EXPECT_EQ(static_cast<uint32_t>(MakeAppointment(row, 0x7FFFF, 0).value().lparam), 0x7FFFFFFFu) << "clamped to 4095";
  // A character of two bytes at the cut is left out whole.
  row.name = std::string(38, 'a') + "\xC3\xA9";
  // 38 letters and a two-byte character make 40 bytes. A plain cut at 39 would keep half of the
  // character, so the name ends after the letters.
  EXPECT_EQ(std::string(MakeAppointment(row, 1, 0).value().name.data()), std::string(38, 'a'));
}

TEST(EpgTexts, NamesAndTextsReadByTheTableTheBroadcastNames) {
  using namespace std::literals;
  const TimeZone zone("UTC0");
  // The sv suffix keeps the length of literals with zero bytes inside, where a plain pointer would
  // stop at the first. Literals are split after some escapes because a hex escape swallows
  // following hex digits: "\xC1" and "e" in one piece would be a single escape.
  const struct {
    std::string_view broadcast, shown;
  } cases[] = {
      // The default table: non-spacing accents before their letters (not code page 1252's
      // "\xC1" letters).
      {"\xC1"
       "e \xC1"
       "a \xC1"
       "u \xC1"
       "i \xC1"
       "o"sv,
       "\xC3\xA8 \xC3\xA0 \xC3\xB9 \xC3\xAC \xC3\xB2"sv},
      // ISO/IEC 8859-9, as the captures carry their texts.
      {"\x05Sc\xE8nes de m\xE9nages \xFD\xF0"sv, "Sc\xC3\xA8nes de m\xC3\xA9nages \xC4\xB1\xC4\x9F"sv},
      // UTF-8.
      {"\x15perch\xC3\xA9"sv, "perch\xC3\xA9"sv},
      // The line break between two lines of a description shows as a space on the row; the
      // emphasis marks show nothing.
      {"Giorno\x8Anotte"sv, "Giorno notte"sv},
      {"\x86Il film\x87 di oggi"sv, "Il film di oggi"sv},
      {"\x10\x00\x09\x8A\xDD"sv, " \xC4\xB0"sv},
      // Two bytes a character: the text's zero bytes are characters' halves, not its end.
      {"\x11\x00"
       "F\x00i\x00l\x00m"sv,
       "Film"sv},
      {""sv, ""sv},
  };
  for (const auto& c : cases) {
    CEitEvent event = Event(MjdOf(2026, 12, 14), 20, 0, 0, 1, 0, 0);
    // The same bytes go in as name and as description, so both cells are held to the same
    // conversion.
    AddShortEvent(event, "ita", c.broadcast, c.broadcast);
    const auto row = BuildEventRow(event, 0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, c.shown) << c.broadcast;
    EXPECT_EQ(row->text, c.shown) << c.broadcast;
  }
}

// A cell's tooltip: the cell's whole text, a description with the broadcast's line breaks,
// never more than 256 characters (cut between characters).
TEST(EpgTexts, ACellsTooltipHoldsItsWholeTextWithTheLineBreaks) {
  using namespace std::literals;
  const TimeZone zone("UTC0");
  CEitEvent event = Event(MjdOf(2026, 12, 14), 20, 0, 0, 1, 0, 0);
  AddShortEvent(event, "ita", "Telegiornale"sv, "\x05Prima riga\x8Aseconda riga\x8A\x8Aterza \xFD"sv);
  const auto row = BuildEventRow(event, 0);
  ASSERT_TRUE(row);
  // Two breaks in a row become two spaces; they are not merged. The tooltip of column 5 below
  // keeps them as two line breaks.
  EXPECT_EQ(row->text, "Prima riga seconda riga  terza \xC4\xB1");  // the list's cell: one line
  const std::string long_text = std::string(300, 'x');
  std::string accented;
  // Each character is two bytes, so 300 of them are 600 bytes. The limit counts characters: the
  // expected tip is 2 * kEpgTipCharacters bytes, and a limit in bytes would show half the text.
  for (int i = 0; i < 300; ++i) accented += "\xC3\xA8";
  EpgRow long_row;
  // Only text_lines is set, not text, which shows that the tip of column 5 is taken from the field
  // that keeps the line breaks.
  long_row.text_lines = long_text;
  long_row.name = accented;
  const struct {
    const EpgRow* row;
    int column;
    std::string tip;
  } cases[] = {
      {&*row, 0, "Telegiornale"},
      {&*row, 1, "20 : 00 : 00"},
      {&*row, 5, "Prima riga\nseconda riga\n\nterza \xC4\xB1"},
      {&*row, 7, "Free"},
      {&*row, 8, "ita"},
      {&*row, 9, ""},
      {&long_row, 5, long_text.substr(0, kEpgTipCharacters)},
      {&long_row, 0, accented.substr(0, 2 * kEpgTipCharacters)},
  };
  for (const auto& c : cases) EXPECT_EQ(CellTipText(*c.row, c.column), c.tip) << c.column;
}

TEST(EpgServices, PositionNeedsServiceNameAndChannel) {
  FreqProgram programs[3]{};
  const char* names[] = {"One", "Two", "two"};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(programs[i].name, sizeof programs[i].name, "%s", names[i]);
    programs[i].channelId = i == 1 ? 2 : 1;
    // The array starts zeroed, so the last program's next stays null and ends the list.
    if (i + 1 < 3) programs[i].next = &programs[i + 1];
  }
  ProgramServiceInfo infos[3] = {};
  for (int i = 0; i < 3; ++i) {
    // The third program gets service 101, the same as the second, and a name that differs only in
    // case. Only the channel, 1 against 2, tells them apart.
    infos[i].serviceId = 100 + (i == 2 ? 1 : i);
    programs[i].serviceInfo = &infos[i];
  }
  // Positions count from 1 and 0 means not found. Names are compared without regard to case, so
  // "ONE" finds "One".
  EXPECT_EQ(ProgramPositionOfService(programs, 100, "ONE", 1), 1);
  EXPECT_EQ(ProgramPositionOfService(programs, 101, "TWO", 1), 3) << "the second is on another channel";
  EXPECT_EQ(ProgramPositionOfService(programs, 101, "TWO", 2), 2);
  // Service 100 exists on this channel but is called "One"; an ID with another service's name is
  // no match.
  EXPECT_EQ(ProgramPositionOfService(programs, 100, "Two", 1), 0);
  EXPECT_EQ(ProgramPositionOfService(programs, 7, "One", 1), 0);
}

// ---- the broadcast captures ----------------------------------------------------------------

std::string Oracle() {
  return (zun::testing::SourceDir() / "filters/eit/tests/eit_oracle.py").string();
}

// Reads the whole capture and keeps the packets of the EIT PID, back to back. The stream must
// begin on a packet border, since no sync search is made; an incomplete packet at the end is
// dropped, and a file that cannot be opened gives an empty result.
std::vector<uint8_t> EitPackets(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<uint8_t> packets;
  for (size_t offset = 0; offset + 188 <= stream.size(); offset += 188) {
    const uint8_t* packet = stream.data() + offset;
    if (zun::systems::ParseTsHeader(packet).pid == zun::systems::kPidEit) {
      packets.insert(packets.end(), packet, packet + zun::systems::kTsPacketSize);
    }
  }
  return packets;
}

// Writes the IDs under the keys 0, 1, 2 and so on, then their number under Count: five IDs give
// keys 0 to 4 and Count 5.
void ListServices(const char* section, const std::string& ids) {
  std::istringstream in(ids);
  int count = 0;
  for (std::string id; in >> id;)
    WritePrivateProfileString(section, std::to_string(count++).c_str(), id.c_str(), zun::eit::kEitIniFile);
  WritePrivateProfileString(section, "Count", std::to_string(count).c_str(), zun::eit::kEitIniFile);
}

// The oracle prints BCD bytes in hex, so this returns the raw byte, not its decimal meaning: "23"
// gives 35, and the callers get 23 back with 35 / 16 * 10 + 35 % 16.
int Hex(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 16));
}

// The oracle's present/following events as rows by service: its BCD fields converted one
// hour ahead, its MJDs by date(1).
std::map<int, std::set<std::string>> OracleRows(const std::filesystem::path& stream) {
  std::map<int, std::set<std::string>> rows;
  // Caches each day's text, because every conversion starts a process and many events share a day.
  std::map<std::string, std::string> dates;
  std::istringstream out(zun::testing::RunCommand("python3 " + Oracle() + " '" + stream.string() + "' --shown"));
  for (std::string line; std::getline(out, line);) {
    std::istringstream fields(line);
    std::string service, table, section, event_id, mjd, h, m, s, dh, dm, ds;
    fields >> service >> table >> section >> event_id >> mjd >> h >> m >> s >> dh >> dm >> ds;
    // Only table 4e, present/following, is compared.
    if (table != "4e") continue;
    std::string rest;
    std::getline(fields, rest);
    // The remainder starts with the separating space and has a bar between name and description:
    // in " Film|Story" the bar is at 5, so four characters from index 1 are the name.
    const std::string name = rest.substr(1, rest.find('|') - 1);
    const std::string description = rest.substr(rest.find('|') + 1);
    // BuildEventRow lists no event of zero length, so the expected rows must leave it out too.
    if (dh == "00" && dm == "00" && ds == "00") continue;
    if (!dates.count(mjd))
      dates[mjd] =
          zun::testing::RunCommand("date -u -d '1858-11-17 +" + mjd + " days' '+%-d / %-m / %Y' | tr -d '\\n'");
    // Seconds since local midnight. The 1 added to the hour is the zone the capture test sets and
    // must change together with it; % 24 turns 23 UTC into 0. The date is not moved, as the row
    // shows the broadcast day.
    const int start = (Hex(h) / 16 * 10 + Hex(h) % 16 + 1) % 24 * 3600 + (Hex(m) / 16 * 10 + Hex(m) % 16) * 60 +
                      Hex(s) / 16 * 10 + Hex(s) % 16;
    const int length = (Hex(dh) / 16 * 10 + Hex(dh) % 16) * 3600 + (Hex(dm) / 16 * 10 + Hex(dm) % 16) * 60 +
                       Hex(ds) / 16 * 10 + Hex(ds) % 16;
    char text[160];
    std::snprintf(text, sizeof text, "%.2d : %.2d : %.2d|%.2d : %.2d : %.2d|%s : %s : %s|", start / 3600,
                  start / 60 % 60, start % 60, (start + length) / 3600 % 24, (start + length) / 60 % 60,
                  (start + length) % 60, dh.c_str(), dm.c_str(), ds.c_str());
    // The order of the fields must match the string the capture test builds from an EpgRow. A set
    // ignores order and repeats on both sides.
    rows[std::stoi(service)].insert(name + "|" + text + dates[mjd] + "|" + description);
  }
  return rows;
}

TEST(EpgCaptures, NowNextRowsEqualTheIndependentDecoders) {
  const TimeZone zone("UTC-1");
  for (const char* capture : {"eit-a.ts", "eit-b.ts"}) {
    const auto stream = zun::testing::TestData(std::string("streams/") + capture);
    const std::string services =
        zun::testing::RunCommand("python3 " + Oracle() + " '" + stream.string() + "' --services");
    // Drops the first three characters of the first output line and takes the rest, up to the line
    // break, as the IDs. The list is written before the collector is made, so it is there whenever
    // the collector reads it.
    ListServices(zun::eit::kPresentFollowingSection, services.substr(3, services.find('\n') - 3));
    zun::eit::Collector collector;
    const auto packets = EitPackets(stream);
    collector.HandleSample(packets);
    ASSERT_TRUE(collector.IsLoaded());
    int compared = 0;
    // Not const, because the lookup by service below uses operator[], which gives an empty set for
    // a service the oracle has no rows for. The collector must then have none either.
    auto oracle = OracleRows(stream);
    for (int i = 0; i < collector.ServiceCount(); ++i) {
      // Held while the service pointer is used, since that points into the collector's tree. It is
      // released at the end of each pass, so the thread no longer holds it when it calls Reset().
      std::shared_lock lock(collector.TreeLock());
      const zun::eit::CEitService* service = collector.GetService(i);
      ASSERT_NE(service, nullptr);
      std::set<std::string> rows;
      for (const EpgRow& row : ServiceRows(*service, 0))
        rows.insert(row.name + "|" + row.start + "|" + row.end + "|" + row.duration + "|" + row.date + "|" + row.text);
      const auto& expected = oracle[service->service_id];
      EXPECT_EQ(rows, expected) << capture << " service " << service->service_id;
      compared += static_cast<int>(expected.size());
    }
    // Without this, two decoders that both found nothing would agree and the test would pass.
    EXPECT_GT(compared, 2) << capture;
    collector.Reset();
  }
}

// Rows are read under the tree lock while the collector takes sections and resets.
TEST(EpgCaptures, RowsAreReadWhileTheCollectorAdds) {
  const TimeZone zone("UTC0");
  const auto stream = zun::testing::TestData("streams/eit-b.ts");
  ListServices(zun::eit::kPresentFollowingSection, "1025 1026 1031 1045 1046");
  const auto packets = EitPackets(stream);
  zun::eit::Collector collector;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int round = 0; round < 4; ++round) {
      // Slices of eight packets, 1504 bytes, make the tree change many times in a round, which
      // gives the reader many different states to meet. The last slice may be shorter.
      for (size_t offset = 0; offset < packets.size(); offset += 188 * 8)
        collector.HandleSample(
            std::span<const uint8_t>(packets.data() + offset, std::min<size_t>(188 * 8, packets.size() - offset)));
      collector.Reset();
    }
    // Set after the last Reset(), so the reader keeps going through every round.
    done = true;
  });
  size_t seen = 0;
  while (!done) {
    // One lock covers the count and the pointers taken by index, so no index goes stale between
    // the two calls. It is released on every pass to let the writer in.
    std::shared_lock lock(collector.TreeLock());
    for (int i = 0; i < collector.ServiceCount(); ++i)
      if (const zun::eit::CEitService* service = collector.GetService(i)) seen += ServiceRows(*service, 0).size();
  }
  // The writer uses locals of this function by reference, so it must end before they are
  // destroyed.
  writer.join();
  // How many rows are seen depends on thread timing, so the number is reported and not checked.
  SUCCEED() << seen << " rows read";
}

}  // namespace
}  // namespace zun::guide
