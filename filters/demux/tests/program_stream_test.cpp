// The program-stream path on hand-made MPEG-2 packs, and the guide collector on EIT
// schedule sections from the transport-stream writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "recording_sink.h"

namespace zun::demux {
namespace {

using namespace zun::testing;
using testing::RecordingSink;

// An MPEG-2 pack header (ISO/IEC 13818-1 Table 2-33) with SCR 0 and no stuffing.
Bytes PackHeader() {
  return {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
}

// Nothing in a pack marks its end. The core holds a pack until the next header arrives, so a test
// that needs its last pack must append a bare PackHeader.
Bytes Pack(std::initializer_list<Bytes> packets) {
  Bytes pack = PackHeader();
  for (const Bytes& packet : packets) pack.insert(pack.end(), packet.begin(), packet.end());
  return pack;
}

// The payload is one byte value repeated, so a test can tell from data[0] which packet an output
// sample came from.
Bytes VideoPes(std::uint64_t pts, std::uint8_t tag) {
  return PesPacket(kStreamIdVideo, Bytes(300, tag), {.pts = pts});
}
Bytes AudioPes(std::uint64_t pts, std::uint8_t tag) {
  return PesPacket(kStreamIdAudio, Bytes(200, tag), {.pts = pts});
}

class ProgramStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock stands still at 20,000,000 units of 100 ns, or 2 s, which makes the expected start
    // times exact.
    sink_.now = 20'000'000;
    core_.SetInputMode(kInputMpeg2Program);
    core_.SelectionReset();  // as the filter's pause does
  }
  // The default chunk is not matched to the pack size, so cuts fall at changing places inside
  // headers and payloads.
  void Play(const Bytes& stream, std::size_t chunk = 777) { testing::Feed(core_, stream, chunk); }

  // The sink is declared before the core that delivers into it, so it is built first and destroyed
  // last.
  RecordingSink sink_;
  DemuxCore core_{sink_};
};

TEST_F(ProgramStreamTest, VideoTimesFollowTheAudioBaseAndTheRegistryOffset) {
  core_.SetVideoPtsOffsetMs(600);
  Bytes stream = {0x12, 0x34, 0x56};  // the first sample starts mid-pack
  for (int i = 0; i < 4; ++i) {
    // At 90 kHz the audio advances 2160 ticks (24 ms) a pack and the video 3600 (40 ms), with the
    // first picture 40 ms after the first audio.
    const Bytes pack = Pack({AudioPes(90000 + 2160u * static_cast<unsigned>(i), static_cast<std::uint8_t>(i)),
                             VideoPes(93600 + 3600u * static_cast<unsigned>(i), static_cast<std::uint8_t>(i))});
    stream.insert(stream.end(), pack.begin(), pack.end());
  }
  Play(stream);
  const auto audio = sink_.Of(PinKind::kAudio);
  const auto video = sink_.Of(PinKind::kVideo);
  // The last pack stays gathered until the next one starts.
  ASSERT_EQ(audio.size(), 3u);
  ASSERT_EQ(video.size(), 3u);
  // The base maps the first audio time onto the clock: 90000 ticks are 10,000,000 units, so it is
  // 10,000,000 here. Audio then starts at 27,000,000 with the fixed 700 ms added. Video starts at
  // 10,400,000 + 10,000,000 + 7,000,000 + 6,000,000 = 33,400,000, as the 600 ms offset applies to
  // video alone.
  const std::int64_t base = 20'000'000 - PtsToUnits(90000);
  EXPECT_EQ(audio[0].start, PtsToUnits(90000) + base + 7'000'000);
  EXPECT_EQ(video[0].start, PtsToUnits(93600) + base + 7'000'000 + 6'000'000);
  EXPECT_EQ(video[0].data, Bytes(300, 0));
  EXPECT_TRUE(audio[0].discontinuity);
  EXPECT_FALSE(audio[1].discontinuity);
}

TEST_F(ProgramStreamTest, AnAudioJumpResetsTheBaseAndDropsTheRestOfThePack) {
  Bytes stream;
  const std::uint64_t jump = 92160 + 63000;  // 700 ms after the second pack
  const std::uint64_t times[] = {90000, 92160, jump, jump + 2160, jump + 4320, jump + 6480};
  std::size_t pack_bytes = 0;
  for (int i = 0; i < 6; ++i) {
    const Bytes pack =
        Pack({AudioPes(times[i], static_cast<std::uint8_t>(i)), VideoPes(times[i], static_cast<std::uint8_t>(i))});
    // Payload sizes are fixed, so all six packs have the same length and the last one measured
    // serves as the chunk size for the whole stream.
    pack_bytes = pack.size();
    stream.insert(stream.end(), pack.begin(), pack.end());
  }
  // The extra header completes pack 5, which would otherwise stay gathered and be absent from the
  // counts.
  const Bytes closing = PackHeader();
  stream.insert(stream.end(), closing.begin(), closing.end());
  // One pack per sample: pack 2 is read when pack 3 arrives, aborts, and pack 3's sample
  // goes with it; pack 4 starts afresh.
  Play(stream, pack_bytes);
  const auto audio = sink_.Of(PinKind::kAudio);
  const auto video = sink_.Of(PinKind::kVideo);
  // Of packs 0 to 5, numbers 2 and 3 are lost, so the third sample on each pin carries tag 4.
  ASSERT_EQ(audio.size(), 4u);
  EXPECT_EQ(audio[2].data[0], 4);
  // The base is taken anew from pack 4, so its own time cancels out and it starts at the clock
  // plus 700 ms, just like the first sample of a stream.
  EXPECT_EQ(audio[2].start, 20'000'000 + 7'000'000);
  EXPECT_TRUE(audio[2].discontinuity);
  ASSERT_EQ(video.size(), 4u);
  EXPECT_EQ(video[2].data[0], 4);
}

TEST_F(ProgramStreamTest, RawAudioLeavesAsWholePesPacketsWithoutTimes) {
  core_.SetAudioPayload(false);
  const Bytes first = AudioPes(90000, 1);
  Bytes stream = Pack({first});
  const Bytes second = Pack({AudioPes(92160, 2)});
  stream.insert(stream.end(), second.begin(), second.end());
  const Bytes closing = PackHeader();
  stream.insert(stream.end(), closing.begin(), closing.end());
  Play(stream);
  const auto audio = sink_.Of(PinKind::kAudio);
  ASSERT_EQ(audio.size(), 2u);
  // With payload mode off the PES header stays in front of the data, so the sample equals the
  // packet as built and its time is left inside that header.
  EXPECT_EQ(audio[0].data, first);
  EXPECT_FALSE(audio[0].has_time);
}

// ---------------------------------------------------------------------------------------

Bytes ScheduleStream(std::uint16_t service, std::uint8_t sections) {
  TsWriter writer;
  // A section of table 0x51 before the service's first 0x50 section is ignored.
  writer.WriteSection(kPidEit, EitSection({.table_id = 0x51, .service_id = service, .last_table_id = 0x51}));
  for (std::uint8_t n = 0; n < sections; ++n) {
    Eit eit{.table_id = 0x50,
            .service_id = service,
            .section_number = n,
            .last_section_number = static_cast<std::uint8_t>(sections - 1),
            .last_table_id = 0x50};
    // The event id is 100 plus the section number, which lets the tests recognise the section an
    // event came from.
    eit.events.push_back({.event_id = static_cast<std::uint16_t>(100 + n),
                          .start_time = MjdUtc(2024, 3, 1, 20, 15, 0),
                          .duration = BcdDuration(1, 30, 0),
                          .running_status = 4,
                          .descriptors = {ShortEventDescriptor("eng", "News " + std::to_string(n), "Today"),
                                          ContentDescriptor({{0x21, 0}}), ParentalRatingDescriptor({{"GBR", 5}})}});
    writer.WriteSection(kPidEit, EitSection(eit));
    if (n == 0) writer.WriteSection(kPidEit, EitSection(eit));  // a repeat is ignored
  }
  return writer.Take();
}

TEST(GuideCollectorTest, CollectsTheScheduleOfEveryServiceWithPresentFollowing) {
  RecordingSink sink;
  DemuxCore core(sink);
  core.SetAutoSelect(0);
  DemuxProgram programs[2] = {};
  programs[0].index = 1;
  programs[0].serviceId = 10;
  // Only the first program is flagged. Service 20 is listed and has a schedule section in the
  // stream, yet one service is all the guide holds.
  programs[0].eitPresentFollowing = 1;
  std::strcpy(programs[0].name, "Ten");
  programs[0].next = &programs[1];
  programs[1].index = 2;
  programs[1].serviceId = 20;
  core.SetProgramList(DemuxProgramList{2, &programs[0], &programs[1]});
  // A request returns 0 when it is accepted and 1 while an earlier one is still waiting to be
  // taken up.
  EXPECT_EQ(core.StartEitCollection(), 0);
  EXPECT_EQ(core.StartEitCollection(), 1);
  Bytes stream = ScheduleStream(10, 3);
  const Bytes tail = ScheduleStream(20, 1);  // any later schedule section ends the walk
  stream.insert(stream.end(), tail.begin(), tail.end());
  testing::Feed(core, stream, 4 * kTsPacketSize);
  EXPECT_EQ(core.StartEitCollection(), 0);  // the flag was taken by the collection
  // The request just made has not wiped the finished guide: it still counts as collected and its
  // tables can be read.
  EXPECT_NE(core.IsEitCollected(), 0);
  const auto& services = core.Guide().Services();
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].name, "Ten");
  int events = 0;
  // Slots may be empty and are passed over. The remaining events come in section order, so the
  // first counted has id 100 and the third 102.
  for (const auto& slot : services[0].tables[0]) {
    if (!slot || !slot->event) continue;
    ++events;
    EXPECT_EQ(slot->event->event_id, 100 + events - 1);
    // The duration stays in BCD, so 1:30:00 reads as the hex digits 013000.
    EXPECT_EQ(slot->event->duration_bcd, 0x013000);
    ASSERT_TRUE(slot->event->short_event);
    EXPECT_EQ(slot->event->short_event->name, "News " + std::to_string(events - 1));
    ASSERT_TRUE(slot->event->content);
    // The content byte 0x21 is split into nibbles, and level1 is the upper one.
    EXPECT_EQ(slot->event->content->level1, 2);
    ASSERT_TRUE(slot->event->parental_rating);
    EXPECT_EQ(slot->event->parental_rating->rating, 5);
  }
  EXPECT_EQ(events, 3);
  EXPECT_EQ(core.FreeEitTables(), 1);
}

// Sections packed one after the other, as a busy multiplex sends them: a section may start
// after another in the same packet, with only its first bytes at the end of the packet.
TEST(GuideCollectorTest, KeepsSectionsThatStartAfterAnotherInAPacket) {
  constexpr std::uint8_t kSections = 6;
  // Each step moves the section boundaries within the packets. The texts are 0, 7, 14, 21, 28 and
  // 35 bytes long in the first round and 3, 10, 17, 24, 31 and 38 in the second, so section starts
  // land at many different offsets.
  for (std::size_t text = 0; text < 60; text += 3) {
    SCOPED_TRACE("text of " + std::to_string(text) + " bytes");
    std::vector<Bytes> sections;
    for (std::uint8_t n = 0; n < kSections; ++n) {
      Eit eit{.table_id = 0x50,
              .service_id = 10,
              .section_number = n,
              .last_section_number = kSections - 1,
              .last_table_id = 0x50};
      eit.events.push_back({.event_id = static_cast<std::uint16_t>(100 + n),
                            .descriptors = {ShortEventDescriptor("eng", "N", std::string(text + n * 7, 't'))}});
      sections.push_back(EitSection(eit));
    }
    TsWriter writer;
    writer.WriteSectionsPacked(kPidEit, sections);
    writer.WriteSection(kPidEit, EitSection({.table_id = 0x50, .service_id = 20}));  // ends the walk
    RecordingSink sink;
    DemuxCore core(sink);
    core.SetAutoSelect(0);
    DemuxProgram program{};
    program.index = 1;
    program.serviceId = 10;
    program.eitPresentFollowing = 1;
    // In a list of one, head and tail are the same entry.
    core.SetProgramList(DemuxProgramList{1, &program, &program});
    core.StartEitCollection();
    // Feeding one packet at a time means that a section crossing a packet border is also split
    // between two calls.
    testing::Feed(core, writer.Take(), kTsPacketSize);
    ASSERT_NE(core.IsEitCollected(), 0);
    std::vector<int> events;
    for (const auto& slot : core.Guide().Services()[0].tables[0]) {
      if (slot && slot->event) events.push_back(slot->event->event_id);
    }
    EXPECT_EQ(events, (std::vector<int>{100, 101, 102, 103, 104, 105}));
  }
}

// A section whose CRC does not match its bytes is damaged: it is not kept, and a later copy
// of it fills its place.
TEST(GuideCollectorTest, ASectionWithAWrongCrcIsDroppedAndALaterCopyTaken) {
  std::vector<Bytes> sections;
  for (std::uint8_t n = 0; n < 3; ++n) {
    Eit eit{.table_id = 0x50, .service_id = 10, .section_number = n, .last_section_number = 2, .last_table_id = 0x50};
    eit.events.push_back({.event_id = static_cast<std::uint16_t>(100 + n),
                          .descriptors = {ShortEventDescriptor("eng", "News " + std::to_string(n), "Today")}});
    sections.push_back(EitSection(eit));
  }
  // The copy is changed after its CRC was computed, so it goes out as "Xews 1" under the CRC of
  // "News 1".
  Bytes damaged = sections[1];
  const std::string name = "News 1";
  const auto at = std::search(damaged.begin(), damaged.end(), name.begin(), name.end());
  // Without a match the write below would go through the end iterator, so the test stops here.
  ASSERT_NE(at, damaged.end());
  *at = 'X';
  TsWriter writer;
  // The damaged copy goes first. Were it kept, the good section 1 would count as a repeat and be
  // ignored, and the names would show "Xews 1".
  for (const Bytes& section : {damaged, sections[0], sections[1], sections[2]}) writer.WriteSection(kPidEit, section);
  writer.WriteSection(kPidEit, EitSection({.table_id = 0x50, .service_id = 20}));  // ends the walk
  RecordingSink sink;
  DemuxCore core(sink);
  core.SetAutoSelect(0);
  DemuxProgram program{};
  program.index = 1;
  program.serviceId = 10;
  program.eitPresentFollowing = 1;
  core.SetProgramList(DemuxProgramList{1, &program, &program});
  core.StartEitCollection();
  testing::Feed(core, writer.Take(), kTsPacketSize);
  ASSERT_NE(core.IsEitCollected(), 0);
  std::vector<std::string> names;
  for (const auto& slot : core.Guide().Services()[0].tables[0]) {
    if (slot && slot->event && slot->event->short_event) names.push_back(slot->event->short_event->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"News 0", "News 1", "News 2"}));
}

TEST(GuideCollectorTest, AListWithoutPresentFollowingNeverStarts) {
  RecordingSink sink;
  DemuxCore core(sink);
  core.SetAutoSelect(0);
  DemuxProgram program{};
  program.index = 1;
  program.serviceId = 10;
  // The program matches the service in the stream and lacks only the present/following flag, so
  // the flag alone accounts for the outcome.
  core.SetProgramList(DemuxProgramList{1, &program, &program});
  core.StartEitCollection();
  testing::Feed(core, ScheduleStream(10, 1), kTsPacketSize);
  // The 1 shows that the first request is still pending: the whole schedule went by and no
  // collection took it.
  EXPECT_EQ(core.StartEitCollection(), 1);
  EXPECT_EQ(core.IsEitCollected(), 0);
}

}  // namespace
}  // namespace zun::demux
