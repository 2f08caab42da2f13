// The time-shift filter in a graph on a manual reference clock: the interfaces' results
// by state, and pausing, playing on delayed and returning to live.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "com/factory.h"
#include "com/ptr.h"
#include "media/base_pins.h"
#include "media/clock.h"
#include "media/events.h"
#include "media/graph.h"
#include "media/null_sinks.h"
#include "timeshift/izuntimeshift.h"
#include "win/clock.h"
#include "win/paths.h"
#include "zun/testing/test_paths.h"

namespace zun::timeshift {
namespace {

using zun::com::ComPtr;

// A failed lookup is recorded with EXPECT because ASSERT cannot be used in a function that returns
// a value. The caller then gets an empty pointer.
ComPtr<IPin> PinOf(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  EXPECT_EQ(filter->FindPin(name, pin.Put()), S_OK);
  return pin;
}

// A source the test drives by hand; each sample carries its index in its first 4 bytes.
class CHandSource final : public CBaseFilter {
 public:
  class Pin final : public CBaseOutputPin {
   public:
    Pin(CHandSource* source, const GUID& major)
        : CBaseOutputPin(L"Hand out", source, &source->lock_, nullptr, L"Output"), major_(major) {}
    // Only the major type is compared, so either subtype from GetMediaType can be agreed on.
    HRESULT CheckMediaType(const CMediaType* type) override { return type->majortype == major_ ? S_OK : S_FALSE; }
    // Two types of the major type, the second for tests that choose it downstream.
    HRESULT GetMediaType(int position, CMediaType* type) override {
      // Position 0 offers MPEG-2 video and position 1 the MPEG-1 payload. The order matters: the
      // reconnection test expects the first connection to have settled on MPEG-2.
      if (position < 0 || position > 1) return VFW_S_NO_MORE_ITEMS;
      *type = CMediaType(major_, position == 0 ? MEDIASUBTYPE_MPEG2_VIDEO : MEDIASUBTYPE_MPEG1Payload);
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
      // Send writes at most 399 bytes, well within 8192. With four buffers, a fifth Send waits in
      // GetDeliveryBuffer while all four are still held downstream.
      request->cBuffers = 4;
      request->cbBuffer = 8192;
      ALLOCATOR_PROPERTIES actual{};
      return allocator->SetProperties(request, &actual);
    }

   private:
    GUID major_;
  };

  explicit CHandSource(const GUID& major) : CBaseFilter(L"Hand", nullptr, &lock_, CLSID_NULL), pin_(this, major) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  // Delivers on the calling thread, so the filter's receiving code runs inside this call. The
  // result of Deliver is not checked; the tests judge by what reaches the sinks.
  void Send(std::uint32_t index, REFERENCE_TIME start, bool sync) {
    IMediaSample* sample = nullptr;
    ASSERT_EQ(pin_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Lengths run from 100 to 399 and repeat every 300 samples: index 250 gives 350 bytes, index
    // 300 gives 100 again. Even the shortest leaves room for the four index bytes.
    const std::size_t length = 100 + index % 300;
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<BYTE>(index + i);
    // Must follow the fill loop, which would otherwise overwrite the index that Note reads back.
    std::memcpy(data, &index, sizeof index);
    sample->SetActualDataLength(static_cast<LONG>(length));
    REFERENCE_TIME stop = start + 1;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(sync ? TRUE : FALSE);
    pin_.Deliver(sample);
    // Gives up the reference from GetDeliveryBuffer. Without this the buffers would never return
    // to the allocator and sending would soon block.
    sample->Release();
  }

 private:
  // Declared before pin_, which receives its address on construction, so the lock also outlives
  // the pin.
  CCritSec lock_;
  Pin pin_;
};

// What a sink saw of one sample. A start of -1 means the sample carried no time.
struct Arrival {
  std::uint32_t index;
  REFERENCE_TIME start;
  bool discontinuity;
};

// Builds a graph with a hand-driven video and audio source, the time-shift filter between, and a
// null sink on each output. Step pushes input and moves the manual clock; the sink hooks record
// what comes out, and the tests compare the recorded indexes, times and discontinuities with what
// was sent.
class TimeShiftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration has to come first, since CoCreateInstance finds the filter by its class id.
    ASSERT_EQ(zun::com::RegisterServer(zun::testing::ProgramPath("ZunTimeShift.ax").c_str()), S_OK);
    ASSERT_EQ(zun::media::CreateFilterGraph(graph_.Put()), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_ZunTimeShift, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter_.PutVoid()),
              S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_IZunTimeShift, ts_.PutVoid()), S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_IZunTimeShiftProp, prop_.PutVoid()), S_OK);
    video_ = new CHandSource(MEDIATYPE_Video);
    audio_ = new CHandSource(MEDIATYPE_Audio);
    video_sink_ = new CNullVideoSink;
    audio_sink_ = new CNullAudioSink;
    // The hooks hold a pointer to the fixture and may run on a streaming thread, which is why Note
    // takes the mutex.
    video_sink_->SetSampleHook([this](IMediaSample* sample) { Note(sample, video_arrivals_); });
    audio_sink_->SetSampleHook([this](IMediaSample* sample) { Note(sample, audio_arrivals_); });
    for (auto [f, name] : {std::pair<IBaseFilter*, const wchar_t*>{filter_.Get(), L"TS"},
                           {video_.Get(), L"V"},
                           {audio_.Get(), L"A"},
                           {video_sink_.Get(), L"VS"},
                           {audio_sink_.Get(), L"AS"}}) {
      ASSERT_EQ(graph_->AddFilter(f, name), S_OK);
    }
    Connect(video_.Get(), L"Output", filter_.Get(), L"VideoIn");
    Connect(audio_.Get(), L"Output", filter_.Get(), L"AudioIn");
    Connect(filter_.Get(), L"VideoOut", video_sink_.Get(), L"In");
    Connect(filter_.Get(), L"AudioOut", audio_sink_.Get(), L"In");
    clock_ = new CManualClock(0);
    ComPtr<IMediaFilter> media_filter;
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaFilter, media_filter.PutVoid()), S_OK);
    ASSERT_EQ(media_filter->SetSyncSource(clock_.Get()), S_OK);
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, control_.PutVoid()), S_OK);
  }
  // Runs even after a fatal failure in SetUp, when control_ may still be empty. The graph must
  // stop here because the mutex and the arrival lists are declared after the sinks and so are
  // destroyed before them, while the hooks still write to them.
  void TearDown() override {
    if (control_) control_->Stop();
  }

  // ASSERT leaves only this function: after a failed connection the test is marked failed, but the
  // caller carries on.
  void Connect(IBaseFilter* from, const wchar_t* out, IBaseFilter* to, const wchar_t* in) {
    ASSERT_EQ(graph_->ConnectDirect(PinOf(from, out).Get(), PinOf(to, in).Get(), nullptr), S_OK);
  }
  void Note(IMediaSample* sample, std::vector<Arrival>& arrivals) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    Arrival arrival{};
    std::memcpy(&arrival.index, data, sizeof arrival.index);
    REFERENCE_TIME stop = 0;
    if (FAILED(sample->GetTime(&arrival.start, &stop))) arrival.start = -1;
    // S_FALSE, the answer for no discontinuity, is also a success code, so the result is compared
    // with S_OK rather than tested with SUCCEEDED.
    arrival.discontinuity = sample->IsDiscontinuity() == S_OK;
    std::lock_guard lock(mutex_);
    arrivals.push_back(arrival);
  }
  // One 40 ms step of input: a video sample and an audio sample, the clock following.
  void Step(std::uint32_t index) {
    // Times are in units of 100 ns, so index 25 gives 10,000,000, one second. Widening the index
    // first keeps the product in 64 bits; in 32 bits it would overflow from index 10,738.
    const REFERENCE_TIME time = REFERENCE_TIME{index} * 400'000;
    clock_->SetTime(time);
    // Samples are stamped one second ahead of the clock: at index 5 the clock reads 2,000,000 and
    // the start is 12,000,000. Video goes first, so the filter meets each step's video sample
    // before its audio.
    video_->Send(index, time + 10'000'000, true);
    audio_->Send(index, time + 10'000'000, true);
  }
  // Waits (bounded) until `count` video samples have reached the sink.
  void WaitForVideo(std::size_t count) {
    // Gives up after 5000 sleeps of at least 1 ms without failing the test, so callers check the
    // arrivals themselves.
    for (int i = 0; i < 5000 && VideoArrivals().size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Returns a copy made under the lock, so a test can walk it while a hook is still adding
  // samples.
  std::vector<Arrival> VideoArrivals() {
    std::lock_guard lock(mutex_);
    return video_arrivals_;
  }

  zun::win::VirtualClock process_clock_;
  // Built from process_clock_, so it must stay declared after it.
  zun::win::ScopedClock scoped_clock_{process_clock_};
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<IBaseFilter> filter_;
  ComPtr<IZunTimeShift> ts_;
  ComPtr<IZunTimeShiftProp> prop_;
  ComPtr<CHandSource> video_;
  ComPtr<CHandSource> audio_;
  ComPtr<CNullVideoSink> video_sink_;
  ComPtr<CNullAudioSink> audio_sink_;
  ComPtr<CManualClock> clock_;
  std::mutex mutex_;
  std::vector<Arrival> video_arrivals_;
  std::vector<Arrival> audio_arrivals_;
};

TEST_F(TimeShiftTest, InterfaceResultsByState) {
  // Nothing changes while the graph is stopped.
  EXPECT_EQ(ts_->StartTimeShift(), E_FAIL);
  EXPECT_EQ(ts_->GetState(), 0);
  // A refused path gives 1, not an error code; FAILED would not notice it.
  EXPECT_EQ(ts_->SetFilePath("Q:\\nowhere.tmp"), 1) << "a drive that does not exist";
  EXPECT_EQ(ts_->SetFilePath("C:\\ZunTS.TMP"), 0);
  ASSERT_EQ(control_->Run(), S_OK);
  // Inside this test the name hides the fixture's Step method. The state field is what GetState
  // must return after the call.
  struct Step {
    const char* what;
    HRESULT (*call)(IZunTimeShift*);
    HRESULT expected;
    HRESULT state;
  };
  // The rows run in order on one filter, each starting from the state the row before left, so
  // moving or adding a row changes what the later ones test. Pausing does not show in GetState,
  // which stays 1; it shows only in which calls succeed.
  const std::vector<Step> steps = {
      {"stop while live", [](IZunTimeShift* t) { return t->StopTimeShift(); }, E_FAIL, 0},
      {"pause while live", [](IZunTimeShift* t) { return t->Pause(); }, E_FAIL, 0},
      {"resume while live", [](IZunTimeShift* t) { return t->Resume(); }, E_FAIL, 0},
      {"start", [](IZunTimeShift* t) { return t->StartTimeShift(); }, S_OK, 1},
      {"start again", [](IZunTimeShift* t) { return t->StartTimeShift(); }, E_FAIL, 1},
      {"resume without pause", [](IZunTimeShift* t) { return t->Resume(); }, E_FAIL, 1},
      {"skip with an empty file", [](IZunTimeShift* t) { return t->SkipForward(); }, E_FAIL, 1},
      {"pause", [](IZunTimeShift* t) { return t->Pause(); }, S_OK, 1},
      {"pause again", [](IZunTimeShift* t) { return t->Pause(); }, E_FAIL, 1},
      {"skip while paused", [](IZunTimeShift* t) { return t->SkipForward(); }, E_FAIL, 1},
      {"resume", [](IZunTimeShift* t) { return t->Resume(); }, S_OK, 1},
      {"resume again", [](IZunTimeShift* t) { return t->Resume(); }, E_FAIL, 1},
      {"stop", [](IZunTimeShift* t) { return t->StopTimeShift(); }, S_OK, 0},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(step.call(ts_.Get()), step.expected) << step.what;
    EXPECT_EQ(ts_->GetState(), step.state) << step.what;
  }
  // The page's interface: storing follows StartStoring and StopStoring.
  LONG value = -1;
  // Starting value at -1 lets the check below tell a written result from an untouched one.
  EXPECT_EQ(prop_->SetTimeShift(1), 0);
  EXPECT_EQ(prop_->GetState(&value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(prop_->StopStoring(), E_FAIL);
  EXPECT_EQ(prop_->StartStoring(), S_OK);
  EXPECT_EQ(prop_->IsStoring(&value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(prop_->StopStoring(), S_OK);
  EXPECT_EQ(prop_->IsStoring(&value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(prop_->SetTimeShift(0), 0);
  // Switched off through the page's interface, read back through the other: both act on the same
  // state.
  EXPECT_EQ(ts_->GetState(), 0);
}

TEST_F(TimeShiftTest, PausedInputPlaysOnDelayedInOrderThenReturnsToLive) {
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_EQ(ts_->StartTimeShift(), S_OK);
  std::uint32_t index = 0;
  for (; index < 5; ++index) Step(index);  // live
  ASSERT_EQ(ts_->Pause(), S_OK);
  const std::uint32_t paused_from = index;
  // Stores indexes 5 to 79: 75 steps of 40 ms make 3 s.
  for (; index < paused_from + 75; ++index) Step(index);  // 3 s stored
  ASSERT_EQ(ts_->Resume(), S_OK);
  const REFERENCE_TIME resumed_at = REFERENCE_TIME{index} * 400'000;
  // Playback from the file while the input is still stored, until the reader catches up.
  for (int guard = 0; ts_->GetState() == 1 && guard < 2000; ++guard, ++index) {
    Step(index);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(ts_->GetState(), 0) << "playback caught up with the input";
  // The loop's increment ran once more after the step that ended time-shift, so index is already
  // one past that sample.
  const std::uint32_t live_from = index - 1;  // that sample went out live
  for (int i = 0; i < 5; ++i, ++index) Step(index);
  // Flushed samples may never be counted by the sink, in which case this wait runs to its bound
  // and the test goes on.
  for (int i = 0; i < 2000 && video_sink_->GetStats().samples < static_cast<LONGLONG>(index - 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(control_->Stop(), S_OK);

  const std::vector<Arrival> arrivals = VideoArrivals();
  // Samples arrive in input order, none twice: the live ones, the stored ones delayed,
  // then live again (the return to live flushes what still waited downstream).
  ASSERT_GE(arrivals.size(), paused_from + 1u);
  // Strictly rising indexes rule out both reordering and repeats, yet allow the gap that the flush
  // can leave.
  for (std::size_t i = 1; i < arrivals.size(); ++i) EXPECT_LT(arrivals[i - 1].index, arrivals[i].index) << i;
  for (std::uint32_t i = 0; i <= paused_from; ++i) EXPECT_EQ(arrivals[i].index, i);
  // The stored pictures keep their spacing, shifted so the first plays 0.3 s after resume.
  const REFERENCE_TIME offset = resumed_at - (REFERENCE_TIME{paused_from} * 400'000 + 10'000'000) + 3'000'000;
  EXPECT_TRUE(arrivals[paused_from].discontinuity) << "playback starts with a discontinuity";
  bool live_seen = false;
  for (const Arrival& arrival : arrivals) {
    if (arrival.index >= paused_from && arrival.index < live_from && !live_seen) {
      EXPECT_EQ(arrival.start, REFERENCE_TIME{arrival.index} * 400'000 + 10'000'000 + offset) << arrival.index;
    }
    if (arrival.index >= live_from) {
      if (!live_seen) {
        EXPECT_TRUE(arrival.discontinuity) << "the return to live is a discontinuity";
      }
      live_seen = true;
      EXPECT_EQ(arrival.start, REFERENCE_TIME{arrival.index} * 400'000 + 10'000'000) << "live times";
    }
  }
  // Without this, the checks on live samples would pass unnoticed if none had arrived.
  EXPECT_TRUE(live_seen);
}

TEST_F(TimeShiftTest, SkipForwardMovesTenSecondsAheadWithADiscontinuity) {
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_EQ(ts_->StartTimeShift(), S_OK);
  ASSERT_EQ(ts_->Pause(), S_OK);
  std::uint32_t index = 0;
  for (; index < 400; ++index) Step(index);  // 16 s stored
  ASSERT_EQ(ts_->Resume(), S_OK);
  // S_OK means only that the skip was accepted; the next input sample carries it out.
  ASSERT_EQ(ts_->SkipForward(), S_OK);
  Step(index++);  // performs the skip
  EXPECT_EQ(ts_->GetState(), 1);
  const std::uint32_t played_from = index;
  for (int guard = 0; ts_->GetState() == 1 && guard < 2000; ++guard, ++index) {
    Step(index);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(ts_->GetState(), 0);
  // Counts the steps sent by the loop above. If the flush keeps arrivals below that, the wait
  // simply ends at its bound.
  WaitForVideo(index - played_from);
  ASSERT_EQ(control_->Stop(), S_OK);
  const std::vector<Arrival> arrivals = VideoArrivals();
  ASSERT_FALSE(arrivals.empty());
  // 10 s of stored video (250 pictures) were passed over; playback starts after them.
  EXPECT_GE(arrivals.front().index, 250u);
  // Allows up to nine pictures beyond the exact 250, less than 0.4 s.
  EXPECT_LT(arrivals.front().index, 260u);
  EXPECT_TRUE(arrivals.front().discontinuity);
  for (std::size_t i = 1; i < arrivals.size(); ++i) EXPECT_LT(arrivals[i - 1].index, arrivals[i].index);
}

TEST_F(TimeShiftTest, AnOutputTypeChosenDownstreamReconnectsTheUpstreamPinWithIt) {
  ComPtr<IPin> video_out = PinOf(filter_.Get(), L"VideoOut");
  ComPtr<IPin> video_in = PinOf(filter_.Get(), L"VideoIn");
  // Disconnect breaks only the pin it is given, so each end of the connection needs its own call.
  ASSERT_EQ(graph_->Disconnect(video_out.Get()), S_OK);
  ASSERT_EQ(graph_->Disconnect(video_sink_->InputPin()), S_OK);
  CMediaType before;
  ASSERT_EQ(video_in->ConnectionMediaType(&before), S_OK);
  EXPECT_EQ(before.subtype, MEDIASUBTYPE_MPEG2_VIDEO);

  // The sink now takes only the source's second type, so the connection can succeed only if the
  // filter's input side changes from MPEG-2 as well.
  video_sink_->SetAcceptedSubtypes({MEDIASUBTYPE_MPEG1Payload});
  Connect(filter_.Get(), L"VideoOut", video_sink_.Get(), L"In");
  CMediaType out_type, in_type, source_type;
  ASSERT_EQ(video_out->ConnectionMediaType(&out_type), S_OK);
  ASSERT_EQ(video_in->ConnectionMediaType(&in_type), S_OK);
  ASSERT_EQ(PinOf(video_.Get(), L"Output")->ConnectionMediaType(&source_type), S_OK);
  EXPECT_EQ(out_type.subtype, MEDIASUBTYPE_MPEG1Payload);
  EXPECT_EQ(in_type.subtype, MEDIASUBTYPE_MPEG1Payload);
  EXPECT_EQ(source_type.subtype, MEDIASUBTYPE_MPEG1Payload);

  // The graph streams as before through the joined pins.
  ASSERT_EQ(control_->Run(), S_OK);
  Step(0);
  WaitForVideo(1);
  ASSERT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(VideoArrivals().size(), 1u);
}

TEST_F(TimeShiftTest, SkipOverLessThanTenSecondsReturnsToLive) {
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_EQ(ts_->StartTimeShift(), S_OK);
  ASSERT_EQ(ts_->Pause(), S_OK);
  std::uint32_t index = 0;
  // Indexes 0 to 99 are stored, 4 s in all, so a ten-second skip runs out of data.
  for (; index < 100; ++index) Step(index);  // 4 s stored
  ASSERT_EQ(ts_->Resume(), S_OK);
  ASSERT_EQ(ts_->SkipForward(), S_OK);
  Step(index++);
  EXPECT_EQ(ts_->GetState(), 0) << "the skip reached the end of what was stored";
  Step(index++);
  WaitForVideo(2);
  ASSERT_EQ(control_->Stop(), S_OK);
  const std::vector<Arrival> arrivals = VideoArrivals();
  ASSERT_FALSE(arrivals.empty());
  EXPECT_EQ(arrivals.front().index, 100u) << "the sample that found the end goes out live";
  EXPECT_TRUE(arrivals.front().discontinuity);
}

// Stopping the graph while the file plays ends the reader before the pins can be
// disconnected (a race detector sees any delivery it still made), and the first video
// sample of the next run goes out live.
TEST_F(TimeShiftTest, StopWhilePlayingFromTheFileEndsPlaybackAndTheNextRunIsLive) {
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_EQ(ts_->StartTimeShift(), S_OK);
  ASSERT_EQ(ts_->Pause(), S_OK);
  std::uint32_t index = 0;
  for (; index < 200; ++index) Step(index);  // 8 s stored
  ASSERT_EQ(ts_->Resume(), S_OK);
  Step(index++);  // starts the reader
  // Nothing went out while paused, so a first arrival shows that the file is being played when
  // Stop is called.
  WaitForVideo(1);
  ASSERT_FALSE(VideoArrivals().empty()) << "playback from the file began";
  ASSERT_EQ(control_->Stop(), S_OK);

  ComPtr<IPin> video_out = PinOf(filter_.Get(), L"VideoOut");
  ComPtr<IPin> audio_out = PinOf(filter_.Get(), L"AudioOut");
  ASSERT_EQ(graph_->Disconnect(video_out.Get()), S_OK);
  ASSERT_EQ(graph_->Disconnect(video_sink_->InputPin()), S_OK);
  ASSERT_EQ(graph_->Disconnect(audio_out.Get()), S_OK);
  ASSERT_EQ(graph_->Disconnect(audio_sink_->InputPin()), S_OK);
  Connect(filter_.Get(), L"VideoOut", video_sink_.Get(), L"In");
  Connect(filter_.Get(), L"AudioOut", audio_sink_.Get(), L"In");
  {
    // Drops the first run's arrivals, so the exact count below covers the second run alone.
    std::lock_guard lock(mutex_);
    video_arrivals_.clear();
  }

  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_EQ(ts_->GetState(), 1) << "time-shift ends with the first video sample, not before";
  // Index 201: 200 stored steps and the one that started the reader came before it.
  const std::uint32_t first_live = index;
  Step(index++);
  EXPECT_EQ(ts_->GetState(), 0);
  Step(index++);
  WaitForVideo(2);
  ASSERT_EQ(control_->Stop(), S_OK);
  const std::vector<Arrival> arrivals = VideoArrivals();
  // Exactly two: a stored sample from the first run that still came out would raise the count.
  ASSERT_EQ(arrivals.size(), 2u);
  EXPECT_EQ(arrivals[0].index, first_live);
  EXPECT_TRUE(arrivals[0].discontinuity) << "the return to live is a discontinuity";
  EXPECT_EQ(arrivals[1].index, first_live + 1);
}

// A time-shift file on a full disk: nothing is stored, the graph hears of it once, and the
// stream stays live.
TEST_F(TimeShiftTest, AFullDiskIsReportedOnceAndTheStreamStaysLive) {
  ASSERT_EQ(ts_->SetFilePath("C:\\ZunTS.TMP"), 0);
  const std::filesystem::path file = zun::win::HostPath("C:\\ZunTS.TMP");
  // Clears what an earlier run may have left, because create_symlink throws if the name already
  // exists.
  std::filesystem::remove(file);
  std::filesystem::create_symlink("/dev/full", file);  // every write: no space left
  ComPtr<IMediaEvent> events;
  ASSERT_EQ(graph_->QueryInterface(IID_IMediaEvent, events.PutVoid()), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_EQ(ts_->StartTimeShift(), S_OK);
  ASSERT_EQ(ts_->Pause(), S_OK);
  std::uint32_t index = 0;
  // Twenty steps send forty samples while paused, yet only one event is expected for them.
  for (; index < 20; ++index) Step(index);
  std::vector<LONG> codes;
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  // A timeout of 0 makes GetEvent return at once when the queue is empty, which ends the loop.
  // Each event's parameters are freed after they have been read.
  while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
    if (code == EC_STREAM_ERROR_STILLPLAYING) {
      EXPECT_EQ(param1, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    }
    codes.push_back(code);
    events->FreeEventParams(code, param1, param2);
  }
  // Comparing the whole list also rules out any other event.
  EXPECT_EQ(codes, std::vector<LONG>{EC_STREAM_ERROR_STILLPLAYING}) << "one report for the run of failed writes";
  // Nothing was stored, so playing on passes the input through as it comes.
  ASSERT_EQ(ts_->Resume(), S_OK);
  const std::size_t live_before = VideoArrivals().size();
  for (int i = 0; i < 3; ++i) Step(index++);
  WaitForVideo(live_before + 3);
  EXPECT_EQ(VideoArrivals().size(), live_before + 3) << "live samples go on";
  ASSERT_EQ(control_->Stop(), S_OK);
  // Removes the link itself, not the device it points to.
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace zun::timeshift
