// Byte layouts of packs and headers, the mux rates and the start-up analysis.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "mux/multiplexer.h"
#include "mux/ps_packing.h"
#include "mux/stream_analysis.h"
#include "systems/program_stream.h"
#include "systems/time_stamp.h"

namespace zun::mux {
namespace {

TEST(PackingTest, Mpeg2PackHeaderCarriesClockRateAndStuffing) {
  Bytes pack;
  // SCR 27 MHz 0x1_2345_6789 x 300 + 123, mux rate 1,250,000 bytes/s, two stuffing bytes.
  const std::uint64_t base = 0x123456789ull;
  // The clock goes in as one 27 MHz count, so the header has to divide it by 300: the quotient is
  // the 33-bit base, the remainder 123 the extension. This base has bit 32 set, which a 32-bit
  // intermediate would lose.
  AppendMpeg2PackHeader(pack, base * 300 + 123, 1'250'000, 2);
  ASSERT_EQ(pack.size(), 16u);
  EXPECT_EQ(pack[3], 0xBA);
  // The rate is stored in units of 50 bytes/s, 22 bits followed by two marker bits: 1,250,000 / 50
  // = 25,000, and 25,000 x 4 + 3 = 0x0186A3. The next byte, 0xFA, is five one bits and the
  // stuffing count 2.
  EXPECT_EQ(pack[10], 0x01);
  EXPECT_EQ(pack[11], 0x86);
  EXPECT_EQ(pack[12], 0xA3);
  EXPECT_EQ(pack[13], 0xFA);
  EXPECT_EQ(pack[14], 0xFF);
  EXPECT_EQ(pack[15], 0xFF);
  // '01', the marker bits, the clock and its extension, read back by the systems library.
  const auto read = systems::PackHeader::Parse(pack);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->mpeg2);
  EXPECT_EQ(read->scr_base, base);
  EXPECT_EQ(read->scr_extension, 123u);
  EXPECT_EQ(read->Size(), pack.size());
}

TEST(PackingTest, SystemHeadersByMode) {
  // The length field counts what follows its own six bytes, so two stream entries give 0x0C (18
  // bytes in all) and one gives 0x09 (15 bytes). Bytes 9 and 10 hold the audio and video stream
  // counts, hence 0x04 or 0x00 and 0x21 or 0x20.
  struct Case {
    MuxMode mode;
    Bytes expected;
  };
  // Mux rate 1,250,000: rate bound 0x80 | 0, 0xC3, 0x51.
  const std::vector<Case> cases = {
      {MuxMode::kVideoAndAudio,
       {0, 0, 1, 0xBB, 0x00, 0x0C, 0x80, 0xC3, 0x51, 0x04, 0x21, 0x7F, 0xC0, 0xDF, 0xFF, 0xE0, 0xFF, 0xFF}},
      {MuxMode::kVideoOnly, {0, 0, 1, 0xBB, 0x00, 0x09, 0x80, 0xC3, 0x51, 0x00, 0x21, 0x7F, 0xE0, 0xFF, 0xFF}},
      {MuxMode::kAudioOnly, {0, 0, 1, 0xBB, 0x00, 0x09, 0x80, 0xC3, 0x51, 0x04, 0x20, 0x7F, 0xC0, 0xDF, 0xFF}},
  };
  for (const Case& c : cases) {
    Bytes header;
    AppendMpeg2SystemHeader(header, c.mode, 1'250'000);
    EXPECT_EQ(header, c.expected);
    // The size is computed separately from the writing, so both must change together when an entry
    // is added.
    EXPECT_EQ(header.size(), Mpeg2SystemHeaderSize(c.mode));
  }
  Bytes mpeg1;
  AppendMpeg1SystemHeader(mpeg1, 1'250'000);
  // Unlike the MPEG-2 header, the buffer bounds here are specific: 0xC0 0x20 is 32 units of 128
  // bytes, 0xE0 0x2E is 46 units of 1024.
  EXPECT_EQ(mpeg1,
            (Bytes{0, 0, 1, 0xBB, 0x00, 0x0C, 0x80, 0xC3, 0x51, 0x05, 0xE1, 0xFF, 0xC0, 0xC0, 0x20, 0xE0, 0xE0, 0x2E}));
}

TEST(PackingTest, TimestampFieldsRoundTrip) {
  // The values include both ends of the 33-bit range and one with bit 32 set. The bits are split
  // 3, 15 and 15, each group closed by a marker bit, which is why bytes 0, 2 and 4 must be odd.
  for (const std::uint64_t value : {0ull, 1ull, 0x1FFFFFFFFull, 0x123456789ull, 900000ull}) {
    Bytes field;
    AppendTimestamp(field, systems::kPrefixPtsWithDts, value);
    ASSERT_EQ(field.size(), 5u);
    EXPECT_EQ(field[0] >> 4, systems::kPrefixPtsWithDts);
    EXPECT_EQ(field[0] & 1, 1);
    EXPECT_EQ(field[2] & 1, 1);
    EXPECT_EQ(field[4] & 1, 1);
    EXPECT_EQ(systems::ReadTimeStamp(field.data()), value);
  }
}

TEST(PackingTest, Mpeg1PackHeader) {
  Bytes pack;
  AppendMpeg1PackHeader(pack, 200, 1'250'000);
  // The clock's low 15 bits and their marker are 200 x 2 + 1 = 0x0191; the last three bytes are
  // 25,000 between two marker bits.
  EXPECT_EQ(pack, (Bytes{0, 0, 1, 0xBA, 0x21, 0x00, 0x01, 0x01, 0x91, 0x80, 0xC3, 0x51}));
}

std::uint32_t UpTo50(std::uint32_t value) {
  // Rounds up to the unit of the rate field, so that the stored rate is not below the computed
  // one: 656,019 in the first check becomes 656,050.
  return (value + 49) / 50 * 50;
}

TEST(PackingTest, MuxRates) {
  // 625,000 = 153 x 4066 + 2902; 24,000 = 11 x 2018 + 1802 = 5 x 4066 + 3670.
  EXPECT_EQ(Mpeg2MuxRateBoth(625'000, 24'000), UpTo50(625'000 + 24'000 + 14 * (153 + 11) + 2'902 + 1'802 + 19));
  // With a single stream the partly filled packet counts too: 153 + 1 = 154 for video and 5 + 1 =
  // 6 for audio.
  EXPECT_EQ(Mpeg2MuxRateVideoOnly(625'000), UpTo50(625'000 + 33 * 154 + 2'902 + 15));
  EXPECT_EQ(Mpeg2MuxRateAudioOnly(24'000), UpTo50(24'000 + 33 * 6 + 3'670 + 15));
  // MPEG-1 with V a multiple of A (240,000 = 59 x 4066 + 106), and otherwise.
  EXPECT_EQ(Mpeg1MuxRate(240'000, 24'000, 0), 240'000u + 24'000 + 30 * (60 + 6) + 106 + 3'670 + 18);
  const VideoCycle cycle = Mpeg1VideoCycle(250'000, 24'000);
  EXPECT_EQ(cycle.per_audio, 10u);
  // The last packet takes what nine full ones leave: 34,000 x 4066 / 24,000 = 5,760. A cycle then
  // has 9 x 4066 + 5,760 = 42,354 video bytes to 4066 of audio, the ratio of the two rates.
  EXPECT_EQ(cycle.last_payload, (250'000u - 9 * 24'000) * 4066 / 24'000);
  const std::uint32_t t = 10 * 4066 + cycle.last_payload - 4066;
  EXPECT_EQ(Mpeg1MuxRate(250'000, 24'000, cycle.last_payload),
            4108u * 5 + 3'670 + 30 + (250'000 / t) * (cycle.last_payload + 30) + (250'000 % t) % 4066 +
                4108 * ((250'000 % t) / 4066 + (250'000 / t) * 9) + 50);
  // A stream slower than its audio still gets one video packet per cycle.
  EXPECT_EQ(Mpeg1VideoCycle(10'000, 24'000).per_audio, 1u);
  EXPECT_GT(Mpeg1MuxRate(10'000, 24'000, 0), 34'000u);
}

TEST(PackingTest, Mpeg2VideoCycle) {
  const VideoCycle cycle = Mpeg2VideoCycle(625'000, 24'000);
  EXPECT_EQ(cycle.per_audio, 13u);
  EXPECT_EQ(cycle.last_payload, 169u);
  const VideoCycle fast = Mpeg2VideoCycle(3'000'000, 24'000);
  EXPECT_EQ(fast.per_audio, 15u);
  EXPECT_EQ(fast.last_payload, 0u);
}

TEST(AnalysisTest, AudioFramePatternRuns) {
  // 128 kbit/s at 44.1 kHz: 417 + 42,300 / 44,100 bytes a frame, 47/49 reduced.
  const AudioFramePattern pattern(16'000, 44'100);
  std::map<std::uint32_t, int> sizes;
  for (std::uint64_t i = 0; i < 49; ++i) ++sizes[pattern.FrameSize(i)];
  // The 49 frames add up to 2 x 417 + 47 x 418 = 20,480 bytes, exactly 49 x 1152 samples at 16,000
  // bytes/s, so the pattern can repeat without drift.
  EXPECT_EQ(sizes, (std::map<std::uint32_t, int>{{417, 2}, {418, 47}}));
  for (std::uint64_t i = 0; i < 49; ++i) EXPECT_EQ(pattern.FrameSize(i), pattern.FrameSize(i + 49));
  const AudioFramePattern even(24'000, 48'000);
  EXPECT_EQ(even.FirstFrameSize(), 576u);
  EXPECT_EQ(even.FrameSize(1000), 576u);
}

// A picture header: start code, temporal reference 0, coding type.
void AppendPicture(Bytes& bytes, int type, std::size_t body) {
  // The coding type sits in bits 3 to 5 of the sixth byte, below the last two bits of the temporal
  // reference. The header is 8 bytes, so a body of 992 makes a picture of 1000.
  bytes.insert(bytes.end(), {0, 0, 1, 0, 0x00, static_cast<std::uint8_t>(type << 3), 0xFF, 0xF8});
  // The filler has no zero byte, so no start code can appear inside a body.
  bytes.insert(bytes.end(), body, 0x55);
}

// A sequence header (720x576, 25 Hz, bit_rate_value `rate`) and a sequence extension.
void AppendSequence(Bytes& bytes, std::uint32_t rate, std::uint32_t rate_extension = 0) {
  // The 18-bit rate is spread over 8, 8 and 2 bits before a marker bit: 12,500 becomes 0x0C, 0x35,
  // 0x20.
  bytes.insert(bytes.end(),
               {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33, static_cast<std::uint8_t>(rate >> 10),
                static_cast<std::uint8_t>(rate >> 2), static_cast<std::uint8_t>((rate << 6) | 0x20), 0x00});
  bytes.insert(bytes.end(), {0, 0, 1, 0xB5, 0x14, 0x8A, static_cast<std::uint8_t>(0x00 | (rate_extension >> 7)),
                             static_cast<std::uint8_t>((rate_extension << 1) | 1), 0x00, 0x00});
}

TEST(AnalysisTest, Mpeg2RateAndBPictures) {
  Bytes stream;
  AppendSequence(stream, 12'500);  // 12,500 x 50 = 625,000 bytes/s
  AppendPicture(stream, kPictureCodingTypeI, 100);
  AppendPicture(stream, kPictureCodingTypeB, 100);
  AppendPicture(stream, kPictureCodingTypeB, 100);
  AppendPicture(stream, kPictureCodingTypeP, 100);
  stream.insert(stream.end(), 64, 0x11);
  VideoAnalysis analysis;
  AnalyseMpeg2Video(stream, analysis);
  ASSERT_TRUE(analysis.Complete());
  EXPECT_EQ(analysis.frame_rate_milli, 25'000u);
  EXPECT_EQ(analysis.byte_rate, 625'000u);
  EXPECT_EQ(analysis.b_pictures, 2u);
  EXPECT_FALSE(analysis.two_anchors_first);
}

TEST(AnalysisTest, UntrustedRateIsMeasuredAndLeadingAnchorsNoted) {
  Bytes stream;
  AppendSequence(stream, 0x3FFFF, 0xFFF);  // the all-ones bit rate
  AppendPicture(stream, kPictureCodingTypeI, 992);
  AppendPicture(stream, kPictureCodingTypeP, 992);
  for (int i = 0; i < 30; ++i) {
    AppendPicture(stream, kPictureCodingTypeB, 992);
    AppendPicture(stream, kPictureCodingTypeP, 992);
  }
  VideoAnalysis analysis;
  AnalyseMpeg2Video(stream, analysis);
  ASSERT_TRUE(analysis.Complete());
  EXPECT_TRUE(analysis.two_anchors_first);
  // This is the length of a run between anchors, not a total: the stream holds 30 B pictures, each
  // alone between two P pictures.
  EXPECT_EQ(analysis.b_pictures, 1u);
  // 25 pictures of 1000 bytes after a 22-byte sequence: the 26th picture starts at 25,022.
  EXPECT_EQ(analysis.byte_rate, 25'022u * 25'000 / 25'000);
}

TEST(AnalysisTest, AudioFormatNeedsTwoHeaders) {
  Bytes audio(3 * 576, 0x00);
  // Layer II, 192 kbit/s, 48 kHz: FF FD A4 ..., frames of 576 bytes.
  for (std::size_t at : {std::size_t{10}, std::size_t{586}}) {
    audio[at] = 0xFF;
    audio[at + 1] = 0xFD;
    audio[at + 2] = 0xA4;
  }
  audio[3] = 0xFF;  // a lone false sync
  audio[4] = 0xF4;
  const auto format = FindAudioFormat(audio);
  ASSERT_TRUE(format.has_value());
  EXPECT_EQ(format->offset, 10u);
  EXPECT_EQ(format->byte_rate, 24'000u);
  EXPECT_EQ(format->sample_rate, 48'000u);
  EXPECT_EQ(format->header_byte, 0xFD);
  EXPECT_EQ(AudioFrameLength(&audio[10]), 576u);
  // 580 bytes end before the second header at 586, so the first one stays unconfirmed.
  EXPECT_FALSE(FindAudioFormat(ByteView(audio.data(), 580)).has_value());
}

}  // namespace
}  // namespace zun::mux

namespace zun::mux {
namespace {

class IdleHost final : public MuxHost {
 public:
  void DeliverPack(const Bytes&) override {}
  void DeliverEndOfStream() override {}
  void PostLevel(StreamKind, std::size_t, std::size_t) override {}
  void PostBlocked(StreamKind) override { ++blocked; }
  // Atomic because the input thread raises it while the test thread polls it.
  std::atomic<int> blocked{0};
};

TEST(EngineStopTest, AnInputWaitingForRoomReturnsWhenTheRunDrains) {
  IdleHost host;
  Multiplexer mux(host);
  mux.SetFormat(true);
  mux.SetMode(MuxMode::kAudioOnly);
  // Layer II 192 kbit/s, 48 kHz frames fill the audio ring; no worker empties it.
  Bytes frame(576, 0x55);
  frame[0] = 0xFF;
  frame[1] = 0xFD;
  frame[2] = 0xA4;
  // The sample only points into `frame`, which must outlive the input thread; the join below
  // ensures that.
  const MuxInput sample{frame.data(), frame.size(), true, 10'000'000, true};
  mux.ReceiveAudio(sample);
  mux.ReceiveAudio(sample);
  // Checked before the thread exists, since a failed assertion returns at once and destroying a
  // joinable thread ends the process.
  ASSERT_TRUE(mux.ReadyToStart());
  std::thread input([&] {
    // 2000 x 576 = 1,152,000 bytes. The ring must stay smaller than that, or no block is reported
    // and the polling loop below never ends.
    for (int i = 0; i < 2000; ++i) mux.ReceiveAudio(sample);  // more than the ring holds
  });
  while (host.blocked.load() == 0) std::this_thread::yield();
  // Called only after a block has been reported, so the release meets an input that has run out of
  // room; without it the join would wait forever.
  mux.ReleaseInputs();
  input.join();
  EXPECT_GT(host.blocked.load(), 0);
}

}  // namespace
}  // namespace zun::mux
