// A capture played in a loop as recorded, spliced to itself: at each seam the time stamps
// jump back and the seam is marked as a splice, as where a broadcast is spliced. The demultiplexer carries every stream
// of the program on across it, none held or dropped, sound and picture moved alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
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
  // The pass's time is read from its arrival, to within a few microseconds from pass to pass.
  constexpr std::int64_t kOneMove = 10000;  // 1 ms
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].data != b[i].data) return ::testing::AssertionFailure() << "unit " << i << " differs";
    if (std::abs(b[i].start - a[i].start - *move) > kOneMove) {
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
  const sim::LoopedStream stream(ReadFile(path), sim::PassOf::kSplicedCapture);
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
  // them, picture and sound alike, by one pass's time: the time it takes to arrive, here
  // a step of the clock per sample.
  const double pass_seconds = static_cast<double>((n + kChunkPackets - 1) / kChunkPackets * step) / 1e7;
  for (int pass = kSettledPass + 1; pass < kPasses; ++pass) {
    std::int64_t video = 0, audio = 0;
    ASSERT_TRUE(SharedMove(passes, pass - 1, pass, PinKind::kVideo, &video)) << "video, pass " << pass;
    ASSERT_TRUE(SharedMove(passes, pass - 1, pass, PinKind::kAudio, &audio)) << "audio, pass " << pass;
    EXPECT_NEAR(static_cast<double>(video), static_cast<double>(audio), 10000)
        << "pass " << pass << ": picture and sound moved apart";
    EXPECT_NEAR(static_cast<double>(video) / 1e7, pass_seconds, 0.002) << "pass " << pass;
  }
  // A seam marks no unit as a discontinuity: at a mark the video decoder starts again and
  // waits for the next sequence header, so the picture would stop at every seam until then,
  // and the sound decoder would flush the sound it holds.
  for (int pass = kSettledPass; pass < kPasses; ++pass) {
    int video_marks = 0, audio_marks = 0;
    for (const Delivered& unit : passes[static_cast<std::size_t>(pass)]) {
      if (unit.discontinuity) ++(unit.pin == PinKind::kVideo ? video_marks : audio_marks);
    }
    EXPECT_EQ(video_marks, 0) << "pass " << pass;
    EXPECT_EQ(audio_marks, 0) << "pass " << pass;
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

// A capture played in a loop for a long time, arriving at its own rate in samples of 256
// packets as the card's capture delivers them: every pass moves every stamp by the time
// the pass takes to arrive, so picture and sound stay on the time they arrive in however
// many seams go by. (Carried on one step after their last units, the streams' stamps of a
// cut capture move by their own span each pass, which misses the pass's time by up to a
// few hundred ms, and that adds up seam after seam.)
TEST(LongLoop, EveryPassMovesTheStampsByTheTimeItTakesToArrive) {
  for (const char* name : {"cut-1.3s-byte.ts", "cut-5s-packet.ts"}) {
    const std::filesystem::path path = zun::testing::MadeCapture(name);
    if (path.empty()) GTEST_SKIP() << "ffmpeg makes the captures";
    const sim::LoopedStream stream(ReadFile(path), sim::PassOf::kSplicedCapture);
    ASSERT_TRUE(stream.valid()) << name;
    const std::uint64_t n = stream.PacketsPerLoop();
    const double packet_units = 188.0 * 8 / stream.BitRate() * 1e7;
    constexpr std::uint64_t kSamplePackets = 256;
    // A minute of the stream, or a dozen passes; the first passes settle the scan and the
    // selection.
    constexpr double kMinuteUnits = 60e7;
    const int passes = std::max(12, static_cast<int>(kMinuteUnits / (static_cast<double>(n) * packet_units)));
    constexpr int kSettledPass = 3;
    RecordingSink sink;
    sink.now = 0;
    DemuxCore core(sink);
    core.SetAutoSelect(0);
    // One unit of each stream, taken once the selection has settled, and its stamp each
    // time it comes again at its place in the pass (a capture may repeat its pictures and
    // sound within a pass, elsewhere in it).
    struct Followed {
      Bytes data;
      std::uint64_t place = 0;  // where in the pass it was delivered
      std::vector<std::int64_t> starts;
    };
    const auto near_place = [n](std::uint64_t a, std::uint64_t b) {
      const std::uint64_t apart = a > b ? a - b : b - a;
      return std::min(apart, n - apart) < 2 * kSamplePackets;
    };
    std::array<Followed, 2> followed;  // picture, sound
    std::vector<std::uint8_t> chunk;
    bool selected = false;
    for (std::uint64_t at = 0; at < passes * n; at += kSamplePackets) {
      chunk.clear();
      stream.Packets(at, kSamplePackets, chunk);
      sink.now = static_cast<std::int64_t>(static_cast<double>(at + kSamplePackets) * packet_units);
      core.ProcessSample(chunk, false);
      if (!selected && core.ListComplete()) {
        ASSERT_EQ(core.SelectProgram(1), 1);
        selected = true;
      }
      for (const Delivered& unit : sink.samples) {
        if (!unit.has_time || (unit.pin != PinKind::kVideo && unit.pin != PinKind::kAudio)) continue;
        Followed& one = followed[unit.pin == PinKind::kVideo ? 0 : 1];
        if (one.data.empty() && at >= kSettledPass * n) {
          one.data = unit.data;
          one.place = at % n;
        }
        if (unit.data == one.data && near_place(at % n, one.place)) one.starts.push_back(unit.start);
      }
      sink.samples.clear();
    }
    ASSERT_TRUE(selected) << name;
    const double pass_units = static_cast<double>(n) * packet_units;
    for (std::size_t stream_kind = 0; stream_kind < followed.size(); ++stream_kind) {
      const std::vector<std::int64_t>& starts = followed[stream_kind].starts;
      ASSERT_GE(starts.size(), static_cast<std::size_t>(passes - kSettledPass - 2)) << name;
      for (std::size_t pass = 1; pass < starts.size(); ++pass) {
        const double off = static_cast<double>(starts[pass] - starts[0]) - static_cast<double>(pass) * pass_units;
        ASSERT_LT(std::abs(off), 10.0 * 10000)
            << name << ": " << (stream_kind == 0 ? "picture" : "sound") << " " << pass << " passes on is "
            << off / 10000 << " ms off the time it arrives in";
      }
    }
  }
}

// How a program change reaches the demultiplexer: while it plays; as a change of channel
// within the multiplex makes it (the graph stops, the program is chosen, and the stream
// comes again with a discontinuity); or coming back from another multiplex (the same, with
// the packets sent meanwhile never read).
enum class Change { kInPlay, kRestart, kBackFromAnotherMultiplex };

// Program changes on a capture played in a loop: program 2 plays for three passes, then
// program 1 is chosen `change_at` packets into the next pass, and four more passes follow.
class ChangesOnALoop {
 public:
  explicit ChangesOnALoop(const std::filesystem::path& path) : stream_(ReadFile(path), sim::PassOf::kSplicedCapture) {}
  const sim::LoopedStream& stream() const { return stream_; }

  // What the demultiplexer delivered after the change.
  std::vector<Delivered> ChangeAt(std::uint64_t change_at, Change how) const {
    const std::uint64_t n = stream_.PacketsPerLoop();
    constexpr std::uint64_t kChunkPackets = 64;
    const auto step = static_cast<std::int64_t>(kChunkPackets * 188 * 8 / stream_.BitRate() * 1e7);
    RecordingSink sink;
    sink.now = 0;
    DemuxCore core(sink);
    core.SetAutoSelect(0);
    std::vector<std::uint8_t> chunk;
    std::uint64_t at = 0;
    bool discontinuity = false;
    auto feed = [&](std::uint64_t end) {
      while (at < end) {
        const std::uint64_t count = std::min({kChunkPackets, n - at % n, end - at});
        chunk.clear();
        stream_.Packets(at, static_cast<std::size_t>(count), chunk);
        sink.now = *sink.now + step;
        core.ProcessSample(chunk, std::exchange(discontinuity, false));
        at += count;
      }
    };
    feed(n);
    if (!core.ListComplete() || core.SelectProgram(2) != 1) return {};
    const std::uint64_t away = how == Change::kBackFromAnotherMultiplex ? n / 3 : 0;
    feed(3 * n + change_at - away);
    at += away;
    sink.samples.clear();
    if (how != Change::kInPlay) {
      core.DiscontinuityReset();
      core.SelectionReset();
      core.OnStop();
      discontinuity = true;
    }
    if (core.SelectProgram(1) != 1) return {};
    feed(7 * n + n / 2);
    return sink.samples;
  }

 private:
  sim::LoopedStream stream_;
};

// The last stamped unit of `pin`.
std::optional<Delivered> LastStamped(const std::vector<Delivered>& samples, PinKind pin) {
  for (auto unit = samples.rbegin(); unit != samples.rend(); ++unit) {
    if (unit->pin == pin && unit->has_time) return *unit;
  }
  return std::nullopt;
}

// How far apart picture and sound are left: the last picture's time minus the last sound
// unit's, at one point of the stream whatever went before.
std::optional<std::int64_t> PictureAgainstSound(const std::vector<Delivered>& samples) {
  const auto video = LastStamped(samples, PinKind::kVideo);
  const auto audio = LastStamped(samples, PinKind::kAudio);
  if (!video || !audio) return std::nullopt;
  return video->start - audio->start;
}

// Where in a pass the splice marks of `pid` are (the first after the seam).
std::optional<std::uint64_t> MarkInPass(const sim::LoopedStream& stream, std::uint16_t pid) {
  const std::uint64_t n = stream.PacketsPerLoop();
  std::vector<std::uint8_t> packet;
  for (std::uint64_t p = n; p < 2 * n; ++p) {
    packet.clear();
    stream.Packets(p, 1, packet);
    const auto view = zun::testing::TsPacketView::Parse(packet);
    if (view && view->discontinuity && view->pid == pid) return p - n;
  }
  return std::nullopt;
}

struct ChangeCase {
  const char* capture;
  Change how;
};

class SelectionAtASeam : public ::testing::TestWithParam<ChangeCase> {};

// A change to a program made anywhere in a pass: at the seam, before, between and after the
// splice marks of its two streams (a stream whose mark passed before the change is already
// past the seam when the other one reaches it; when both passed, the next seam is a new
// splice). Neither stream goes back by a pass, and picture and sound end on one time line,
// as after a change in the middle of a pass.
TEST_P(SelectionAtASeam, AChangeAnywhereKeepsPictureAndSoundOnOneTimeLine) {
  const std::filesystem::path path = zun::testing::MadeCapture(GetParam().capture);
  if (path.empty()) GTEST_SKIP() << "ffmpeg makes the captures";
  const Change how = GetParam().how;
  const ChangesOnALoop loop(path);
  ASSERT_TRUE(loop.stream().valid());
  const std::uint64_t n = loop.stream().PacketsPerLoop();
  constexpr std::uint16_t kVideoPid = 0x201;  // the first program's streams
  constexpr std::uint16_t kAudioPid = 0x202;
  const auto video_mark = MarkInPass(loop.stream(), kVideoPid);
  const auto audio_mark = MarkInPass(loop.stream(), kAudioPid);
  ASSERT_TRUE(video_mark && audio_mark);
  // Every 37th packet of the pass, and every 5th from just before the first mark to well
  // after the second.
  std::vector<std::uint64_t> change_points;
  for (std::uint64_t at = 0; at < n; at += 37) change_points.push_back(at);
  const std::uint64_t first = std::min(*video_mark, *audio_mark);
  const std::uint64_t last = std::max(*video_mark, *audio_mark);
  for (std::uint64_t at = first > 64 ? first - 64 : 0; at < std::min(n, last + 2200); at += 5) {
    change_points.push_back(at);
  }

  const auto reference = PictureAgainstSound(loop.ChangeAt(n / 2, how));
  ASSERT_TRUE(reference);
  constexpr std::int64_t kAPassBack = 5'000'000;  // 0.5 s: more than any reordering
  constexpr std::int64_t kOneTimeLine = 10'000;   // 1 ms
  int apart = 0;
  for (const std::uint64_t change_at : change_points) {
    const std::vector<Delivered> samples = loop.ChangeAt(change_at, how);
    for (PinKind pin : {PinKind::kVideo, PinKind::kAudio}) {
      const char* what = pin == PinKind::kVideo ? "video" : "audio";
      std::optional<std::int64_t> latest;
      int stamped = 0;
      for (const Delivered& unit : samples) {
        if (unit.pin != pin || !unit.has_time) continue;
        if (latest && unit.start < *latest - kAPassBack) {
          ADD_FAILURE() << "change at " << change_at << ": " << what << " went back from " << *latest << " to "
                        << unit.start;
          break;
        }
        latest = std::max(latest.value_or(unit.start), unit.start);
        ++stamped;
      }
      EXPECT_GT(stamped, 10) << "change at " << change_at << ": " << what;
    }
    const auto gap = PictureAgainstSound(samples);
    if (!gap || std::abs(*gap - *reference) > kOneTimeLine) {
      ADD_FAILURE() << "change at " << change_at << " (marks at " << *video_mark << " and " << *audio_mark
                    << "): picture against sound " << gap.value_or(-1) << ", after a change mid-pass " << *reference;
      if (++apart == 5) break;
    }
  }
}

std::string ChangeCaseName(const ::testing::TestParamInfo<ChangeCase>& info) {
  std::string name = info.param.capture == std::string("cut-1.3s-byte.ts") ? "ByteCut" : "PacketCut";
  if (info.param.how == Change::kRestart) name += "Restarted";
  if (info.param.how == Change::kBackFromAnotherMultiplex) name += "BackFromAnotherMultiplex";
  return name;
}

INSTANTIATE_TEST_SUITE_P(Captures, SelectionAtASeam,
                         ::testing::Values(ChangeCase{"cut-1.3s-byte.ts", Change::kInPlay},
                                           ChangeCase{"cut-1.3s-packet.ts", Change::kInPlay},
                                           ChangeCase{"cut-1.3s-byte.ts", Change::kRestart},
                                           ChangeCase{"cut-1.3s-byte.ts", Change::kBackFromAnotherMultiplex}),
                         ChangeCaseName);

}  // namespace
}  // namespace zun::demux
