#include "av/sound_renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

#include "com/factory.h"
#include "media/clock.h"
#include "media/events.h"
#include "media/graph.h"
#include "media/push_source.h"
#include "media/registry.h"
#include "win/registry.h"

namespace {

using zun::com::ComPtr;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * 2;
constexpr REFERENCE_TIME kSampleDuration = UNITS / 50;  // 20 ms samples
constexpr LONG kSampleBytes = kRate / 50 * kFrameBytes;

CMediaType PcmType(int channels, int rate) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = static_cast<WORD>(channels);
  wave.nSamplesPerSec = static_cast<DWORD>(rate);
  wave.wBitsPerSample = 16;
  wave.nBlockAlign = static_cast<WORD>(channels * 2);
  wave.nAvgBytesPerSec = wave.nBlockAlign * wave.nSamplesPerSec;
  CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  type.SetFormatType(FORMAT_WaveFormatEx);
  type.SetFormat(&wave, sizeof wave);
  type.SetSampleSize(wave.nBlockAlign);
  return type;
}

// A 440 Hz tone, so a real device plays something one can hear.
std::vector<BYTE> Tone(double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<BYTE> bytes(frames * kFrameBytes);
  for (std::size_t n = 0; n < frames; ++n) {
    const auto value = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * n / kRate));
    for (int ch = 0; ch < kChannels; ++ch) {
      bytes[n * kFrameBytes + ch * 2] = static_cast<BYTE>(value & 0xFF);
      bytes[n * kFrameBytes + ch * 2 + 1] = static_cast<BYTE>((value >> 8) & 0xFF);
    }
  }
  return bytes;
}

void NamePlaybackDevice(const char* device) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, zun::av::kSoundMapperKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr),
            ERROR_SUCCESS);
  RegSetValueEx(key, zun::av::kPlaybackValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(device),
                static_cast<DWORD>(std::strlen(device) + 1));
  RegCloseKey(key);
}

ComPtr<IPin> PinOf(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  filter->FindPin(name, pin.Put());
  return pin;
}

std::wstring NameOf(IBaseFilter* filter) {
  FILTER_INFO info{};
  filter->QueryFilterInfo(&info);
  if (info.pGraph) info.pGraph->Release();
  return info.achName;
}

// A push source of PCM rendered by the graph, which must pick the sound renderer; the
// samples' times may be moved from where they follow on (`time_moved`, by sample index).
class SoundGraph {
 public:
  explicit SoundGraph(std::vector<BYTE> pcm, std::function<REFERENCE_TIME(std::size_t)> time_moved = nullptr) {
    EXPECT_EQ(zun::media::CreateFilterGraph(graph_.Put()), S_OK);
    CFilePushSource::Options options{PcmType(kChannels, kRate), kSampleBytes, kSampleDuration, 4};
    options.time_moved = std::move(time_moved);
    source_ = new CFilePushSource(std::move(pcm), std::move(options));
    graph_->AddFilter(source_.Get(), L"Source");
    EXPECT_EQ(graph_->Render(source_->OutputPin()), S_OK);
    graph_->FindFilterByName(zun::av::kSoundRendererName, renderer_.Put());
  }
  IMediaControl* Control() { return graph_.As<IMediaControl>().Get(); }
  ComPtr<IGraphBuilder> graph_;
  ComPtr<CFilePushSource> source_;
  ComPtr<IBaseFilter> renderer_;
};

class SoundRendererTest : public ::testing::Test {
 protected:
  void SetUp() override { NamePlaybackDevice("null"); }
};

TEST_F(SoundRendererTest, RegisteredSoClassesAndRenderFindIt) {
  EXPECT_TRUE(zun::com::IsClassRegistered(CLSID_DSoundRender));
  const auto registration = zun::media::FindRegisteredFilter(CLSID_DSoundRender);
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->name, L"Default DirectSound Device");
  EXPECT_EQ(registration->merit, MERIT_PREFERRED);

  SoundGraph graph(Tone(0.1));
  ASSERT_TRUE(graph.renderer_);
  EXPECT_EQ(NameOf(graph.renderer_.Get()), L"Default DirectSound Device");
  auto* renderer = static_cast<CSoundRenderer*>(graph.renderer_.Get());
  EXPECT_EQ(renderer->DeviceName(), "null");
  ComPtr<IReferenceClock> clock;
  EXPECT_EQ(graph.renderer_->QueryInterface(IID_IReferenceClock, clock.PutVoid()), S_OK);
  // Other types are not the renderer's.
  CMediaType video(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
  EXPECT_NE(PinOf(graph.renderer_.Get(), L"In")->QueryAccept(&video), S_OK);
}

TEST_F(SoundRendererTest, EndOfStreamCompletesOnceEverythingIsPlayed) {
  constexpr double kSeconds = 0.5;
  SoundGraph graph(Tone(kSeconds));
  ASSERT_TRUE(graph.renderer_);
  auto* renderer = static_cast<CSoundRenderer*>(graph.renderer_.Get());
  ASSERT_EQ(graph.Control()->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(graph.graph_.As<IMediaEvent>()->WaitForCompletion(10000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_FALSE(renderer->Output()->HasPending());
  EXPECT_GE(renderer->Output()->PlayedTime(), static_cast<REFERENCE_TIME>(kSeconds * UNITS) - kSampleDuration);
  EXPECT_EQ(graph.source_->GetCounts().refused, 0);
  graph.Control()->Stop();
}

TEST_F(SoundRendererTest, StopAndFlushReleaseTheStreamingThreadPromptly) {
  SoundGraph graph(Tone(5));
  ASSERT_TRUE(graph.renderer_);
  ASSERT_EQ(graph.Control()->Run(), S_OK);
  // Let the source block on the renderer, then seek (a flush) and stop.
  while (graph.source_->GetCounts().delivered < 10) std::this_thread::yield();
  LONGLONG position = UNITS;
  ComPtr<IMediaSeeking> seeking = graph.graph_.As<IMediaSeeking>();
  ASSERT_TRUE(seeking);
  EXPECT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(graph.Control()->Stop(), S_OK);
  auto* renderer = static_cast<CSoundRenderer*>(graph.renderer_.Get());
  EXPECT_FALSE(renderer->Output()->HasPending());
}

// Sound plays at its time where the stream's time stamps jump (a splice, a capture played in
// a loop): a gap in them stays silent rather than pulling the sound after it early, a step
// back drops the sound whose time has been played (but for as much as may play late), and
// stamps that only wobble by less than the gap allowed play whole. A second of tone in 20 ms
// samples, the jump after half of it.
TEST_F(SoundRendererTest, SoundKeepsToItsTimeWhereTheStampsJump) {
  constexpr std::size_t kJumpAt = 25;  // 20 ms samples: the jump after 0.5 s
  constexpr REFERENCE_TIME kSecond = UNITS;
  struct Case {
    const char* what;
    std::function<REFERENCE_TIME(std::size_t)> moved;
    REFERENCE_TIME dropped;          // the sound not played by the end, give or take a frame
    REFERENCE_TIME silent_at_least;  // the silence by the time 0.2 s after the jump played, if any is due
  };
  const Case cases[] = {
      {"a gap of 300 ms", [](std::size_t i) { return i >= kJumpAt ? 300 * MILLISECONDS : 0; }, 0,
       300 * MILLISECONDS - zun::av::kLongestSoundGap},
      // The step's last 20 ms sample is late by no more than may be, and plays.
      {"a step back of 200 ms", [](std::size_t i) { return i >= kJumpAt ? -200 * MILLISECONDS : 0; },
       200 * MILLISECONDS - kSampleDuration, 0},
      {"a wobble of 2 ms", [](std::size_t i) { return i % 2 == 0 ? -2 * MILLISECONDS : 2 * MILLISECONDS; }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundGraph graph(Tone(1), c.moved);
    ASSERT_TRUE(graph.renderer_);
    auto* renderer = static_cast<CSoundRenderer*>(graph.renderer_.Get());
    ASSERT_EQ(graph.Control()->Run(), S_OK);
    // The silence so far is the stream time the output did not play. It only grows, so a
    // look that comes late on a busy machine finds no less of it.
    const REFERENCE_TIME mark = kJumpAt * kSampleDuration + 200 * MILLISECONDS - c.dropped;
    LONG code = 0;
    while (renderer->Output()->PlayedTime() < mark &&
           graph.graph_.As<IMediaEvent>()->WaitForCompletion(5, &code) != S_OK) {
    }
    // The played time first: both go on while they are read, and the stream time read
    // after it can only make the silence look longer, never shorter than it was. Where no
    // silence is due, the two may differ by a millisecond either way, and only the sound
    // played by the end tells.
    const REFERENCE_TIME played = renderer->Output()->PlayedTime();
    REFERENCE_TIME stream_time = 0;
    ASSERT_EQ(renderer->StreamTime(&stream_time), S_OK);
    if (c.silent_at_least > 0) {
      EXPECT_GE(stream_time - played, c.silent_at_least);
    }
    ASSERT_EQ(graph.graph_.As<IMediaEvent>()->WaitForCompletion(10000, &code), S_OK);
    EXPECT_NEAR(static_cast<double>(renderer->Output()->PlayedTime()), static_cast<double>(kSecond - c.dropped),
                static_cast<double>(MILLISECONDS));
    graph.Control()->Stop();
  }
}

// Sound that came before its time and waited for it plays at its time even when the wait
// ends late (a thread woken late on a busy machine): what would play late goes, here the
// first three 20 ms samples of a second of tone, whose wait ended 60 ms after the first
// one's time. The graph's clock is a test's, which the test moves: it stands 100 ms before
// the first sample's time while that waits, then jumps 60 ms past it, and once sound plays
// it goes on in real time.
TEST_F(SoundRendererTest, SoundThatWaitedForItsTimeLosesWhatWouldPlayLate) {
  constexpr REFERENCE_TIME kWakeLate = 60 * MILLISECONDS;
  SoundGraph graph(Tone(1));
  ASSERT_TRUE(graph.renderer_);
  auto* renderer = static_cast<CSoundRenderer*>(graph.renderer_.Get());
  ComPtr<CManualClock> clock(new CManualClock(0));
  ComPtr<IMediaFilter> filter = graph.graph_.As<IMediaFilter>();
  ASSERT_EQ(filter->SetSyncSource(clock.Get()), S_OK);
  constexpr REFERENCE_TIME kBase = 100 * MILLISECONDS;
  ASSERT_EQ(filter->Run(kBase), S_OK);
  // The first sample waits for its time (the renderer also waits the time left in real
  // time, then for the clock's advise).
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(renderer->Output()->HasPending());
  clock->SetTime(kBase + kWakeLate);
  while (!renderer->Output()->HasPending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto sounding = Clock::now();
  LONG code = 0;
  while (graph.graph_.As<IMediaEvent>()->WaitForCompletion(2, &code) != S_OK) {
    const auto real = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sounding).count() / 100;
    clock->SetTime(kBase + kWakeLate + real);
  }
  EXPECT_NEAR(static_cast<double>(renderer->Output()->PlayedTime()), static_cast<double>(UNITS - kWakeLate),
              static_cast<double>(MILLISECONDS));
  graph.Control()->Stop();
}

// The sound heard: the stamp of the sound at the output's play position, which the clock
// answers (IZunHeardSound). Sound whose first sample comes after its time plays on from then
// at the output's pace, as far behind the stream time as it came late; sound on time plays
// at the stream time; silence in a gap of the stamps goes on with the stamps, and so does
// the silence of small gaps again and again (a capture played in a loop leaves a part of a
// sound frame at each seam), which played on would put the sound ahead of its time by all
// of them. The graph starts with its stream time `late` on, so the first sample (stamped 0)
// comes that late.
TEST_F(SoundRendererTest, TheSoundHeardIsTheStampOfTheSoundAtTheOutputNow) {
  constexpr std::size_t kGapAt = 50;      // 20 ms samples: a gap in the stamps after 1 s
  constexpr std::size_t kSeamEvery = 20;  // a seam every 0.4 s
  struct Case {
    const char* what;
    REFERENCE_TIME late;
    std::function<REFERENCE_TIME(std::size_t)> moved;
  };
  const Case cases[] = {
      {"sound on time", 0, nullptr},
      {"sound 200 ms late", 200 * MILLISECONDS, nullptr},
      {"sound on time with a gap of 300 ms", 0, [](std::size_t i) { return i >= kGapAt ? 300 * MILLISECONDS : 0; }},
      {"sound on time with a gap of 8 ms at every seam", 0,
       [](std::size_t i) { return static_cast<REFERENCE_TIME>(i / kSeamEvery) * 8 * MILLISECONDS; }},
  };
  constexpr REFERENCE_TIME kTolerance = 5 * MILLISECONDS;
  // A loaded machine (or a sanitizer build) may hand the first sample to the output later than
  // its time, and the sound heard is then that much later; it is never heard ahead.
  constexpr REFERENCE_TIME kLoadedLateness = 40 * MILLISECONDS;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundGraph graph(Tone(2), c.moved);
    ASSERT_TRUE(graph.renderer_);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(graph.renderer_->QueryInterface(IID_IReferenceClock, clock.PutVoid()), S_OK);
    ComPtr<IZunHeardSound> heard_sound;
    ASSERT_EQ(clock->QueryInterface(IID_IZunHeardSound, heard_sound.PutVoid()), S_OK);
    ComPtr<IMediaFilter> filter = graph.graph_.As<IMediaFilter>();
    ASSERT_EQ(filter->SetSyncSource(clock.Get()), S_OK);
    REFERENCE_TIME heard = 0;
    EXPECT_EQ(heard_sound->GetHeardStamp(&heard), S_FALSE) << "nothing plays before the run";
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    ASSERT_EQ(filter->Run(now - c.late), S_OK);
    // Looked at every 50 ms over 1.8 s: the stream time read on each side of the heard stamp.
    REFERENCE_TIME closest = MAX_TIME, farthest = -MAX_TIME;
    int looks = 0;
    for (int look = 0; look < 36; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      REFERENCE_TIME before = 0, after = 0;
      clock->GetTime(&before);
      if (heard_sound->GetHeardStamp(&heard) != S_OK) continue;
      clock->GetTime(&after);
      ++looks;
      closest = std::min(closest, (before - (now - c.late)) - heard);
      farthest = std::max(farthest, (after - (now - c.late)) - heard);
    }
    graph.Control()->Stop();
    EXPECT_GE(looks, 30);
    EXPECT_GE(closest, c.late - kTolerance);
    EXPECT_LE(farthest, c.late + kLoadedLateness);
    EXPECT_EQ(heard_sound->GetHeardStamp(&heard), S_FALSE) << "nothing plays after the stop";
  }
}

// The clock on ALSA's null device: over ten seconds of running it keeps within 20 ms of
// real time, and it stands still while the graph is paused.
TEST_F(SoundRendererTest, ClockFollowsRealTimeOnTheNullDeviceAndPausesWithTheGraph) {
  constexpr auto kRunSpan = std::chrono::seconds(5);
  constexpr auto kPauseSpan = std::chrono::seconds(1);
  constexpr REFERENCE_TIME kTolerance = 20 * MILLISECONDS;
  SoundGraph graph(Tone(14));
  ASSERT_TRUE(graph.renderer_);
  ComPtr<IReferenceClock> clock;
  ASSERT_EQ(graph.renderer_->QueryInterface(IID_IReferenceClock, clock.PutVoid()), S_OK);
  ASSERT_EQ(graph.graph_.As<IMediaFilter>()->SetSyncSource(clock.Get()), S_OK);
  auto now = [&] {
    REFERENCE_TIME time = 0;
    clock->GetTime(&time);
    return time;
  };
  auto wall = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count() / 100;
  };

  ASSERT_EQ(graph.Control()->Run(), S_OK);
  const REFERENCE_TIME clock_start = now();
  const REFERENCE_TIME wall_start = wall();
  REFERENCE_TIME worst = 0;
  auto run_for = [&](std::chrono::seconds span, REFERENCE_TIME paused_wall) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const REFERENCE_TIME drift = (now() - clock_start) - (wall() - wall_start - paused_wall);
      worst = std::max(worst, std::abs(drift));
    }
  };
  run_for(kRunSpan, 0);
  ASSERT_EQ(graph.Control()->Pause(), S_OK);
  const REFERENCE_TIME paused_at_clock = now();
  const REFERENCE_TIME paused_at_wall = wall();
  std::this_thread::sleep_for(kPauseSpan);
  EXPECT_LT(now() - paused_at_clock, 2 * MILLISECONDS) << "the clock moved while the graph was paused";
  ASSERT_EQ(graph.Control()->Run(), S_OK);
  run_for(kRunSpan, wall() - paused_at_wall);
  // Counted before the stop: the stop itself turns away the delivery that waits for room.
  const auto counts = graph.source_->GetCounts();
  graph.Control()->Stop();
  EXPECT_LE(worst, kTolerance) << "largest distance to real time, in 100-ns units";
  EXPECT_EQ(counts.refused, 0);
}

// Ten seconds of tone to the machine's own sound card, when it has one.
TEST_F(SoundRendererTest, PlaysToARealDeviceWhenThereIsOne) {
  auto device = zun::av::SoundOutput::Open("default");
  if (!device) GTEST_SKIP() << "no ALSA playback device on this machine";
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
  ComPtr<CSoundRenderer> renderer(new CSoundRenderer(nullptr, std::move(device)));
  graph->AddFilter(renderer.Get(), nullptr);
  ComPtr<CFilePushSource> source(new CFilePushSource(
      Tone(10), CFilePushSource::Options{PcmType(kChannels, kRate), kSampleBytes, kSampleDuration, 4}));
  graph->AddFilter(source.Get(), L"Source");
  ASSERT_EQ(graph->ConnectDirect(source->OutputPin(), PinOf(renderer.Get(), L"In").Get(), nullptr), S_OK);
  ASSERT_EQ(graph.As<IMediaControl>()->Run(), S_OK);
  LONG code = 0;
  EXPECT_EQ(graph.As<IMediaEvent>()->WaitForCompletion(30000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_GE(renderer->Output()->PlayedTime(), 10 * UNITS - kSampleDuration);
  graph.As<IMediaControl>()->Stop();
}

}  // namespace
