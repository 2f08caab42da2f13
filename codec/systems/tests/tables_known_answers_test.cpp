// The tables read from real broadcast captures, each field checked against its value worked
// out by hand from the section's bytes: PAT, PMT, SDT, TDT and TOT of a terrestrial
// multiplex, and an EIT present/following section. Beside the round trips of tables_test.cpp,
// these show that each field is read from the right bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "systems/descriptors.h"
#include "systems/dvb_time.h"
#include "systems/section_assembler.h"
#include "systems/tables.h"
#include "systems/ts_packet.h"
#include "zun/testing/test_paths.h"

namespace zun::systems {
namespace {

// The first whole section with `table_id` on `pid` of a capture, as the assembler gives it.
Bytes FirstSection(const std::string& capture, int pid, std::uint8_t table_id) {
  std::ifstream in(zun::testing::TestData("streams/" + capture), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  SectionAssembler assembler;
  Bytes found;
  for (std::size_t at = 0; at + kTsPacketSize <= bytes.size() && found.empty(); at += kTsPacketSize) {
    const std::uint8_t* packet = bytes.data() + at;
    if (packet[0] != kTsSyncByte || ParseTsHeader(packet).pid != pid) continue;
    assembler.Push(packet, [&](std::span<const std::uint8_t> section) {
      if (found.empty() && !section.empty() && section[0] == table_id) found.assign(section.begin(), section.end());
    });
  }
  return found;
}

// The PID of the TDT and TOT (EN 300 468 5.1.3).
constexpr int kPidTdt = 0x14;

Descriptor Raw(std::uint8_t tag, std::vector<std::uint8_t> body) {
  return Descriptor{tag, std::move(body)};
}

TEST(KnownAnswers, ThePatOfATerrestrialMultiplex) {
  const std::optional<Pat> pat = Pat::Parse(FirstSection("teletext-sdt.ts", kPidPat, kTablePat));
  ASSERT_TRUE(pat.has_value());
  EXPECT_EQ(pat->transport_stream_id, 6000);  // 0x1770
  EXPECT_EQ(pat->version, 2);                 // 0xC5: version 00010, current
  EXPECT_TRUE(pat->current_next);
  EXPECT_EQ(pat->section_number, 0);
  EXPECT_EQ(pat->last_section_number, 0);
  const std::vector<PatProgram> programs = {
      {1, 0x100},    {2, 0x101},    {3, 0x102},    {4, 0x103},    {6, 0x106},     {7, 0x107},    {8, 0x108},
      {9, 0x109},    {10, 0x10A},   {12, 0x10B},   {13, 0x10E},   {0x47, 0x10F},  {0x48, 0x110}, {0x65, 0x119},
      {0x66, 0x11A}, {0x67, 0x11B}, {0x68, 0x11C}, {0x69, 0x11D}, {0x325, 0x10D}, {0x383, 0x10C}};
  EXPECT_EQ(pat->programs, programs);
}

TEST(KnownAnswers, ThePmtOfTheFirstProgram) {
  const std::optional<Pmt> pmt = Pmt::Parse(FirstSection("teletext-sdt.ts", 0x100, kTablePmt));
  ASSERT_TRUE(pmt.has_value());
  EXPECT_EQ(pmt->program_number, 1);
  EXPECT_EQ(pmt->version, 4);  // 0xC9
  EXPECT_TRUE(pmt->current_next);
  EXPECT_EQ(pmt->pcr_pid, 0x654);
  EXPECT_TRUE(pmt->program_descriptors.empty());
  struct Expected {
    std::uint8_t stream_type;
    std::uint16_t pid;
    std::size_t descriptors;
  };
  // MPEG-2 video and two MPEG audio streams, each under two conditional-access
  // descriptors; teletext in private data; three data carousels and two further streams.
  const std::vector<Expected> expected = {{0x02, 0x654, 2},  {0x04, 0x655, 3},  {0x04, 0x656, 3},
                                          {0x06, 0x653, 1},  {0x05, 0x1EC5, 1}, {0x05, 0x1EC6, 1},
                                          {0x05, 0x1EC7, 1}, {0x0B, 0x1E9E, 4}, {0x0B, 0x1E9F, 4}};
  ASSERT_EQ(pmt->streams.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(pmt->streams[i].stream_type, expected[i].stream_type) << "stream " << i;
    EXPECT_EQ(pmt->streams[i].pid, expected[i].pid) << "stream " << i;
    EXPECT_EQ(pmt->streams[i].descriptors.size(), expected[i].descriptors) << "stream " << i;
  }
  // CA descriptor: CA system 0x183D, its PID 0x0A29 below three reserved bits.
  EXPECT_EQ(pmt->streams[0].descriptors[0], Raw(0x09, {0x18, 0x3D, 0xEA, 0x29}));
  const std::optional<LanguageDescriptor> italian = LanguageDescriptor::Parse(pmt->streams[1].descriptors[0]);
  ASSERT_TRUE(italian.has_value());
  EXPECT_EQ(*italian, (LanguageDescriptor{"ita", 0}));
  const std::optional<LanguageDescriptor> english = LanguageDescriptor::Parse(pmt->streams[2].descriptors[0]);
  ASSERT_TRUE(english.has_value());
  EXPECT_EQ(*english, (LanguageDescriptor{"eng", 0}));
  // Teletext: an initial page in magazine 1 (type 1 in the top five bits of 0x09, magazine 1
  // in the low three) at page 00, and subtitles (0x17: type 2, magazine 7) at page 76.
  const std::optional<TeletextDescriptor> teletext = TeletextDescriptor::Parse(pmt->streams[3].descriptors[0]);
  ASSERT_TRUE(teletext.has_value());
  EXPECT_EQ(teletext->entries, (std::vector<TeletextEntry>{{"ita", 1, 1, 0x00}, {"ita", 2, 7, 0x76}}));
}

TEST(KnownAnswers, TheSdtOfTheMultiplex) {
  const std::optional<Sdt> sdt = Sdt::Parse(FirstSection("teletext-sdt.ts", kPidSdt, kTableSdtActual));
  ASSERT_TRUE(sdt.has_value());
  EXPECT_TRUE(sdt->actual);
  EXPECT_EQ(sdt->transport_stream_id, 6000);
  EXPECT_EQ(sdt->original_network_id, 0x110);
  EXPECT_EQ(sdt->version, 3);  // 0xC7
  EXPECT_EQ(sdt->section_number, 0);
  EXPECT_EQ(sdt->last_section_number, 0);
  ASSERT_EQ(sdt->services.size(), 20u);
  struct Expected {
    std::size_t index;
    std::uint16_t service_id;
    bool scrambled;
    std::uint8_t service_type;
    std::string provider;
    std::string name;
  };
  // Every service: no schedule, present/following, running (4); a television service (1)
  // under conditional access, one free, a radio service (2) without a provider, and the last.
  const std::vector<Expected> expected = {{0, 0x0001, true, 1, "Mediaset", "Italia 1"},
                                          {6, 0x0008, false, 1, "Mediaset", "TgCom24"},
                                          {10, 0x000D, true, 1, "", "Cartoonito"},
                                          {13, 0x0065, false, 2, "", "Radio R101"},
                                          {19, 0x0383, false, 1, "", "Infinity"}};
  for (const SdtService& service : sdt->services) {
    EXPECT_FALSE(service.eit_schedule);
    EXPECT_TRUE(service.eit_present_following);
    EXPECT_EQ(service.running_status, 4);
    ASSERT_EQ(service.descriptors.size(), 1u);
  }
  for (const Expected& e : expected) {
    const SdtService& service = sdt->services[e.index];
    EXPECT_EQ(service.service_id, e.service_id) << "service " << e.index;
    EXPECT_EQ(service.free_ca_mode, e.scrambled) << "service " << e.index;
    const std::optional<ServiceDescriptor> described = ServiceDescriptor::Parse(service.descriptors[0]);
    ASSERT_TRUE(described.has_value()) << "service " << e.index;
    EXPECT_EQ(described->service_type, e.service_type) << "service " << e.index;
    EXPECT_EQ(described->provider, e.provider) << "service " << e.index;
    EXPECT_EQ(described->name, e.name) << "service " << e.index;
  }
}

TEST(KnownAnswers, TheTdtAndTotOfTheMultiplex) {
  // 70 70 05 E3 32 12 35 05: MJD 0xE332 = 58162, 12:35:05 UTC.
  const std::optional<Tdt> tdt = Tdt::Parse(FirstSection("teletext-sdt.ts", kPidTdt, kTableTdt));
  ASSERT_TRUE(tdt.has_value());
  EXPECT_EQ(tdt->utc_time, 0xE332'123505u);
  EXPECT_EQ(DateFromMjd(58162), (CalendarDate{2018, 2, 13}));

  const std::optional<Tot> tot = Tot::Parse(FirstSection("teletext-sdt.ts", kPidTdt, kTableTot));
  ASSERT_TRUE(tot.has_value());
  EXPECT_EQ(tot->utc_time, 0xE332'123505u);
  ASSERT_EQ(tot->descriptors.size(), 1u);
  const std::optional<LocalTimeOffsetDescriptor> offsets = LocalTimeOffsetDescriptor::Parse(tot->descriptors[0]);
  ASSERT_TRUE(offsets.has_value());
  // Italy, region 0, +01:00 until MJD 0xE35A (58202, 2018-03-25) 01:00:00 UTC, then +02:00.
  EXPECT_EQ(offsets->offsets, (std::vector<LocalTimeOffset>{{"ITA", 0, false, 0x0100, 0xE35A'010000u, 0x0200}}));
}

TEST(KnownAnswers, AnEitPresentFollowingSection) {
  const std::optional<Eit> eit = Eit::Parse(FirstSection("eit-a.ts", kPidEit, kTableEitPfActual));
  ASSERT_TRUE(eit.has_value());
  EXPECT_EQ(eit->table_id, kTableEitPfActual);
  EXPECT_EQ(eit->service_id, 0x226A);
  EXPECT_EQ(eit->version, 6);  // 0xCD
  EXPECT_TRUE(eit->current_next);
  EXPECT_EQ(eit->section_number, 0);
  EXPECT_EQ(eit->last_section_number, 1);
  EXPECT_EQ(eit->transport_stream_id, 0x0438);
  EXPECT_EQ(eit->original_network_id, 0x0001);
  EXPECT_EQ(eit->segment_last_section_number, 1);
  EXPECT_EQ(eit->last_table_id, kTableEitPfActual);
  ASSERT_EQ(eit->events.size(), 1u);
  const EitEvent& event = eit->events[0];
  EXPECT_EQ(event.event_id, 0x7531);
  EXPECT_EQ(event.start_time, 0xE284'110000u);  // MJD 57988 (2017-08-23), 11:00:00 UTC
  EXPECT_EQ(event.duration, 0x020000u);         // two hours
  EXPECT_EQ(event.running_status, 4);
  EXPECT_FALSE(event.free_ca_mode);
  ASSERT_EQ(event.descriptors.size(), 6u);
  const std::optional<ShortEventDescriptor> short_event = ShortEventDescriptor::Parse(event.descriptors[0]);
  ASSERT_TRUE(short_event.has_value());
  EXPECT_EQ(short_event->language, "fre");
  EXPECT_EQ(short_event->name, "LA NEWSROOM");
  EXPECT_EQ(short_event->text, "EN DIRECT.  TXT0.");
  EXPECT_EQ(event.descriptors[1].tag, kTagExtendedEvent);
  EXPECT_EQ(event.descriptors[2], Raw(kTagComponent, {0xF1, 0x01, 0x01, 'f', 'r', 'e'}));
  EXPECT_EQ(event.descriptors[3], Raw(kTagComponent, {0xF2, 0x01, 0x01, 'f', 'r', 'e'}));
  const std::optional<ContentDescriptor> content = ContentDescriptor::Parse(event.descriptors[4]);
  ASSERT_TRUE(content.has_value());
  // Two content items as sent (nibbles 9/1 and B/F), each with the user byte 0.
  EXPECT_EQ(content->items, (std::vector<std::pair<std::uint8_t, std::uint8_t>>{{0x91, 0x00}, {0xBF, 0x00}}));
  const std::optional<ParentalRatingDescriptor> rating = ParentalRatingDescriptor::Parse(event.descriptors[5]);
  ASSERT_TRUE(rating.has_value());
  EXPECT_EQ(rating->ratings, (std::vector<std::pair<LanguageCode, std::uint8_t>>{{"FRA", 0x10}}));
}

}  // namespace
}  // namespace zun::systems
