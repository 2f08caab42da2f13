/*
 * Drives the filter graph from building to teardown on small synthetic streams, and checks the
 * bytes, counts and states that come out at the sink. The ChainTest cases share one fixture: its
 * set-up wires source, transform and sink, each test steers them through the graph's control,
 * event and seeking interfaces, and its teardown stops the graph before it compares sample and
 * object counts. The RenderTest cases instead let the graph pick filters from registrations, whose
 * class creators read global lists that a test must fill before it renders. The remaining tests
 * build their own graphs to cover pushing from a file and changing the type of a live connection.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "com/factory.h"
#include "media/clock.h"
#include "media/event_window.h"
#include "media/events.h"
#include "media/graph.h"
#include "media/null_sinks.h"
#include "media/prompt_wakeups.h"
#include "media/push_source.h"
#include "media/registry.h"
#include "test_filters.h"
#include "zun/testing/test_paths.h"

namespace {

using namespace media_test;

// A whole run is 200 samples of 1000 bytes, 200000 bytes in all. The expected counts, positions
// and durations below derive from these constants, so changing one keeps them in step.
constexpr LONG kSampleBytes = 1000;
constexpr int kSamples = 200;
constexpr REFERENCE_TIME kSampleTime = MILLISECONDS;

// Polls on the calling thread, one millisecond or more apart, and gives up after 10000 tries, so a
// failure takes at least ten seconds. The predicate may run many times and must have no side
// effects.
template <class Predicate>
bool WaitUntil(Predicate done) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Works out what the transform should produce without using it: each byte is complemented (0x0F
// becomes 0xF0) and the result is hashed with the function that the sink's checksum is compared
// against. The cast is needed because ~ widens a BYTE to int.
std::uint64_t InvertedChecksum(const std::vector<BYTE>& bytes, std::size_t from = 0) {
  std::vector<BYTE> inverted;
  for (std::size_t i = from; i < bytes.size(); ++i) inverted.push_back(static_cast<BYTE>(~bytes[i]));
  return zun::media::Checksum(inverted.data(), inverted.size());
}

// A pin without an allocator counts as having no samples out, so this can also be asked of a
// disconnected pin. The cast is unchecked: the allocator must really be a CBaseAllocator.
LONG OutstandingOf(IMemAllocator* allocator) {
  return allocator == nullptr ? 0 : static_cast<CBaseAllocator*>(allocator)->OutstandingSamples();
}

// A source, an inverting transform and a null sink, joined by pin names.
class ChainTest : public ::testing::Test {
 protected:
  // The chain is connected from the source downwards, so the transform has its input type before
  // its output pin is connected. The null media type leaves the choice to the two pins.
  void SetUp() override {
    ASSERT_EQ(zun::media::CreateFilterGraph(graph_.Put()), S_OK);
    CFilePushSource::Options options;
    options.type = VideoType(kSubA);
    options.sample_bytes = kSampleBytes;
    options.sample_duration = kSampleTime;
    options.buffers = 4;
    source_ = new CFilePushSource(bytes_, options);
    ASSERT_EQ(graph_->AddFilter(source_.Get(), L"Source"), S_OK);
    ASSERT_EQ(graph_->AddFilter(invert_.Get(), L"Invert"), S_OK);
    ASSERT_EQ(graph_->AddFilter(sink_.Get(), L"Sink"), S_OK);
    ASSERT_EQ(graph_->ConnectDirect(PinByName(source_.Get(), L"Output").Get(),
                                    PinByName(invert_.Get(), L"XForm In").Get(), nullptr),
              S_OK);
    ASSERT_EQ(graph_->ConnectDirect(PinByName(invert_.Get(), L"XForm Out").Get(), PinByName(sink_.Get(), L"In").Get(),
                                    nullptr),
              S_OK);
    control_ = graph_.As<IMediaControl>();
    events_ = graph_.As<IMediaEventEx>();
    seeking_ = graph_.As<IMediaSeeking>();
  }

  // Stop comes first, even for tests that have already stopped, because the counts compared below
  // must no longer be moving.
  void TearDown() override {
    control_->Stop();
    EXPECT_EQ(OutstandingOf(source_->OutputPin()->Allocator()), 0);
    EXPECT_EQ(OutstandingOf(invert_->OutputPin()->Allocator()), 0);
    // Every sample the source gave was taken by the sink or refused on the way.
    const CFilePushSource::Counts counts = source_->GetCounts();
    EXPECT_EQ(counts.delivered, sink_->GetStats().samples);
    // Every pointer is dropped by hand here, since the members themselves are destroyed only after
    // this function returns. The three control interfaces belong to the graph and keep it alive
    // just as graph_ does; one left set would make the object count below come out too high.
    control_.Reset();
    events_.Reset();
    seeking_.Reset();
    graph_.Reset();
    source_.Reset();
    invert_.Reset();
    sink_.Reset();
    EXPECT_EQ(zun::com::LiveObjectCount(), live_before_);
  }

  // Must stay the first member. Members are initialised in declaration order, so the count is
  // taken before invert_ and sink_ are created; moved below them it would include both filters and
  // no longer match the count after teardown.
  LONG live_before_ = zun::com::LiveObjectCount();
  // Exactly 200 full samples, so no short sample ends the stream.
  std::vector<BYTE> bytes_ = PatternBytes(kSampleBytes * kSamples);
  ComPtr<IGraphBuilder> graph_;
  ComPtr<CFilePushSource> source_;
  ComPtr<CInvertTransform> invert_{new CInvertTransform};
  ComPtr<CNullVideoSink> sink_{new CNullVideoSink};
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaEventEx> events_;
  ComPtr<IMediaSeeking> seeking_;
};

TEST_F(ChainTest, RunsToTheEndWithEverySampleAccountedFor) {
  ASSERT_EQ(control_->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(events_->WaitForCompletion(10000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // Read after completion, when the end of the stream has reached the sink and the numbers are
  // final.
  const CNullSink::Stats stats = sink_->GetStats();
  EXPECT_EQ(stats.samples, kSamples);
  EXPECT_EQ(stats.bytes, kSampleBytes * kSamples);
  EXPECT_EQ(stats.checksum, InvertedChecksum(bytes_));
  EXPECT_EQ(stats.end_of_streams, 1);
  const CFilePushSource::Counts counts = source_->GetCounts();
  EXPECT_EQ(counts.delivered, kSamples);
  EXPECT_EQ(counts.refused, 0);
  EXPECT_EQ(invert_->starts, 1);
  ASSERT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(invert_->stops, 1);
  // After the stop the position is still the end of the stream, 200 sample times, and has not gone
  // back to zero.
  LONGLONG position = 0;
  EXPECT_EQ(seeking_->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, kSamples * kSampleTime);
}

// The thread that waits in the sink for each sample's time runs with short slices, so a
// busy machine runs it soon after its wake-up. (A kernel without slices of a thread's own
// is left as it is.)
TEST_F(ChainTest, TheThreadWaitingForASamplesTimeAsksForPromptWakeUps) {
  // Tried on a short-lived thread, because the request concerns the thread that makes it and the
  // test's own thread should keep its scheduling. The join makes the result ready to read.
  bool granted = false;
  std::thread([&] { granted = zun::media::AskForPromptWakeUps(); }).join();
  if (!granted) GTEST_SKIP() << "the kernel grants no time slices of a thread's own";
  std::mutex mutex;
  std::vector<std::chrono::nanoseconds> slices;
  // The hook runs on the thread that delivers the sample, and ThreadSlice has to be called there
  // to report that thread's slice. The vector is shared with the test's thread, hence the lock.
  sink_->SetSampleHook([&](IMediaSample*) {
    std::lock_guard lock(mutex);
    slices.push_back(zun::media::ThreadSlice());
  });
  // Without syncing to a clock the sink would have no sample time to wait for, so both the sync
  // and a clock on the graph are set before running.
  sink_->SetSyncToClock(true);
  ASSERT_EQ(graph_->SetDefaultSyncSource(), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(events_->WaitForCompletion(10000, &code), S_OK);
  std::lock_guard lock(mutex);
  // One entry for each sample shows that the hook saw them all; the loop would pass on an empty
  // list.
  ASSERT_EQ(slices.size(), static_cast<std::size_t>(kSamples));
  for (std::size_t i = 0; i < slices.size(); ++i) {
    ASSERT_EQ(slices[i], std::chrono::nanoseconds(zun::media::kPromptSlice)) << "sample " << i;
  }
}

TEST_F(ChainTest, PausedFlushedSoughtAndStoppedOnAControlledClock) {
  // This clock moves only when the test advances it, so the number of samples due at each step is
  // exact and does not depend on the machine's speed.
  ComPtr<CManualClock> clock(new CManualClock(0));
  ASSERT_EQ(graph_.As<IMediaFilter>()->SetSyncSource(clock.Get()), S_OK);
  sink_->SetSyncToClock(true);
  auto samples = [this] { return sink_->GetStats().samples; };

  // Paused, the sink holds the first sample: the pause completes, nothing is drawn.
  ASSERT_EQ(control_->Pause(), S_OK);
  OAFilterState state = 0;
  // Waits for the pause to complete, which happens once the first sample has reached the sink. The
  // zero checked next is therefore a sample held back, not one that has yet to arrive.
  EXPECT_EQ(control_->GetState(10000, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(samples(), 0);

  // Running, samples are drawn as the clock reaches their times.
  ASSERT_EQ(control_->Run(), S_OK);
  clock->Advance(10 * kSampleTime);
  // Ten sample times on, the samples starting at 0, 1, and so on up to 10 are due. Both ends
  // count, which makes 11.
  ASSERT_TRUE(WaitUntil([&] { return samples() == 11; }));
  ASSERT_EQ(control_->Pause(), S_OK);
  clock->Advance(50 * kSampleTime);
  // Polling cannot show that nothing happens, so the streaming thread gets a moment in which it
  // could wrongly draw.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(samples(), 11);  // time passing in pause draws nothing
  ASSERT_EQ(control_->Run(), S_OK);
  clock->Advance(5 * kSampleTime);
  // The clock has moved 65 sample times, but the 50 spent in pause do not count as stream time. At
  // 10 + 5 = 15 the samples 0 to 15 are due, 16 in all.
  ASSERT_TRUE(WaitUntil([&] { return samples() == 16; }));

  // Seeking mid-stream flushes and goes on from the new position with fresh stream times.
  LONGLONG target = 100 * kSampleTime;
  ASSERT_EQ(seeking_->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  // Stream time starts afresh at the seek and 100 samples remain, so an advance of 200 sample
  // times makes all of them due.
  clock->Advance(kSamples * kSampleTime);
  LONG code = 0;
  ASSERT_EQ(events_->WaitForCompletion(10000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  const CNullSink::Stats stats = sink_->GetStats();
  EXPECT_EQ(stats.flushes, 1);
  EXPECT_GE(stats.discontinuities, 2);
  // Each start of pushing opens a segment; the seek's segment begins at its position.
  EXPECT_EQ(stats.new_segments, 2);
  EXPECT_EQ(stats.segment_start, target);
  // Sample times count from the seek position: the last sample, number 199, starts 99 sample times
  // after the target at 100.
  EXPECT_EQ(stats.last_start, (kSamples - 100 - 1) * kSampleTime);
  // The 16 samples drawn before the seek plus the 100 from the target to the end are the least
  // that must have arrived.
  EXPECT_GE(stats.samples, 16 + 100);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking_->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, kSamples * kSampleTime);
  // Seeking answers on the pins too: the transform asks its source.
  ComPtr<IMediaSeeking> pin_seeking = PinByName(invert_.Get(), L"XForm Out").As<IMediaSeeking>();
  ASSERT_TRUE(pin_seeking);
  EXPECT_EQ(pin_seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, kSamples * kSampleTime);
  // The sink told the transform how late it drew.
  std::lock_guard lock(invert_->quality_mutex);
  EXPECT_FALSE(invert_->lateness.empty());
}

// Stops the graph while the sink keeps hold of the thread that delivers to it, once in pause and
// once waiting for the clock. Stop has to release that thread, or it could not return itself.
TEST_F(ChainTest, StopWhileDeliveryIsBlockedReturnsPromptly) {
  struct Case {
    const char* what;
    bool sync;
    bool run;
  };
  const Case cases[] = {{"paused renderer holds its sample", false, false},
                        {"running renderer waits for a time that never comes", true, true}};
  for (const Case& c : cases) {
    ComPtr<CManualClock> clock(new CManualClock(0));
    graph_.As<IMediaFilter>()->SetSyncSource(clock.Get());
    sink_->SetSyncToClock(c.sync);
    // Rewinds to the start, as the case before leaves the stream used.
    LONGLONG start = 0;
    seeking_->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    ASSERT_EQ(c.run ? control_->Run() : control_->Pause(), S_OK) << c.what;
    // The source waits on the transform, which waits on the sink.
    if (c.run) {
      // The clock stays at 0, so sample 0 is due at once and drawn, while sample 1 waits for a
      // time that does not come.
      ASSERT_TRUE(WaitUntil([&] { return sink_->GetStats().samples == 1; })) << c.what;
    } else {
      OAFilterState state = 0;
      ASSERT_EQ(control_->GetState(10000, &state), S_OK) << c.what;
    }
    // The checks above show where the first sample is, not that the source has run into the block
    // behind it. The short sleep lets it get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stop runs on a thread of its own so that this one can put a limit on how long it takes.
    auto stopping = std::async(std::launch::async, [this] { return control_->Stop(); });
    ASSERT_EQ(stopping.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.what;
    EXPECT_EQ(stopping.get(), S_OK) << c.what;
    // One is the most either case may draw: the running case has already drawn sample 0, and
    // stopping must not let sample 1 through.
    EXPECT_LE(sink_->GetStats().samples, 1) << c.what;
  }
}

TEST_F(ChainTest, NamesEnumerationAndRemoval) {
  ComPtr<CNullVideoSink> second(new CNullVideoSink);
  // This code is a success: the filter is added, under a name the graph has altered to be unique,
  // as the query below shows.
  EXPECT_EQ(graph_->AddFilter(second.Get(), L"Sink"), VFW_S_DUPLICATE_NAME);
  EXPECT_EQ(graph_->AddFilter(second.Get(), nullptr), S_OK);  // already there: nothing changes
  FILTER_INFO info{};
  ASSERT_EQ(second->QueryFilterInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"Sink 0001");
  EXPECT_TRUE(zun::com::IsSameObject(info.pGraph, graph_.Get()));
  // QueryFilterInfo hands out a counted reference to the graph. Keeping it would leave the graph
  // alive and fail the object count in the teardown.
  info.pGraph->Release();

  ComPtr<IBaseFilter> found;
  ASSERT_EQ(graph_->FindFilterByName(L"Invert", found.Put()), S_OK);
  EXPECT_TRUE(zun::com::IsSameObject(found.Get(), static_cast<IBaseFilter*>(invert_.Get())));
  // Names are matched with regard to case.
  EXPECT_EQ(graph_->FindFilterByName(L"invert", found.Put()), VFW_E_NOT_FOUND);

  ComPtr<IEnumFilters> filters;
  ASSERT_EQ(graph_->EnumFilters(filters.Put()), S_OK);
  IBaseFilter* all[8] = {};
  ULONG count = 0;
  filters->Next(8, all, &count);
  // The chain's three filters and the second sink. Asking for eight shows that the enumerator
  // stops at four, and each filter returned carries a reference to release.
  EXPECT_EQ(count, 4u);
  for (ULONG i = 0; i < count; ++i) all[i]->Release();

  // Removing a filter disconnects it from its neighbours.
  ASSERT_EQ(graph_->RemoveFilter(invert_.Get()), S_OK);
  EXPECT_FALSE(source_->OutputPin()->IsConnected());
  EXPECT_FALSE(sink_->InputPin()->IsConnected());
  ASSERT_EQ(invert_->QueryFilterInfo(&info), S_OK);
  // A filter outside a graph reports no graph, so here there is nothing to release.
  EXPECT_EQ(info.pGraph, nullptr);
  EXPECT_EQ(graph_->RemoveFilter(invert_.Get()), VFW_E_NOT_FOUND);
}

// The message poster is a plain function with no context argument, so it leaves what it was given
// in globals. They are atomic because the post need not come from the test's thread.
std::atomic<OAHWND> g_posted_window{0};
std::atomic<UINT> g_posted_message{0};
std::atomic<LPARAM> g_posted_data{0};

void RecordPost(OAHWND window, UINT message, WPARAM, LPARAM data) {
  g_posted_window = window;
  g_posted_message = message;
  g_posted_data = data;
}

TEST_F(ChainTest, EventsGoToTheNotifyWindowAndTheQueue) {
  // The poster is set outside the fixture's graph and would outlast this test, so the one it
  // replaces is kept and put back at the end.
  const zun::media::WindowMessagePoster previous = zun::media::SetWindowMessagePoster(&RecordPost);
  ASSERT_EQ(events_->SetNotifyWindow(0x5A5A, 0x0403, 77), S_OK);
  ASSERT_EQ(events_->CancelDefaultHandling(EC_COMPLETE), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  ASSERT_EQ(events_->GetEvent(&code, &param1, &param2, 10000), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // Without the graph's own handling the renderer's event names the renderer.
  EXPECT_EQ(param2, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(sink_.Get())));
  // Pairs with GetEvent and frees whatever the event's parameters hold, here possibly a reference
  // to the sink that the teardown's count would notice.
  EXPECT_EQ(events_->FreeEventParams(code, param1, param2), S_OK);
  EXPECT_EQ(g_posted_window, 0x5A5A);
  EXPECT_EQ(g_posted_message, 0x0403u);
  EXPECT_EQ(g_posted_data, 77);
  // With a timeout of zero this looks without waiting, and finds that completion was queued only
  // once.
  EXPECT_EQ(events_->GetEvent(&code, &param1, &param2, 0), E_ABORT);
  zun::media::SetWindowMessagePoster(previous);
}

// ---------------------------------------------------------------------------------------

constexpr CLSID kPreferredSink = zun::com::MakeGuid("{9D1C0000-0000-4000-8000-000000000101}");
constexpr CLSID kNormalSink = zun::com::MakeGuid("{9D1C0000-0000-4000-8000-000000000102}");
constexpr CLSID kUnusedSink = zun::com::MakeGuid("{9D1C0000-0000-4000-8000-000000000103}");
constexpr CLSID kInvertClass = zun::com::MakeGuid("{9D1C0000-0000-4000-8000-000000000104}");

// What the registered sinks accept. The creators in RenderTest capture nothing and read these
// lists when the graph creates a sink, so a test sets them before it renders or connects.
std::vector<GUID> g_preferred_takes;
std::vector<GUID> g_normal_takes;

CUnknown* MakeSink(const std::vector<GUID>& takes) {
  auto* sink = new CNullVideoSink;
  sink->SetAcceptedSubtypes(takes);
  return sink;
}

// Registers one input pin for video of any subtype, GUID_NULL being the wildcard. Every such sink
// is thus a candidate for any video output, and a mismatch shows only when the sink itself refuses
// the connection.
zun::media::FilterRegistration SinkRegistration(const CLSID& clsid, const wchar_t* name, DWORD merit) {
  return {
      clsid, name, merit, {{L"Input", false, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, GUID_NULL}}}}};
}

// The classes can be created for as long as the fixture lives, but the graph considers a filter
// only while a test holds a registration scope for it. That lets each test choose its own
// candidates and merits.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zun::media::CreateFilterGraph(graph_.Put()), S_OK); }

  // Lists the names in the enumerator's order, which the tests compare as well as the names
  // themselves.
  std::vector<std::wstring> FilterNames() {
    std::vector<std::wstring> names;
    ComPtr<IEnumFilters> filters;
    graph_->EnumFilters(filters.Put());
    for (;;) {
      // Declared inside the loop so that each filter's reference is released before the next is
      // fetched.
      ComPtr<IBaseFilter> filter;
      ULONG fetched = 0;
      if (filters->Next(1, filter.Put(), &fetched) != S_OK) break;
      FILTER_INFO info{};
      filter->QueryFilterInfo(&info);
      if (info.pGraph) info.pGraph->Release();
      names.push_back(info.achName);
    }
    return names;
  }

  zun::com::ClassRegistration preferred_class_{kPreferredSink, L"Preferred sink",
                                               [](IUnknown*, HRESULT*) { return MakeSink(g_preferred_takes); }};
  zun::com::ClassRegistration normal_class_{kNormalSink, L"Normal sink",
                                            [](IUnknown*, HRESULT*) { return MakeSink(g_normal_takes); }};
  zun::com::ClassRegistration unused_class_{kUnusedSink, L"Unused sink",
                                            [](IUnknown*, HRESULT*) { return MakeSink({}); }};
  zun::com::ClassRegistration invert_class_{kInvertClass, L"Invert", &CInvertTransform::Create};
  ComPtr<IGraphBuilder> graph_;
};

TEST_F(RenderTest, ChoosesRegisteredFiltersByMerit) {
  struct Case {
    const char* what;
    std::vector<GUID> preferred_takes;
    std::vector<GUID> normal_takes;
    bool with_unused;
    bool with_invert;
    HRESULT result;
    std::vector<std::wstring> filters;
  };
  // The source offers nothing that both sinks refuse by accident: in the bridging case neither
  // takes its type directly, so only the inverter's output can reach the preferred sink. In the
  // last case both sinks refuse and the unused one is barred by its merit, leaving the source
  // alone.
  const Case cases[] = {
      {"higher merit wins", {kSubA}, {kSubA}, true, false, S_OK, {L"Source", L"Preferred sink"}},
      {"a refusal passes to the next", {kSubB}, {kSubA}, true, false, S_OK, {L"Source", L"Normal sink"}},
      {"a transform bridges the types",
       {kInverted},
       {kSubC},
       false,
       true,
       S_OK,
       {L"Source", L"Invert", L"Preferred sink"}},
      {"do-not-use filters are never picked", {kSubC}, {kSubC}, true, false, VFW_E_CANNOT_RENDER, {L"Source"}},
  };
  for (const Case& c : cases) {
    // Gives each case a new graph; otherwise the filters of the case before would appear in its
    // list.
    SetUp();
    g_preferred_takes = c.preferred_takes;
    g_normal_takes = c.normal_takes;
    zun::media::FilterRegistrationScope preferred(SinkRegistration(kPreferredSink, L"Preferred sink", MERIT_PREFERRED));
    zun::media::FilterRegistrationScope normal(SinkRegistration(kNormalSink, L"Normal sink", MERIT_NORMAL));
    // An optional lets a registration be conditional and still last to the end of this pass, so it
    // covers the Render call and is gone for the next case.
    std::optional<zun::media::FilterRegistrationScope> unused;
    if (c.with_unused) unused.emplace(SinkRegistration(kUnusedSink, L"Unused sink", MERIT_DO_NOT_USE));
    std::optional<zun::media::FilterRegistrationScope> invert;
    if (c.with_invert) {
      invert.emplace(zun::media::FilterRegistration{
          kInvertClass,
          L"Invert",
          MERIT_NORMAL,
          {{L"Input", false, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, GUID_NULL}}},
           {L"Output", false, true, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, kInverted}}}}});
    }
    ComPtr<CManualSource> source(new CManualSource);
    ASSERT_EQ(graph_->AddFilter(source.Get(), L"Source"), S_OK);
    EXPECT_EQ(graph_->Render(source->OutputPin()), c.result) << c.what;
    // The whole list is compared, so a filter that was tried and refused must also have been taken
    // out of the graph again.
    EXPECT_EQ(FilterNames(), c.filters) << c.what;
  }
}

TEST_F(RenderTest, ConnectPutsAConverterBetweenPins) {
  zun::media::FilterRegistrationScope invert(zun::media::FilterRegistration{
      kInvertClass,
      L"Invert",
      MERIT_NORMAL,
      {{L"Input", false, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, GUID_NULL}}},
       {L"Output", false, true, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, kInverted}}}}});
  ComPtr<CManualSource> source(new CManualSource);
  ComPtr<CNullVideoSink> sink(new CNullVideoSink);
  sink->SetAcceptedSubtypes({kInverted});
  graph_->AddFilter(source.Get(), L"Source");
  graph_->AddFilter(sink.Get(), L"Sink");
  // Shows first that the pins cannot agree by themselves, so the success of Connect must come from
  // the filter it inserts.
  EXPECT_EQ(graph_->ConnectDirect(source->OutputPin(), sink->InputPin(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
  ASSERT_EQ(graph_->Connect(source->OutputPin(), sink->InputPin()), S_OK);
  // The inverter comes last because Connect adds it after the two filters placed by hand.
  EXPECT_EQ(FilterNames(), (std::vector<std::wstring>{L"Source", L"Sink", L"Invert"}));
  EXPECT_EQ(sink->InputPin()->CurrentMediaType().subtype, kInverted);
}

TEST_F(RenderTest, CaptureBuilderRendersAStream) {
  g_preferred_takes = {kSubA};
  zun::media::FilterRegistrationScope preferred(SinkRegistration(kPreferredSink, L"Preferred sink", MERIT_PREFERRED));
  ComPtr<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(zun::media::CreateCaptureGraphBuilder(builder.Put()), S_OK);
  ASSERT_EQ(builder->SetFiltergraph(graph_.Get()), S_OK);
  ComPtr<CManualSource> source(new CManualSource);
  ASSERT_EQ(graph_->AddFilter(source.Get(), L"Source"), S_OK);
  // The source is passed as IUnknown, and the cast picks which base interface supplies it. With no
  // renderer named, the builder has to find the registered sink.
  EXPECT_EQ(builder->RenderStream(nullptr, nullptr, static_cast<IPin*>(source->OutputPin()), nullptr, nullptr), S_OK);
  EXPECT_TRUE(source->OutputPin()->IsConnected());
  EXPECT_EQ(builder->RenderStream(nullptr, nullptr, static_cast<IBaseFilter*>(source.Get()), nullptr, nullptr),
            VFW_E_NOT_FOUND);  // no unconnected output left
}

// A file read whole, pushed three times over as one stream: the last short sample of each
// pass is followed by the first of the next, and the sink sees the bytes three times in
// order. A source and a sink that read none of the bytes they count still count them all.
TEST(FilePushSource, PushesTheFileOnceForEachPass) {
  // At 1000 bytes a sample each pass gives 1000, 1000 and 500 bytes, so three passes make 9
  // samples and 7500 bytes. Passes run together without the short samples would make only 8.
  const std::vector<BYTE> bytes = PatternBytes(2500);
  const std::filesystem::path file = zun::testing::ScratchDir() / "pushed.bin";
  // The stream is a temporary, closed and flushed at the end of this statement, so the file is
  // complete before the source reads it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<BYTE> thrice;
  for (int pass = 0; pass < 3; ++pass) thrice.insert(thrice.end(), bytes.begin(), bytes.end());
  for (const bool checksummed : {true, false}) {
    SCOPED_TRACE(checksummed ? "checksummed" : "counted only");
    CFilePushSource::Options options;
    options.type = VideoType(kSubA);
    options.sample_bytes = 1000;
    options.passes = 3;
    options.checksummed = checksummed;
    // Starts as a failure so that S_OK can only have been written by FromFile; the test of a
    // missing file starts from S_OK for the same reason.
    HRESULT result = E_FAIL;
    ComPtr<CFilePushSource> source(CFilePushSource::FromFile(file, options, &result));
    ASSERT_EQ(result, S_OK);
    ComPtr<CNullVideoSink> sink(new CNullVideoSink);
    sink->SetChecksummed(checksummed);
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
    ASSERT_EQ(graph->AddFilter(source.Get(), L"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.Get(), L"Sink"), S_OK);
    ASSERT_EQ(
        graph->ConnectDirect(PinByName(source.Get(), L"Output").Get(), PinByName(sink.Get(), L"In").Get(), nullptr),
        S_OK);
    ASSERT_EQ(graph.As<IMediaControl>()->Run(), S_OK);
    ASSERT_TRUE(sink->WaitForEndOfStream(10000));
    graph.As<IMediaControl>()->Stop();
    const CNullSink::Stats stats = sink->GetStats();
    EXPECT_EQ(stats.samples, 9);
    EXPECT_EQ(stats.bytes, 7500);
    // When nothing is checksummed both ends must still report the starting value, while their byte
    // counts are the same as before.
    const std::uint64_t expected =
        checksummed ? zun::media::Checksum(thrice.data(), thrice.size()) : zun::media::kChecksumStart;
    EXPECT_EQ(stats.checksum, expected);
    const CFilePushSource::Counts counts = source->GetCounts();
    EXPECT_EQ(counts.delivered_bytes, 7500);
    EXPECT_EQ(counts.delivered_checksum, expected);
    for (IBaseFilter* filter : {static_cast<IBaseFilter*>(source.Get()), static_cast<IBaseFilter*>(sink.Get())}) {
      graph->RemoveFilter(filter);
    }
  }
}

// A missing file gives no source and says so.
TEST(FilePushSource, AMissingFileIsNotFound) {
  HRESULT result = S_OK;
  EXPECT_EQ(CFilePushSource::FromFile(zun::testing::ScratchDir() / "absent.bin", {}, &result), nullptr);
  EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST(Reconnect, ChangesTheTypeOfAStreamingConnection) {
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
  ComPtr<CManualSource> source(new CManualSource);
  ComPtr<CRecordingSink> sink(new CRecordingSink);
  // Both ends accept two subtypes, which leaves room to change the connection from one to the
  // other; kSubC is in none of the lists and serves as the type to be refused.
  source->offered = {kSubA, kSubB};
  source->accepted = {kSubA, kSubB};
  sink->accepted = {kSubA, kSubB};
  graph->AddFilter(source.Get(), L"Source");
  graph->AddFilter(sink.Get(), L"Sink");
  ASSERT_EQ(graph->ConnectDirect(source->OutputPin(), sink->InputPin(), nullptr), S_OK);
  ComPtr<IMediaControl> control = graph.As<IMediaControl>();
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_EQ(source->Send(1), S_OK);

  // From a streaming thread, as a decoder does when the picture size changes.
  const CMediaType wider = VideoType(kSubB);
  // The join ends the reconnection before the new type is checked. No input pin is passed, only
  // the output pin and the flag for a direct connection.
  std::thread([&] {
    ComPtr<IGraphConfig> config = graph.As<IGraphConfig>();
    EXPECT_EQ(config->Reconnect(source->OutputPin(), nullptr, &wider, nullptr, nullptr,
                                AM_GRAPH_CONFIG_RECONNECT_DIRECTCONNECT),
              S_OK);
  }).join();
  EXPECT_EQ(sink->InputPin()->CurrentMediaType().subtype, kSubB);
  EXPECT_EQ(source->Send(2), S_OK);
  const CMediaType refused = VideoType(kSubC);
  EXPECT_EQ(graph.As<IGraphConfig>()->Reconnect(source->OutputPin(), sink->InputPin(), &refused, nullptr, nullptr, 0),
            VFW_E_TYPE_NOT_ACCEPTED);
  ASSERT_EQ(control->Stop(), S_OK);
  // Stopped, IFilterGraph2 reconnects with a given type.
  const CMediaType first = VideoType(kSubA);
  // Reconnects from the input pin and checks the type on the output pin, so both ends must have
  // changed.
  EXPECT_EQ(graph.As<IFilterGraph2>()->ReconnectEx(sink->InputPin(), &first), S_OK);
  EXPECT_EQ(source->OutputPin()->CurrentMediaType().subtype, kSubA);
  // Sample 1 went out before the change of type and sample 2 after it; neither was lost or
  // repeated.
  EXPECT_EQ(sink->Received(), (std::vector<int>{1, 2}));
}

}  // namespace
