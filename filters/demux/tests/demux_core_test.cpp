// The transport path of the demultiplexer core: PES reassembly, continuity, the time-stamp
// state machine on an injected clock, the raw-audio and EPG paths, the video information and damaged PES headers.
#include <gtest/gtest.h>

#include <functional>

#include "recording_sink.h"
#include "systems/time_stamp.h"

namespace zun::demux {
namespace {

using namespace zun::testing;
using testing::Delivered;
using testing::Feed;
using testing::RecordingSink;

constexpr std::uint16_t kVideo = 0x100;
constexpr std::uint16_t kAudio = 0x101;
constexpr std::uint16_t kTeletext = 0x102;

// A video unit: a sequence header (width 721 so the width's low nibble is not zero) then
// `size` bytes of picture data tagged with `tag`.
Bytes VideoUnit(std::uint8_t tag, std::size_t size = 500) {
  Bytes es = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x12, 0x40, 0x33, 0xFF, 0xFF, 0xE0, 0x18};
  es.resize(es.size() + size, tag);
  return es;
}

// A picture without a sequence header before it: a decoder cannot start there.
Bytes PictureUnit(std::uint8_t tag, std::size_t size = 500) {
  Bytes es = {0x00, 0x00, 0x01, 0x00, 0x00, 0x10};
  es.resize(es.size() + size, tag);
  return es;
}

Bytes AudioUnit(std::uint8_t tag) {
  return Bytes(384, tag);
}

bool StartsWithSequenceHeader(const Bytes& data) {
  return data.size() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0xB3;
}

// Gives `core` a scanned list of one program (video, audio, teletext) and selects it.
void SelectTheProgram(DemuxCore& core) {
  core.SetAutoSelect(0);
  DemuxProgram program{};
  program.index = 1;
  program.videoPid = kVideo;
  program.audioPid = kAudio;
  program.teletextPid = kTeletext;
  core.SetProgramList(DemuxProgramList{1, &program, &program});
  ASSERT_EQ(core.SelectProgram(1), 1);
}

// A core on a sink whose clock stands at 0, with the one program selected.
struct SelectedCore {
  SelectedCore() {
    sink.now = 0;
    SelectTheProgram(core);
  }
  RecordingSink sink;
  DemuxCore core{sink};
};

// A core that has scanned one program (video, audio, teletext) and selected it.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override { SelectTheProgram(core_); }
  void Video(std::uint64_t pts, std::uint8_t tag, std::size_t size = 500) {
    writer_.WritePes(kVideo, PesPacket(kStreamIdVideo, VideoUnit(tag, size), {.pts = pts, .unbounded = size > 60000}));
  }
  void Picture(std::uint64_t pts, std::uint8_t tag, std::size_t size = 500) {
    writer_.WritePes(kVideo, PesPacket(kStreamIdVideo, PictureUnit(tag, size), {.pts = pts}));
  }
  // A group of pictures: a sequence header with the first, `count` pictures in all.
  void Group(std::uint64_t& pts, std::uint8_t& tag, int count, std::size_t first_size = 500) {
    Video(pts, tag++, first_size);
    pts += 3600;
    for (int i = 1; i < count; ++i, pts += 3600) Picture(pts, tag++);
  }
  void Audio(std::uint64_t pts, std::uint8_t tag) {
    writer_.WritePes(kAudio, PesPacket(kStreamIdAudio, AudioUnit(tag), {.pts = pts}));
  }
  void Push() { Feed(core_, writer_.Take(), 7 * kTsPacketSize); }

  RecordingSink sink_;
  DemuxCore core_{sink_};
  TsWriter writer_;
};

TEST_F(CoreTest, VideoResyncBuildsTheBaseAtTheTenthStampedUnit) {
  sink_.now = 5'000'000;
  for (int i = 0; i < 14; ++i) Video(90000 + 3600u * static_cast<unsigned>(i), static_cast<std::uint8_t>(i));
  Push();
  const auto video = sink_.Of(PinKind::kVideo);
  // Unit 0 is discarded after the selection, units 1..9 are held while the base is
  // rebuilt; unit 10 is the tenth stamped unit; the last unit waits for the next start.
  ASSERT_EQ(video.size(), 3u);
  EXPECT_EQ(video[0].data.back(), 10);
  const std::int64_t base = PtsToUnits(90000 + 3600 * 10) - 5'000'000 - 3'000'000;
  EXPECT_EQ(core_.TimeBase(), base);
  EXPECT_EQ(video[0].start, PtsToUnits(90000 + 3600 * 10) - base + 4'500'000);
  EXPECT_TRUE(video[0].discontinuity == false);  // resync is still set
}

TEST_F(CoreTest, AudioWithATimeStampEndsTheResync) {
  sink_.now = 1'000'000;
  Audio(180000, 1);
  Audio(182160, 2);
  Audio(184320, 3);
  Audio(186480, 4);
  Push();
  const auto audio = sink_.Of(PinKind::kAudio);
  // Unit 1 is discarded; unit 2 ends the resync and sets the base 100 ms ahead.
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(audio[0].data[0], 2);
  EXPECT_EQ(core_.TimeBase(), PtsToUnits(182160) - 1'000'000 - 1'000'000);
  EXPECT_EQ(audio[0].start, 1'000'000 + 1'000'000 + 4'500'000);
  EXPECT_TRUE(audio[0].discontinuity);
  EXPECT_FALSE(audio[1].discontinuity);
}

TEST_F(CoreTest, NegativeAudioTimesGoOutUnstampedThreeTimesThenRebase) {
  sink_.now = 0;
  for (int i = 0; i < 3; ++i) Audio(900000 + 2160u * static_cast<unsigned>(i), static_cast<std::uint8_t>(i));
  // Times jump back by 5 s: t goes negative.
  for (int i = 0; i < 6; ++i) Audio(450000 + 2160u * static_cast<unsigned>(i), static_cast<std::uint8_t>(10 + i));
  Push();
  const auto audio = sink_.Of(PinKind::kAudio);
  ASSERT_EQ(audio.size(), 7u);
  EXPECT_TRUE(audio[0].has_time);
  EXPECT_TRUE(audio[1].has_time);
  for (int i = 2; i < 5; ++i) EXPECT_FALSE(audio[static_cast<std::size_t>(i)].has_time) << i;
  EXPECT_TRUE(audio[5].has_time);  // the fourth rebuilds the base
  EXPECT_EQ(audio[5].start, 1'000'000 + 4'500'000);
}

TEST_F(CoreTest, AudioMoreThanADayAheadRebasesTheTime) {
  sink_.now = 0;
  Audio(90000, 1);
  Audio(92160, 2);
  const std::uint64_t day_later = 92160 + 90000ull * 86401;
  Audio(day_later, 3);
  Audio(day_later + 2160, 4);
  Push();
  const auto audio = sink_.Of(PinKind::kAudio);
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(audio[1].start, 1'000'000 + 4'500'000);
}

TEST_F(CoreTest, PtsWrapKeepsTimesIncreasing) {
  // Late in a long run (27 h of stream time) the wrap of the 90 kHz clock keeps the times
  // positive, so the wrap-around state carries them on.
  sink_.now = 27ll * 3600 * 10'000'000;
  const std::uint64_t near_end = systems::kTimeStampMask + 1 - 90000 * 2;
  std::uint64_t pts = near_end;
  for (int i = 0; i < 200; ++i) {
    Audio(pts & systems::kTimeStampMask, static_cast<std::uint8_t>(i));
    pts += 2160;
  }
  Push();
  const auto audio = sink_.Of(PinKind::kAudio);
  ASSERT_GT(audio.size(), 150u);
  for (std::size_t i = 1; i < audio.size(); ++i) {
    ASSERT_TRUE(audio[i].has_time) << i;
    EXPECT_GT(audio[i].start, audio[i - 1].start) << i;
    EXPECT_LT(audio[i].start - audio[i - 1].start, 300'000) << i;
  }
}

TEST_F(CoreTest, AContinuityBreakEndsTheUnitAndTheRestFollowsWithoutTheLostPacket) {
  sink_.now = 0;
  Audio(90000, 1);
  Audio(92160, 2);
  const std::size_t first_of_three = writer_.PacketCount();
  Audio(94320, 3);
  Audio(96480, 4);
  Audio(98640, 5);
  Audio(100800, 6);
  Bytes stream = writer_.Take();
  const Bytes unit4 = PesPacket(kStreamIdAudio, AudioUnit(4), {.pts = 96480});
  DuplicatePacket(stream, first_of_three);     // unit 3: a duplicate, ignored
  DropPacket(stream, first_of_three + 1 + 4);  // unit 4's second packet: a break
  DropPacket(stream, first_of_three + 6);      // unit 5's first packet, its start
  Feed(core_, stream, kTsPacketSize);
  const auto audio = sink_.Of(PinKind::kAudio);
  // Unit 4 leaves at the break with its time, its last packet after it without; unit 5
  // lost its start, so its later packets follow unit 4's as they are.
  ASSERT_EQ(audio.size(), 5u);
  EXPECT_EQ(audio[0].data, AudioUnit(2));
  EXPECT_EQ(audio[1].data, AudioUnit(3));
  const std::size_t head = kTsPacketSize - kTsHeaderSize - (unit4.size() - AudioUnit(4).size());
  EXPECT_EQ(audio[2].data, Bytes(head, 4));
  EXPECT_TRUE(audio[2].has_time);
  EXPECT_EQ(audio[3].data, Bytes(AudioUnit(4).size() - head - (kTsPacketSize - kTsHeaderSize), 4));
  EXPECT_FALSE(audio[3].has_time);
  EXPECT_FALSE(audio[4].has_time);
  EXPECT_EQ(audio[4].data.front(), 5);
}

TEST_F(CoreTest, ATeletextUnitEndsAtABreak) {
  Bytes data(600, 0x10);
  writer_.WritePes(kTeletext, PesPacket(kStreamIdPrivate1, data, {.pts = 1000}));
  const std::size_t second = writer_.PacketCount();
  writer_.WritePes(kTeletext, PesPacket(kStreamIdPrivate1, Bytes(600, 0x20), {.pts = 2000}));
  writer_.WritePes(kTeletext, PesPacket(kStreamIdPrivate1, Bytes(600, 0x30), {.pts = 3000}));
  Bytes stream = writer_.Take();
  DropPacket(stream, second + 1);
  Feed(core_, stream, kTsPacketSize);
  const auto teletext = sink_.Of(PinKind::kTeletext);
  ASSERT_EQ(teletext.size(), 2u);
  EXPECT_EQ(teletext[0].data, data);
  EXPECT_EQ(teletext[1].data, Bytes(kTsPacketSize - kTsHeaderSize - 14, 0x20));
}

TEST_F(CoreTest, LongVideoUnitLeavesInPiecesFirstStamped) {
  sink_.now = 0;
  core_.SetAutoSelect(0);
  Audio(90000, 1);
  Audio(92160, 2);
  Audio(94320, 3);  // its start delivers unit 2, which ends the resync
  Video(90000, 0);  // discarded
  Video(93600, 1, 100000);
  Video(97200, 2);
  Push();
  const auto video = sink_.Of(PinKind::kVideo);
  ASSERT_GE(video.size(), 2u);
  EXPECT_TRUE(video[0].has_time);
  EXPECT_GT(video[0].data.size(), 65000u);
  EXPECT_LE(video[0].data.size(), 65536u);
  EXPECT_FALSE(video[1].has_time);
  Bytes joined;
  for (const Delivered& d : video) joined.insert(joined.end(), d.data.begin(), d.data.end());
  EXPECT_EQ(joined, VideoUnit(1, 100000));
  ASSERT_NE(core_.GetVideoInfo(), nullptr);
  EXPECT_EQ(core_.GetVideoInfo()->width, 721);
  EXPECT_EQ(core_.GetVideoInfo()->height, 576);
  EXPECT_EQ(core_.GetVideoInfo()->aspectRatio, 3);
}

// Video after a selection starts where a decoder can: at a sequence header, whichever
// unit the selection discards and however long the time base is rebuilt.
TEST_F(CoreTest, VideoAfterASelectionStartsAtASequenceHeader) {
  struct Case {
    const char* name;
    std::function<void()> write;
    std::uint8_t first_tag;  // the unit the delivered video starts with
  };
  const Case cases[] = {
      {"the discarded unit carries the only sequence header of its group",
       [this] {
         Audio(90000, 1);
         Audio(92160, 2);
         Audio(94320, 3);  // its start delivers unit 2, which ends the resync
         std::uint64_t pts = 90000;
         std::uint8_t tag = 0;
         Group(pts, tag, 4);
         Group(pts, tag, 4);
         Group(pts, tag, 2);
       },
       4},
      {"the resynchronisation holds units back after a sequence header",
       [this] {
         std::uint64_t pts = 90000;
         std::uint8_t tag = 0;
         Group(pts, tag, 12);  // unit 0 discarded, 1..9 held, 10 and 11 without a header
         Group(pts, tag, 12);
       },
       12},
      {"the discarded unit is longer than the buffer",
       [this] {
         Audio(90000, 1);
         Audio(92160, 2);
         Audio(94320, 3);
         std::uint64_t pts = 90000;
         std::uint8_t tag = 0;
         Group(pts, tag, 3, 100000);
         Group(pts, tag, 3);
         Group(pts, tag, 1);
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectedCore selected;
    if (HasFatalFailure()) return;
    writer_ = TsWriter{};
    c.write();
    Feed(selected.core, writer_.Take(), 7 * kTsPacketSize);
    const auto video = selected.sink.Of(PinKind::kVideo);
    ASSERT_FALSE(video.empty());
    EXPECT_TRUE(StartsWithSequenceHeader(video[0].data));
    EXPECT_EQ(video[0].data.back(), c.first_tag);
    // Nothing of an earlier unit slips out before or after it.
    for (const Delivered& d : video) EXPECT_GE(d.data.back(), c.first_tag);
  }
}

// A unit discarded or held back in the middle of the stream (after a discontinuous input
// sample) closes the gate again: video resumes at the next sequence header, not at the
// next picture.
TEST_F(CoreTest, ADiscardedOrHeldBackUnitClosesTheSequenceGate) {
  sink_.now = 0;
  Audio(90000, 1);
  Audio(92160, 2);
  Audio(94320, 3);
  std::uint64_t pts = 90000;
  std::uint8_t tag = 0;
  Group(pts, tag, 6);
  Group(pts, tag, 6);  // 6..10 go out, 11 waits for the next unit start
  Push();
  Group(pts, tag, 6);  // 11 discarded, 12..16 held back, 17 without a header
  Audio(pts - 3600, 4);
  Audio(pts - 3600 + 2160, 5);  // its start delivers unit 4, which ends the resync
  Audio(pts - 3600 + 4320, 6);
  Group(pts, tag, 3);
  Group(pts, tag, 1);
  const Bytes rest = writer_.Take();
  core_.ProcessSample(std::span(rest).first(kTsPacketSize), true);
  Feed(core_, Bytes(rest.begin() + kTsPacketSize, rest.end()), 7 * kTsPacketSize);
  std::vector<int> tags;
  for (const Delivered& d : sink_.Of(PinKind::kVideo)) tags.push_back(d.data.back());
  const std::vector<int> expected = {6, 7, 8, 9, 10, 18, 19, 20};
  EXPECT_EQ(tags, expected);
}

TEST_F(CoreTest, TheEndOfTheStreamDeliversTheLastUnitOfEachPid) {
  sink_.now = 0;
  Audio(90000, 1);
  Audio(92160, 2);
  Audio(94320, 3);
  Video(90000, 0);
  Video(93600, 1);
  Video(97200, 2, 70000);  // longer than the buffer: its last piece waits for the end too
  const Bytes text(200, 0x10);
  writer_.WritePes(kTeletext, PesPacket(kStreamIdPrivate1, text, {.pts = 1000}));
  Push();
  EXPECT_EQ(sink_.Concat(PinKind::kAudio), AudioUnit(2));
  EXPECT_TRUE(sink_.Of(PinKind::kTeletext).empty());
  core_.EndOfStream();
  Bytes audio = AudioUnit(2);
  const Bytes last_audio = AudioUnit(3);
  audio.insert(audio.end(), last_audio.begin(), last_audio.end());
  EXPECT_EQ(sink_.Concat(PinKind::kAudio), audio);
  Bytes video = VideoUnit(1);
  const Bytes last_video = VideoUnit(2, 70000);
  video.insert(video.end(), last_video.begin(), last_video.end());
  EXPECT_EQ(sink_.Concat(PinKind::kVideo), video);
  EXPECT_EQ(sink_.Concat(PinKind::kTeletext), text);
}

TEST_F(CoreTest, TeletextUnitsLeaveWholeAndEpgOnlyWithASelection) {
  Bytes data(200, 0x10);
  data[0] = 0x10;  // data_identifier
  writer_.WritePes(kTeletext, PesPacket(kStreamIdPrivate1, data, {.pts = 1000, .header_stuffing = 31}));
  writer_.WritePes(kTeletext, PesPacket(kStreamIdPrivate1, data, {.pts = 2000, .header_stuffing = 31}));
  writer_.WriteSection(kPidEit, EitSection({.service_id = 1}));
  Push();
  EXPECT_EQ(sink_.Of(PinKind::kTeletext).size(), 1u);
  EXPECT_EQ(sink_.Concat(PinKind::kTeletext), data);
  ASSERT_EQ(sink_.Of(PinKind::kEpg).size(), 1u);
  EXPECT_EQ(sink_.Of(PinKind::kEpg)[0].data.size(), kTsPacketSize);

  RecordingSink idle_sink;
  DemuxCore idle(idle_sink);
  idle.SetAutoSelect(0);
  idle.SetProgramList(DemuxProgramList{0, nullptr, nullptr});
  TsWriter eit;
  eit.WriteSection(kPidEit, EitSection({.service_id = 1}));
  Feed(idle, eit.bytes(), kTsPacketSize);
  EXPECT_TRUE(idle_sink.samples.empty());
}

// Damaged PES headers on the transport path: one that is no MPEG-2 header, or whose PTS field
// is none, leaves as the raw unit without a time; a PTS with a wrong prefix or a cleared
// marker counts as 0 (here before the time base, so the payload leaves unstamped); the
// forbidden flags carry no time; a header longer than its own lengths allow drops the unit.
TEST(CoreDamagedHeaders, LeaveRawAsPayloadOrNotAtAll) {
  enum class Outcome { kStampedPayload, kRawUnit, kUnstampedPayload, kDropped };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    Outcome outcome;
  };
  const Case cases[] = {
      {"undamaged", [](Bytes&) {}, Outcome::kStampedPayload},
      {"no '10' before the flags", [](Bytes& p) { p[6] = 0x40; }, Outcome::kRawUnit},
      {"a PTS field with the DTS prefix", [](Bytes& p) { p[9] = static_cast<std::uint8_t>((p[9] & 0x0F) | 0x10); },
       Outcome::kRawUnit},
      {"a PTS field with the other PTS prefix",
       [](Bytes& p) { p[9] = static_cast<std::uint8_t>((p[9] & 0x0F) | 0x30); }, Outcome::kUnstampedPayload},
      {"a PTS marker bit cleared", [](Bytes& p) { p[13] &= 0xFE; }, Outcome::kUnstampedPayload},
      {"the forbidden flags 01", [](Bytes& p) { p[7] = 0x40; }, Outcome::kUnstampedPayload},
      {"header data too short for a PTS", [](Bytes& p) { p[8] = 3; }, Outcome::kDropped},
      {"a packet length shorter than the header",
       [](Bytes& p) {
         p[4] = 0;
         p[5] = 4;
       },
       Outcome::kDropped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectedCore selected;
    if (HasFatalFailure()) return;
    TsWriter writer;
    writer.WritePes(kAudio, PesPacket(kStreamIdAudio, AudioUnit(0), {.pts = 87840}));  // the first is let go
    writer.WritePes(kAudio, PesPacket(kStreamIdAudio, AudioUnit(1), {.pts = 90000}));
    Bytes damaged = PesPacket(kStreamIdAudio, AudioUnit(2), {.pts = 92160});
    c.damage(damaged);
    writer.WritePes(kAudio, damaged);
    writer.WritePes(kAudio, PesPacket(kStreamIdAudio, AudioUnit(3), {.pts = 94320}));  // ends the damaged unit
    Feed(selected.core, writer.Take(), kTsPacketSize);
    const auto audio = selected.sink.Of(PinKind::kAudio);
    ASSERT_EQ(audio.size(), c.outcome == Outcome::kDropped ? 1u : 2u);
    EXPECT_EQ(audio[0].data, AudioUnit(1));
    if (c.outcome == Outcome::kDropped) continue;
    EXPECT_EQ(audio[1].data, c.outcome == Outcome::kRawUnit ? damaged : AudioUnit(2));
    EXPECT_EQ(audio[1].has_time, c.outcome == Outcome::kStampedPayload);
  }
}

TEST_F(CoreTest, RawAudioDeliversPacketPayloadsAndNothingForAdaptationOnlyPackets) {
  core_.SetAudioPayload(false);
  const Bytes payload(100, 0x42);
  writer_.WritePacket(kAudio, payload, {.payload_unit_start = true});
  writer_.WritePacket(kAudio, {}, {.adaptation = AdaptationField{.pcr_base = 1}});
  writer_.WritePacket(kAudio, Bytes(183, 0x43));  // a one-byte adaptation field
  writer_.WritePacket(kAudio, Bytes(3, 0x44));    // an adaptation field of 180 bytes, the longest taken
  writer_.WritePacket(kAudio, Bytes(2, 0x45));    // 181 bytes: the packet is ignored
  Push();
  const auto audio = sink_.Of(PinKind::kAudio);
  ASSERT_EQ(audio.size(), 3u);
  EXPECT_EQ(audio[0].data, payload);
  EXPECT_EQ(audio[1].data, Bytes(183, 0x43));
  EXPECT_EQ(audio[2].data, Bytes(3, 0x44));
}

TEST_F(CoreTest, AdaptationFieldOfLengthZeroLeaves183Bytes) {
  sink_.now = 0;
  Audio(90000, 1);
  Audio(92160, 2);
  // A unit whose second packet has a one-byte adaptation field.
  const Bytes unit = PesPacket(kStreamIdAudio, AudioUnit(3), {.pts = 94320});
  writer_.WritePacket(kAudio, std::span(unit).first(184), {.payload_unit_start = true});
  writer_.WritePacket(kAudio, std::span(unit).subspan(184, 183), {});
  writer_.WritePacket(kAudio, std::span(unit).subspan(367), {});
  Audio(96480, 4);
  Bytes stream = writer_.Take();
  Feed(core_, stream, kTsPacketSize);
  ASSERT_GE(sink_.Of(PinKind::kAudio).size(), 2u);
  EXPECT_EQ(sink_.Of(PinKind::kAudio)[1].data, AudioUnit(3));
}

}  // namespace
}  // namespace zun::demux
