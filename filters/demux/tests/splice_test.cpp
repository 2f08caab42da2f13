// A capture played in a loop, as the simulated card plays one: at each seam the time stamps
// jump back and the seam is marked as a splice. The demultiplexer carries every stream of
// the program on across it, none held or dropped, sound and picture moved alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "recording_sink.h"
#include "sim/transmitter/looped_stream.h"
#include "zun/testing/made_captures.h"
#include "zun/testing/test_paths.h"

namespace zun::demux {
namespace {

using testing::Delivered;
using testing::RecordingSink;
using zun::testing::Bytes;

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SpliceCase {
  const char* capture;  // the shipped capture, or one made from it
  int program;
  // The packets that carry the splice marks of this PID are lost on the way (as a packet
  // hit by an uncorrectable block is); 0: none lost.
  std::uint16_t marks_lost_of = 0;
};

class Splices : public ::testing::TestWithParam<SpliceCase> {};

// The stamped units of `pin` delivered while pass `pass` was fed.
std::vector<Delivered> StampedOfPass(const std::vector<std::vector<Delivered>>& passes, int pass, PinKind pin) {
  std::vector<Delivered> out;
  for (const Delivered& unit : passes[static_cast<std::size_t>(pass)]) {
    if (unit.pin == pin && unit.has_time) out.push_back(unit);
  }
  return out;
}

// How far the units of `pin` in pass `later` moved from those in pass `earlier`, the same
// units one for one: the one move they all share, or a failure.
::testing::AssertionResult SharedMove(const std::vector<std::vector<Delivered>>& passes, int earlier, int later,
                                      PinKind pin, std::int64_t* move) {
  const std::vector<Delivered> a = StampedOfPass(passes, earlier, pin);
  const std::vector<Delivered> b = StampedOfPass(passes, later, pin);
  if (a.empty() || a.size() != b.size()) {
    return ::testing::AssertionFailure() << "pass " << earlier << " has " << a.size() << " stamped units, pass "
                                         << later << " " << b.size();
  }
  *move = b[0].start - a[0].start;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].data != b[i].data) return ::testing::AssertionFailure() << "unit " << i << " differs";
    if (b[i].start - a[i].start != *move) {
      return ::testing::AssertionFailure()
             << "unit " << i << " moved by " << b[i].start - a[i].start << ", unit 0 by " << *move;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_P(Splices, EveryStreamCarriesOnAcrossTheSeamMovedAlike) {
  const std::string name = GetParam().capture;
  const std::filesystem::path path =
      name == "sd-mpeg2-mp2.ts" ? zun::testing::TestData("streams/" + name) : zun::testing::MadeCapture(name);
  if (path.empty()) GTEST_SKIP() << "ffmpeg makes the captures";
  const sim::LoopedStream stream(ReadFile(path));
  ASSERT_TRUE(stream.valid());
  const std::uint64_t n = stream.PacketsPerLoop();
  constexpr std::size_t kChunkPackets = 64;
  const auto step = static_cast<std::int64_t>(kChunkPackets * 188 * 8 / stream.BitRate() * 1e7);

  RecordingSink sink;
  sink.now = 0;
  DemuxCore core(sink);
  core.SetAutoSelect(0);
  // The scan and the selection's resynchronisation take the first passes of a short capture.
  constexpr int kPasses = 6;
  constexpr int kSettledPass = 3;
  std::vector<std::vector<Delivered>> passes(kPasses);
  std::vector<std::uint8_t> chunk;
  bool selected = false;
  // Samples never straddle a seam, so every pass is fed in the same samples.
  for (std::uint64_t at = 0, count = 0; at < kPasses * n; at += count) {
    count = std::min<std::uint64_t>(kChunkPackets, n - at % n);
    chunk.clear();
    stream.Packets(at, static_cast<std::size_t>(count), chunk);
    if (GetParam().marks_lost_of != 0) {
      std::vector<std::uint8_t> kept;
      for (std::size_t p = 0; p < chunk.size(); p += 188) {
        const auto view = zun::testing::TsPacketView::Parse({chunk.data() + p, 188});
        if (view && view->pid == GetParam().marks_lost_of && view->discontinuity) continue;
        kept.insert(kept.end(), chunk.begin() + static_cast<std::ptrdiff_t>(p),
                    chunk.begin() + static_cast<std::ptrdiff_t>(p + 188));
      }
      chunk.swap(kept);
    }
    sink.now = *sink.now + step;
    core.ProcessSample(chunk, false);
    if (!selected && core.ListComplete()) {
      ASSERT_EQ(core.SelectProgram(GetParam().program), 1);
      selected = true;
    }
    auto& pass = passes[static_cast<std::size_t>(at / n)];
    pass.insert(pass.end(), sink.samples.begin(), sink.samples.end());
    sink.samples.clear();
  }
  ASSERT_TRUE(selected);

  // Once settled, every pass delivers the same units; each later pass moves every one of
  // them, picture and sound alike, by one pass's time.
  const double pass_seconds = static_cast<double>(stream.LoopDuration27Mhz()) / 27e6;
  for (int pass = kSettledPass + 1; pass < kPasses; ++pass) {
    std::int64_t video = 0, audio = 0;
    ASSERT_TRUE(SharedMove(passes, pass - 1, pass, PinKind::kVideo, &video)) << "video, pass " << pass;
    ASSERT_TRUE(SharedMove(passes, pass - 1, pass, PinKind::kAudio, &audio)) << "audio, pass " << pass;
    EXPECT_EQ(video, audio) << "pass " << pass << ": picture and sound moved apart";
    // The stream that crosses first sets the move: one step after its own last unit, which
    // is within a few audio frames of the pass's time.
    EXPECT_NEAR(static_cast<double>(video) / 1e7, pass_seconds, 0.25) << "pass " << pass;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Captures, Splices,
    ::testing::Values(SpliceCase{"sd-mpeg2-mp2.ts", 1}, SpliceCase{"cut-1.3s-byte.ts", 1},
                      SpliceCase{"cut-1.3s-packet.ts", 3}, SpliceCase{"cut-5s-byte.ts", 2},
                      SpliceCase{"cut-5s-byte.ts", 1, 0x201}, SpliceCase{"cut-5s-byte.ts", 1, 0x202}),
    [](const ::testing::TestParamInfo<SpliceCase>& info) {
      std::string name;
      for (const char* c = info.param.capture; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name + "Program" + std::to_string(info.param.program) +
             (info.param.marks_lost_of != 0 ? "MarksLostOf" + std::to_string(info.param.marks_lost_of) : "");
    });

// A change to a program made between the splice marks of its two streams at a seam: the
// stream whose mark passed before the change is already past the seam when the other one
// reaches it. Neither may go back by a pass (the picture a pass behind the sound).
TEST(SelectionAtASeam, AChangeBetweenTheMarksOfItsStreamsKeepsBothOnOneTimeLine) {
  const std::filesystem::path path = zun::testing::MadeCapture("cut-1.3s-byte.ts");
  if (path.empty()) GTEST_SKIP() << "ffmpeg makes the captures";
  const sim::LoopedStream stream(ReadFile(path));
  ASSERT_TRUE(stream.valid());
  const std::uint64_t n = stream.PacketsPerLoop();
  constexpr std::uint16_t kVideoPid = 0x201;  // the first program's streams
  constexpr std::uint16_t kAudioPid = 0x202;
  // Where in a pass the two streams' marks are.
  std::optional<std::uint64_t> video_mark, audio_mark;
  std::vector<std::uint8_t> packet;
  for (std::uint64_t p = n; p < 2 * n && !(video_mark && audio_mark); ++p) {
    packet.clear();
    stream.Packets(p, 1, packet);
    const auto view = zun::testing::TsPacketView::Parse(packet);
    if (!view || !view->discontinuity) continue;
    if (view->pid == kVideoPid && !video_mark) video_mark = p - n;
    if (view->pid == kAudioPid && !audio_mark) audio_mark = p - n;
  }
  ASSERT_TRUE(video_mark && audio_mark);
  ASSERT_NE(*video_mark, *audio_mark);
  const std::uint64_t change_at = std::max(*video_mark, *audio_mark);  // the first mark passed, not the second

  constexpr std::uint64_t kChunkPackets = 64;
  const auto step = static_cast<std::int64_t>(kChunkPackets * 188 * 8 / stream.BitRate() * 1e7);
  RecordingSink sink;
  sink.now = 0;
  DemuxCore core(sink);
  core.SetAutoSelect(0);
  std::vector<std::uint8_t> chunk;
  std::uint64_t at = 0;
  auto feed = [&](std::uint64_t end) {
    while (at < end) {
      const std::uint64_t count = std::min({kChunkPackets, n - at % n, end - at});
      chunk.clear();
      stream.Packets(at, static_cast<std::size_t>(count), chunk);
      sink.now = *sink.now + step;
      core.ProcessSample(chunk, false);
      at += count;
    }
  };
  feed(n);
  ASSERT_TRUE(core.ListComplete());
  ASSERT_EQ(core.SelectProgram(2), 1);
  feed(3 * n + change_at);
  sink.samples.clear();
  ASSERT_EQ(core.SelectProgram(1), 1);
  feed(7 * n);
  constexpr std::int64_t kAPassBack = 5'000'000;  // 0.5 s: more than any reordering
  for (PinKind pin : {PinKind::kVideo, PinKind::kAudio}) {
    const char* what = pin == PinKind::kVideo ? "video" : "audio";
    std::optional<std::int64_t> latest;
    int stamped = 0;
    for (const Delivered& unit : sink.samples) {
      if (unit.pin != pin || !unit.has_time) continue;
      EXPECT_FALSE(latest && unit.start < *latest - kAPassBack)
          << what << " went back from " << *latest << " to " << unit.start;
      latest = std::max(latest.value_or(unit.start), unit.start);
      ++stamped;
    }
    EXPECT_GT(stamped, 10) << what;
  }
}

}  // namespace
}  // namespace zun::demux
