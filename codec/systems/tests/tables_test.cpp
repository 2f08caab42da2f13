/*
 * Takes tables and descriptors through write, parse and compare, then damages the written bytes to
 * show that parsing refuses them. Whole sections rely on their CRC for this, except the time
 * table, while descriptors have only their tag and body length to go by. Because a CRC failure
 * would hide any later check, WithLength and WithByte alter a section and then seal it with a
 * fresh CRC, so that the structural checks are what refuse it. The later tests cover MJD dates,
 * BCD times and the selector bytes in front of DVB text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "systems/crc32.h"
#include "systems/descriptors.h"
#include "systems/dvb_text.h"
#include "systems/dvb_time.h"
#include "systems/section.h"
#include "systems/tables.h"

namespace zun::systems {
namespace {

// A section with its length field set to `length` and its CRC made right again, so only the
// length is wrong.
Bytes WithLength(Bytes section, std::size_t length) {
  // The old CRC has to go before the new one is computed, or it would be counted as data. The
  // section must hold at least those four bytes, since the subtraction would wrap otherwise.
  section.resize(section.size() - kSectionCrcSize);
  // The length has 12 bits: four in the low half of byte 1, eight in byte 2. The upper half of
  // byte 1 holds flags and is kept, so length 0x0FFF turns 0xB0 0x0D into 0xBF 0xFF.
  section[1] = static_cast<std::uint8_t>((section[1] & 0xF0) | ((length >> 8) & 0x0F));
  section[2] = static_cast<std::uint8_t>(length);
  const std::uint32_t crc = Crc32Mpeg2(section);
  for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<std::uint8_t>(crc >> shift));
  return section;
}

// A section's body byte at `at` (from the section's start) changed and its CRC made right.
Bytes WithByte(Bytes section, std::size_t at, std::uint8_t value) {
  // The position must lie before the last four bytes; a change inside the old CRC would be cut off
  // by the next step.
  section[at] = value;
  section.resize(section.size() - kSectionCrcSize);
  const std::uint32_t crc = Crc32Mpeg2(section);
  for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<std::uint8_t>(crc >> shift));
  return section;
}

// T needs Write, a static Parse that returns an optional, and equality. A failed ASSERT leaves
// only this helper, so the calling test goes on with its next table.
template <class T>
void ExpectRoundTrip(const T& table, const char* name) {
  const Bytes section = table.Write();
  const std::optional<T> parsed = T::Parse(section);
  ASSERT_TRUE(parsed.has_value()) << name;
  EXPECT_TRUE(*parsed == table) << name;
  // Equal fields alone would miss bits that no field holds, such as reserved ones, so the bytes
  // are compared too.
  EXPECT_EQ(parsed->Write(), section) << name;
  // Trailing bytes after the section are not the section's.
  Bytes longer = section;
  longer.push_back(0xFF);
  // Parse has to find the end from the section's own length field, not from the size of the span.
  EXPECT_TRUE(T::Parse(longer) == table) << name;
  // Cut short, or any bit of it changed, it is not read.
  EXPECT_FALSE(T::Parse(std::span(section).first(section.size() - 1))) << name;
  // Flips one bit in each byte in turn, header and CRC included. For the time table, a changed
  // time is skipped, but its table id and length bytes are still checked.
  for (std::size_t i = 0; i < section.size(); ++i) {
    Bytes damaged = section;
    damaged[i] ^= 0x04;
    const std::optional<T> read = T::Parse(damaged);
    // The time table has no CRC: a changed time is read as that time.
    if (read && std::is_same_v<T, Tdt> && i >= 3) continue;
    EXPECT_FALSE(read && *read == table) << name << " byte " << i;
  }
}

// The second descriptor has a tag that none of the descriptor types used here writes, so it shows
// that a table carries unknown descriptors through as plain tag and body.
const std::vector<Descriptor> kSomeDescriptors = {
    ServiceDescriptor{0x01, "Zun", "One"}.Write(),
    {0x99, {1, 2, 3}},
};

TEST(Tables, EachTableWritesAndReadsBackTheSameFields) {
  // 0xFFFF and 0x1FFF are the largest program number and PID that their 16 and 13 bits can hold.
  // Program 0 names the network PID in place of a PMT and has to survive as an ordinary entry.
  Pat pat{0x1234, {{0, 0x10}, {1, 0x100}, {0xFFFF, 0x1FFF}}, 7, 1, 2, false};
  ExpectRoundTrip(pat, "PAT");
  ExpectRoundTrip(Pat{}, "empty PAT");

  // Version 31 is the largest that its five bits can hold.
  Pmt pmt{0x0101,
          0x0201,
          {{0x09, {0x0B, 0x00, 0xE1, 0x00}}},
          {{0x02, 0x0201, {}},
           {0x03, 0x0202, {LanguageDescriptor{"eng", 1}.Write()}},
           {0x06, 0x0203, {TeletextDescriptor{{{"deu", 1, 1, 0x00}, {"eng", 2, 0, 0x88}}}.Write()}}},
          31,
          true};
  ExpectRoundTrip(pmt, "PMT");

  Nit nit{0x3001, {NetworkNameDescriptor{"Zun Valley"}.Write()}, {{1, 2, kSomeDescriptors}, {3, 4, {}}}, false, 2, 0, 1,
          true};
  ExpectRoundTrip(nit, "NIT");
  ExpectRoundTrip(Nit{}, "empty NIT");

  Sdt sdt{1, 2,   {{0x0101, true, false, 4, true, kSomeDescriptors}, {0x0102, false, true, 1, false, {}}}, false, 3, 1,
          1, true};
  ExpectRoundTrip(sdt, "SDT");

  // A schedule table is split into segments of eight sections. Section 8 opens the second segment,
  // sections 8 to 15, which is why the segment's last section is 0x0F while the table's last is
  // 0xF8.
  Eit eit;
  eit.table_id = 0x51;
  eit.service_id = 0x0101;
  eit.transport_stream_id = 1;
  eit.original_network_id = 2;
  eit.version = 9;
  eit.section_number = 8;
  eit.last_section_number = 0xF8;
  eit.segment_last_section_number = 0x0F;
  eit.last_table_id = 0x52;
  eit.events.push_back(
      {0x1001,
       MjdUtc(2026, 12, 16, 20, 15, 0),
       BcdDuration(1, 30, 0),
       4,
       false,
       {ShortEventDescriptor{"eng", "News", "The day"}.Write(), ContentDescriptor{{{0x20, 0x00}}}.Write()}});
  eit.events.push_back({0x1002, MjdUtc(2026, 12, 16, 21, 45, 0), BcdDuration(0, 45, 30), 1, true, {}});
  ExpectRoundTrip(eit, "EIT");

  ExpectRoundTrip(Tdt{MjdUtc(2026, 12, 16, 4, 41, 17)}, "TDT");
  ExpectRoundTrip(
      Tot{MjdUtc(2026, 3, 29, 1, 0, 0),
          {LocalTimeOffsetDescriptor{{{"DEU", 0, false, 0x0100, MjdUtc(2026, 3, 29, 1, 0, 0), 0x0200}}}.Write()}},
      "TOT");
  ExpectRoundTrip(Tot{}, "empty TOT");
}

TEST(Tables, ThePatIsWrittenAsTheStandardLaysItOut) {
  // A PAT of one program: the bytes of ISO/IEC 13818-1 with the reserved bits set.
  const Bytes section = Pat{1, {{1, 0x100}}}.Write();
  // The length 0x0D is 13: five header bytes after the length field, four for the program and four
  // of CRC. 0xC1 is two reserved bits, version 0 and the current flag; 0xE1 0x00 is three reserved
  // bits above PID 0x100.
  const Bytes head{0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1, 0x00};
  // The sizes must match before std::equal, which reads as many bytes from the section as the head
  // has.
  ASSERT_EQ(section.size(), head.size() + kSectionCrcSize);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), section.begin()));
  EXPECT_TRUE(SectionCrcValid(section));
}

TEST(Tables, DamagedLoopsAndLengthsAreNotRead) {
  // Without program descriptors the first stream starts at byte 12: type, two bytes of PID, two of
  // ES_info_length, then the descriptor's tag and length. Hence 12 + 4 is the low byte of the loop
  // length and 12 + 6 the descriptor's length.
  const Bytes pmt = Pmt{1, 0x100, {}, {{0x02, 0x100, {LanguageDescriptor{"eng", 0}.Write()}}}}.Write();
  const Bytes sdt = Sdt{1, 2, {{0x0101, true, true, 4, false, kSomeDescriptors}}}.Write();
  // The right length here is 13. A length of 12 would leave three bytes for a four-byte program
  // entry, and 0x0FFF claims 4098 bytes where 16 are present.
  const Bytes pat = Pat{1, {{1, 0x100}}}.Write();
  struct Case {
    const char* name;
    std::function<bool()> read;
  };
  const Case cases[] = {
      // The stream (from byte 12) with its ES_info_length one past its loop, and with the
      // descriptor in the loop one longer than the loop.
      {"PMT loop past its end", [&] { return Pmt::Parse(WithByte(pmt, 12 + 4, pmt[12 + 4] + 1)).has_value(); }},
      {"PMT descriptor past its loop", [&] { return Pmt::Parse(WithByte(pmt, 12 + 6, pmt[12 + 6] + 1)).has_value(); }},
      {"SDT loop past its end", [&] { return Sdt::Parse(WithByte(sdt, 11 + 4, sdt[11 + 4] + 1)).has_value(); }},
      {"PAT length one short", [&] { return Pat::Parse(WithLength(pat, 12)).has_value(); }},
      {"PAT length past the bytes", [&] { return Pat::Parse(WithLength(pat, 0x0FFF)).has_value(); }},
      {"PAT without syntax indicator", [&] { return Pat::Parse(WithByte(pat, 1, pat[1] & 0x7F)).has_value(); }},
      {"PAT read as PMT", [&] { return Pmt::Parse(pat).has_value(); }},
      {"PMT with section numbers", [&] { return Pmt::Parse(WithByte(pmt, 6, 1)).has_value(); }},
      {"SDT read as EIT", [&] { return Eit::Parse(sdt).has_value(); }},
      {"too short for a header", [&] { return Pat::Parse(std::span(pat).first(2)).has_value(); }},
      {"TDT of wrong length",
       [] {
         // Length 4 agrees with the four bytes that follow, so only the rule that a time takes
         // five bytes can refuse this.
         return Tdt::Parse(Bytes{0x70, 0x70, 0x04, 0, 0, 0, 0}).has_value();
       }},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.read()) << c.name;
}

// Descriptors have no CRC, so Parse must check the tag and use up the body exactly.
template <class T>
void ExpectDescriptorRoundTrip(const T& value, std::uint8_t tag, const char* name) {
  const Descriptor descriptor = value.Write();
  EXPECT_EQ(descriptor.tag, tag) << name;
  const std::optional<T> parsed = T::Parse(descriptor);
  ASSERT_TRUE(parsed.has_value()) << name;
  EXPECT_TRUE(*parsed == value) << name;
  // Another tag, or a body one byte short or long, is not this descriptor.
  EXPECT_FALSE(T::Parse(Descriptor{static_cast<std::uint8_t>(tag + 1), descriptor.body})) << name;
  // The network name and the component text run to the end of the body without a length of their
  // own. One byte more or less is just another valid text, so these two are left out.
  if (!descriptor.body.empty() && tag != kTagNetworkName && tag != kTagComponent) {
    Descriptor shorter = descriptor;
    shorter.body.pop_back();
    EXPECT_FALSE(T::Parse(shorter)) << name;
    Descriptor longer = descriptor;
    longer.body.push_back(0);
    EXPECT_FALSE(T::Parse(longer)) << name;
  }
}

TEST(Descriptors, EachKindWritesAndReadsBackTheSameFields) {
  ExpectDescriptorRoundTrip(LanguageDescriptor{"fra", 3}, kTagLanguage, "language");
  ExpectDescriptorRoundTrip(NetworkNameDescriptor{"Zun"}, kTagNetworkName, "network name");
  // The name is kept as raw bytes, with its selector 0x15 (UTF-8) in front. The escape ends at N
  // because N is not a hex digit; a name starting with A to F would be swallowed by it.
  ExpectDescriptorRoundTrip(ServiceDescriptor{0x01, "Provider", "\x15Name"}, kTagService, "service");
  ExpectDescriptorRoundTrip(ShortEventDescriptor{"eng", "Name", "Text"}, kTagShortEvent, "short event");
  ExpectDescriptorRoundTrip(ExtendedEventDescriptor{1, 2, "eng", {{"Director", "Someone"}, {"", "x"}}, "More"},
                            kTagExtendedEvent, "extended event");
  ExpectDescriptorRoundTrip(ComponentDescriptor{1, 3, 0x10, "eng", "4:3"}, kTagComponent, "component");
  ExpectDescriptorRoundTrip(ContentDescriptor{{{0x10, 0}, {0x23, 0xFF}}}, kTagContent, "content");
  ExpectDescriptorRoundTrip(ParentalRatingDescriptor{{{"DEU", 12}, {"FRA", 0}}}, kTagParentalRating, "parental rating");
  // Type and magazine share a byte, five bits and three: type 5 and magazine 7 make 0x2F, and both
  // must come apart again.
  ExpectDescriptorRoundTrip(TeletextDescriptor{{{"deu", 1, 1, 0x00}, {"eng", 5, 7, 0x99}}}, kTagTeletext, "teletext");
  ExpectDescriptorRoundTrip(
      LocalTimeOffsetDescriptor{{{"DEU", 3, true, 0x0130, MjdUtc(2026, 10, 25, 1, 0, 0), 0x0030}}}, kTagLocalTimeOffset,
      "local time offset");
}

TEST(Descriptors, ALoopIsReadWholeOrNotAtAll) {
  // Covers both ends of the body size: empty, and 255 bytes, the most an eight-bit length can
  // give.
  const std::vector<Descriptor> descriptors{{0x48, {1, 2}}, {0x00, {}}, {0xFF, std::vector<std::uint8_t>(255, 7)}};
  const std::vector<std::uint8_t> loop = SerializeDescriptors(descriptors);
  EXPECT_EQ(ParseDescriptors(loop), descriptors);
  // An empty loop is valid and gives an empty list, which is different from the empty optional
  // that a damaged loop gives.
  EXPECT_EQ(ParseDescriptors({}), std::vector<Descriptor>{});
  EXPECT_FALSE(ParseDescriptors(std::span(loop).first(loop.size() - 1)));
  EXPECT_FALSE(ParseDescriptors(std::span(loop).first(1)));  // a tag without its length
  // The result points into the vector passed in, so it holds only as long as that vector lives and
  // is not resized.
  EXPECT_EQ(FindDescriptor(descriptors, 0x00), &descriptors[1]);
  EXPECT_EQ(FindDescriptor(descriptors, 0x01), nullptr);
  // Texts and bodies that do not fit their length fields are refused when written.
  EXPECT_THROW(ShortEventDescriptor({"eng", std::string(300, 'x'), ""}).Write(), std::invalid_argument);
  // Each text fits its own length byte here, but the body does not: 3 for the language, 1 + 200
  // and 1 + 100 make 305, over the 255 a descriptor can hold.
  EXPECT_THROW(ShortEventDescriptor({"eng", std::string(200, 'x'), std::string(100, 'y')}).Write(),
               std::invalid_argument);
}

TEST(DvbTime, DatesAndTimesConvertBothWays) {
  // EN 300 468 Annex C's example: 93/10/13 12:45:00 is 0xC079124500.
  EXPECT_EQ(MjdUtc(1993, 10, 13, 12, 45, 0), 0xC079124500ull);
  // The upper 16 bits, 0xC079, are day 49273; the lower 24 are the time, written as BCD digits.
  EXPECT_EQ(UtcTimeOf(0xC079124500ull), (UtcTime{1993, 10, 13, 12, 45, 0}));
  EXPECT_EQ(BcdDuration(1, 45, 30), 0x014530u);
  // From March 1900 to February 2100 every fourth year is a leap year, 2000 included, so the
  // standard's formula needs no century exception. The first and last dates are the ends of that
  // span.
  for (const CalendarDate date : {CalendarDate{1900, 3, 1}, CalendarDate{2000, 2, 29}, CalendarDate{2024, 1, 1},
                                  CalendarDate{2026, 12, 31}, CalendarDate{2100, 2, 28}}) {
    EXPECT_EQ(DateFromMjd(MjdOfDate(date.year, date.month, date.day)), date) << date.year << "-" << date.month;
  }
  // Day 15079 is 1 March 1900. Days above 65535, from 23 April 2038 on, no longer fit the 16-bit
  // date field, so this part tests the plain int conversion alone.
  for (int mjd = 15079; mjd < 88068; mjd += 97) {
    const CalendarDate date = DateFromMjd(mjd);
    EXPECT_EQ(MjdOfDate(date.year, date.month, date.day), mjd);
  }
  EXPECT_EQ(FromBcd(ToBcd(59)), 59);
}

// A time or a duration that is all ones, or whose digits are not BCD or not a time, is not
// given: nothing, rather than an hour of 100 (a date four days away) or a minute of 100.
TEST(DvbTime, TimesAndDurationsNotGivenReadAsNothing) {
  // Widened before the shift, because a day number near 59595 moved up by 24 bits does not fit an
  // int.
  const std::uint64_t day = std::uint64_t(MjdOfDate(2022, 1, 16)) << 24;
  // Refusals come in two kinds: a digit above 9, as in 0x1F0000 or 0x12005A, and proper digits
  // that are no time of day, such as hour 24 or minute 60.
  const struct {
    std::uint64_t time;
    bool given;
  } times[] = {
      {day | 0x120000, true},  {day | 0x235959, true},  {kTimeNotGiven, false},
      {day | 0xA00000, false}, {day | 0x240000, false}, {day | 0x126000, false},
      {day | 0x12005A, false}, {day | 0x1F0000, false}, {day | 0x12000A, false},
  };
  for (const auto& c : times) EXPECT_EQ(UtcTimeOf(c.time).has_value(), c.given) << std::hex << c.time;
  EXPECT_EQ(UtcTimeOf(day | 0x235959), (UtcTime{2022, 1, 16, 23, 59, 59}));
  // A duration is not a time of day, so its hours may go up to 99, while minutes and seconds still
  // stop at 59.
  const struct {
    std::uint32_t duration;
    std::optional<Duration> read;
  } durations[] = {
      {0x014530, Duration{1, 45, 30}},   {0x990000, Duration{99, 0, 0}}, {0x000000, Duration{0, 0, 0}},
      {kDurationNotGiven, std::nullopt}, {0x00A000, std::nullopt},       {0x006000, std::nullopt},
      {0x000060, std::nullopt},          {0xA00000, std::nullopt},       {0x00000F, std::nullopt},
  };
  for (const auto& c : durations) EXPECT_EQ(DurationOf(c.duration), c.read) << std::hex << c.duration;
  EXPECT_EQ(FromBcd(0x59), 59);
  EXPECT_EQ(FromBcd(0x5A), std::nullopt);
  EXPECT_EQ(FromBcd(0xA0), std::nullopt);
}

TEST(DvbText, TheSelectorIsReadAndWrittenBack) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    TextTable table;
    int part;
    std::size_t selector;
  };
  // A first byte from 0x01 to 0x0B means ISO 8859 part 4 + that byte, so 0x01 is part 5 and 0x0B
  // part 15. After 0x10 the part is a 16-bit number: 0x0002 is part 2, while 0x0102 is no part and
  // reads as reserved, though all three bytes still count as selector.
  const Case cases[] = {
      {{'A', 'b'}, TextTable::kDefault, 0, 0},
      {{}, TextTable::kDefault, 0, 0},
      {{0x01, 'A'}, TextTable::kIso8859, 5, 1},
      {{0x0B, 'A'}, TextTable::kIso8859, 15, 1},
      {{0x10, 0x00, 0x02, 'A'}, TextTable::kIso8859, 2, 3},
      {{0x10, 0x01, 0x02}, TextTable::kReserved, 0, 3},
      {{0x10, 0x00}, TextTable::kReserved, 0, 2},  // cut short
      {{0x11, 0x00, 'A'}, TextTable::kUcs2, 0, 1},
      {{0x12}, TextTable::kKsx1001, 0, 1},
      {{0x13}, TextTable::kGb2312, 0, 1},
      {{0x14}, TextTable::kBig5, 0, 1},
      {{0x15, 0xC3, 0xA4}, TextTable::kUtf8, 0, 1},
      {{0x1F, 0x01, 'x'}, TextTable::kEncodingTypeId, 0, 2},
      {{0x0C, 'x'}, TextTable::kReserved, 0, 1},
  };
  for (const Case& c : cases) {
    const DvbText text = DvbText::Parse(c.bytes);
    EXPECT_EQ(text.Table(), c.table) << int(c.bytes.empty() ? 0 : c.bytes[0]);
    EXPECT_EQ(text.Iso8859Part(), c.part);
    EXPECT_EQ(text.selector.size(), c.selector);
    // Selector and characters together must account for every input byte, even in reserved or
    // cut-off cases, or Write could not give the same bytes back.
    EXPECT_EQ(text.characters.size(), c.bytes.size() - c.selector);
    EXPECT_EQ(text.Write(), c.bytes);
  }
}

}  // namespace
}  // namespace zun::systems
