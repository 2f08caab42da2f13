// The flash-and-beep captures as a player reads them: each program's beeps, decoded by the
// suite's own Layer II decoder, start at the stamps of its flashes; and a cut's sound starts
// and ends earlier than its pictures by the span its program's multiplexing gives.
#include "mkcaptures/flash_captures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "audiodec/elementary_stream.h"
#include "decode_support.h"
#include "systems/pes_header.h"
#include "systems/ts_packet.h"

namespace zun::mkcaptures {
namespace {

constexpr std::size_t kPacket = 188;

// A PID's PES packets in a stream: each one's PTS and its payload (those after the first
// start in the stream).
struct Unit {
  std::uint64_t pts = 0;
  Bytes payload;
};

std::vector<Unit> UnitsOf(const Bytes& stream, std::size_t first, int pid) {
  std::vector<Unit> units;
  Bytes held;
  auto finish = [&] {
    if (held.empty()) return;
    const auto header = systems::ParsePesHeader(held);
    if (header && header->pts)
      units.push_back({*header->pts, Bytes(held.begin() + header->payload_offset, held.end())});
    held.clear();
  };
  for (std::size_t at = first; at + kPacket <= stream.size(); at += kPacket) {
    const systems::TsHeader header = systems::ParseTsHeader(stream.data() + at);
    if (header.pid != pid) continue;
    if (header.payload_unit_start)
      finish();
    else if (held.empty())
      continue;
    const auto payload = systems::TsPayload(stream.data() + at, header);
    held.insert(held.end(), payload.begin(), payload.end());
  }
  finish();
  return units;
}

TEST(FlashCaptures, EachBeepStartsAtTheStampOfItsFlash) {
  std::string error;
  const auto multiplex = MakeFlashMultiplex(12, &error);
  ASSERT_TRUE(multiplex) << error;
  for (std::size_t i = 0; i < kFlashPrograms.size(); ++i) {
    SCOPED_TRACE(kFlashPrograms[i].name);
    const std::vector<Unit> sound = UnitsOf(*multiplex, 0, FlashPidsOf(i).audio);
    ASSERT_GT(sound.size(), 100u);
    Bytes frames;
    for (const Unit& unit : sound) frames.insert(frames.end(), unit.payload.begin(), unit.payload.end());
    audiodec::ElementaryStreamDecoder decoder(frames);
    audiodec::DecodedFrame frame;
    std::vector<std::int16_t> left;
    while (decoder.Next(frame)) {
      for (std::size_t n = 0; n < frame.samples.size(); n += static_cast<std::size_t>(frame.channels))
        left.push_back(frame.samples[n]);
    }
    // Each onset after silence, as a stamp in 90 kHz units.
    std::vector<double> onsets;
    std::size_t quiet = kSoundRate;
    for (std::size_t n = 0; n < left.size(); ++n) {
      if (std::abs(left[n]) < 3000) {
        ++quiet;
        continue;
      }
      if (quiet > kSoundRate / 10) onsets.push_back(static_cast<double>(sound.front().pts) + n * 90000.0 / kSoundRate);
      quiet = 0;
    }
    ASSERT_GE(onsets.size(), 4u);
    for (std::size_t s = 0; s < onsets.size(); ++s) {
      const double flash = static_cast<double>(kFlashPrograms[i].first_stamp_90khz) + 90000.0 * static_cast<double>(s);
      EXPECT_NEAR(onsets[s], flash, 90) << "beep " << s << " against its flash, in 90 kHz units";
    }
  }
}

// Each program's pictures go out one after the other, each whole before the next begins:
// its units read back are the coded pictures, and a decoder shows the first picture of each
// second as a flash of that second's grey and the others as the program's mark.
TEST(FlashCaptures, EachSecondStartsWithAFlashADecoderShows) {
  std::string error;
  // The last program's first second begins 6.2 s in.
  const auto multiplex = MakeFlashMultiplex(10, &error);
  ASSERT_TRUE(multiplex) << error;
  for (std::size_t i = 0; i < kFlashPrograms.size(); ++i) {
    SCOPED_TRACE(kFlashPrograms[i].name);
    Bytes video;
    for (const Unit& unit : UnitsOf(*multiplex, 0, FlashPidsOf(i).video)) {
      video.insert(video.end(), unit.payload.begin(), unit.payload.end());
    }
    const videodec::testing::DecodeRun run = videodec::testing::DecodeStream(video);
    EXPECT_EQ(run.stream_errors, 0);
    ASSERT_GE(run.frames.size(), static_cast<std::size_t>(2 * kPicturesPerSecond));
    for (std::size_t n = 0; n < run.frames.size(); ++n) {
      const std::vector<std::uint8_t>& planar = run.frames[n].planar;
      const std::size_t luma = static_cast<std::size_t>(kWidth * kHeight);
      double sum = 0;
      for (std::size_t k = 0; k < luma; ++k) sum += planar[k];
      const double mean = sum / static_cast<double>(luma);
      const std::size_t second = n / kPicturesPerSecond;
      if (n % kPicturesPerSecond == 0) {
        EXPECT_NEAR(mean, kFlashLevels[second % kCycleSeconds], 2) << "picture " << n;
      } else {
        EXPECT_LT(mean, 100) << "picture " << n;
      }
    }
  }
}

TEST(FlashCaptures, ACutsSoundStartsAndEndsEarlierThanItsPictures) {
  std::string error;
  const auto multiplex = MakeFlashMultiplex(20, &error);
  ASSERT_TRUE(multiplex) << error;
  const Bytes cut = CutCapture(*multiplex, 8, 5, 7);
  // The cut starts inside a packet: its first whole packet is where the sync byte is.
  std::size_t first = 0;
  while (first < kPacket && !(cut[first] == 0x47 && cut[first + kPacket] == 0x47)) ++first;
  for (std::size_t i = 0; i < kFlashPrograms.size(); ++i) {
    SCOPED_TRACE(kFlashPrograms[i].name);
    const std::vector<Unit> pictures = UnitsOf(cut, first, FlashPidsOf(i).video);
    const std::vector<Unit> sound = UnitsOf(cut, first, FlashPidsOf(i).audio);
    ASSERT_GT(pictures.size(), 50u);
    ASSERT_GT(sound.size(), 100u);
    const double span = static_cast<double>(kFlashPrograms[i].video_lead_90khz - kFlashPrograms[i].audio_lead_90khz);
    EXPECT_NEAR(static_cast<double>(pictures.front().pts) - static_cast<double>(sound.front().pts), span, 9000);
    EXPECT_NEAR(static_cast<double>(pictures.back().pts) - static_cast<double>(sound.back().pts), span, 9000);
  }
}

}  // namespace
}  // namespace zun::mkcaptures
