// A graph around one multiplexer filter for the filter tests: hand-driven sources for
// "Video" and "Audio", and the sinks the tests attach to its outputs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "com/factory.h"
#include "com/ptr.h"
#include "es_source.h"
#include "media/base_pins.h"
#include "media/file_writer.h"
#include "media/graph.h"
#include "media/null_sinks.h"
#include "mux/izunmux.h"
#include "zun/testing/test_paths.h"

namespace zun::mux::testing {

using zun::com::ComPtr;

inline constexpr int kDataStreamTestBuffers = 10;

// A failed lookup is recorded as a test failure but does not stop the caller. The returned pointer
// owns a reference, and when used as a temporary inside a ConnectDirect call it lives until that
// call has returned.
inline ComPtr<IPin> PinOf(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  EXPECT_EQ(filter->FindPin(name, pin.Put()), S_OK) << "no pin named this";
  return pin;
}

// A source without a thread: the test delivers each sample by hand.
class CHandSource final : public CBaseFilter {
 public:
  class Pin final : public CBaseOutputPin {
   public:
    Pin(CHandSource* source, CMediaType type)
        : CBaseOutputPin(L"Hand out", source, &source->lock_, nullptr, L"Output"), type_(std::move(type)) {}
    HRESULT CheckMediaType(const CMediaType* type) override {
      // Only major type and subtype are compared, so the format type that MuxGraph sets on the
      // video type plays no part here.
      return type->majortype == type_.majortype && type->subtype == type_.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
      // VFW_S_NO_MORE_ITEMS is a success code, so a caller that enumerates types has to compare
      // with S_OK rather than use SUCCEEDED.
      if (position != 0) return VFW_S_NO_MORE_ITEMS;
      *type = type_;
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
      // Each of the four buffers holds 262,144 bytes. Send copies an elementary-stream sample
      // whole into one buffer, so no sample may be larger than that.
      request->cBuffers = 4;
      request->cbBuffer = 256 * 1024;
      ALLOCATOR_PROPERTIES actual{};
      return allocator->SetProperties(request, &actual);
    }

   private:
    CMediaType type_;
  };

  explicit CHandSource(CMediaType type) : CBaseFilter(L"Hand source", nullptr, &lock_, CLSID_NULL), pin_(this, type) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }

  // Runs on the test's own thread. When no buffer can be had, that error is returned and nothing
  // is delivered; otherwise the answer is that of the downstream pin. With flags 0 the request for
  // a buffer may wait while all of them are held downstream.
  HRESULT Send(const EsSample& es) {
    IMediaSample* sample = nullptr;
    HRESULT result = pin_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(result)) return result;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::copy(es.bytes.begin(), es.bytes.end(), data);
    sample->SetActualDataLength(static_cast<LONG>(es.bytes.size()));
    if (es.has_time) {
      REFERENCE_TIME start = es.start;
      // The stop time is only a formal one, a single 100 ns unit after the start. A sample without
      // a time gets neither time nor sync point.
      REFERENCE_TIME stop = es.start + 1;
      sample->SetTime(&start, &stop);
    }
    sample->SetSyncPoint(es.has_time ? TRUE : FALSE);
    result = pin_.Deliver(sample);
    // Gives back the reference from GetDeliveryBuffer whether or not Deliver succeeded; without
    // this the buffer would never return to the small pool.
    sample->Release();
    return result;
  }
  void End() { pin_.DeliverEndOfStream(); }

 private:
  // Declared before the pin because the pin is built with its address and must not outlive it.
  CCritSec lock_;
  Pin pin_;
};

// A sink that keeps every sample it gets (so its upstream allocator runs dry).
class CHoldingSink final : public CBaseFilter {
 public:
  class Pin final : public CBaseInputPin {
   public:
    explicit Pin(CHoldingSink* sink)
        : CBaseInputPin(L"Holding in", sink, &sink->lock_, nullptr, L"Input"), sink_(sink) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    // The base class decides first whether the sample is acceptable; anything but S_OK is passed
    // back and the sample is not kept.
    HRESULT Receive(IMediaSample* sample) override {
      const HRESULT result = CBaseInputPin::Receive(sample);
      if (result != S_OK) return result;
      // The sender drops its own reference after delivery, so this extra one is what keeps the
      // buffer out of the allocator until ReleaseAll.
      sample->AddRef();
      std::lock_guard lock(sink_->mutex_);
      sink_->held_.push_back(sample);
      sink_->changed_.notify_all();
      return S_OK;
    }
    HRESULT Inactive() override {
      // The buffers go back before the base class makes the pin inactive, so the upstream
      // allocator is not left waiting for them while the graph stops.
      sink_->ReleaseAll();
      return CBaseInputPin::Inactive();
    }

   private:
    CHoldingSink* sink_;
  };

  CHoldingSink() : CBaseFilter(L"Holding sink", nullptr, &lock_, CLSID_NULL), pin_(this) {}
  // Covers samples still held if the pin was never made inactive. The body runs before the members
  // are destroyed, so the mutex and the list still exist.
  ~CHoldingSink() override { ReleaseAll(); }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  // Counts the samples held at this moment, not all that ever came, since ReleaseAll empties the
  // list. Returns at once if there are already enough, and false after 30 seconds.
  bool WaitForHeld(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return held_.size() >= count; });
  }
  void ReleaseAll() {
    std::lock_guard lock(mutex_);
    for (IMediaSample* sample : held_) sample->Release();
    // Emptying the list under the same lock makes a second call harmless: Inactive and the
    // destructor may both come here, and each reference is released once.
    held_.clear();
  }

 private:
  CCritSec lock_;
  Pin pin_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<IMediaSample*> held_;
};

// A test constructs this, attaches sinks with the Connect methods, then runs the graph and feeds
// it with Push and EndStreams. The sample hooks write to `recorded` and `video_starts` under
// `mutex`.
struct MuxGraph {
  // Uses EXPECT throughout because the ASSERT macros return from the function, which a constructor
  // cannot do; later steps therefore still run after a failure.
  explicit MuxGraph(bool connect_inputs) {
    // The module is found through the registry, as the TV program finds it.
    EXPECT_EQ(zun::com::RegisterServer(zun::testing::ProgramPath("qelmux.ax").c_str()), S_OK);
    EXPECT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_ZunMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()), S_OK);
    EXPECT_EQ(filter->QueryInterface(IID_IZunMux, mux.PutVoid()), S_OK);
    EXPECT_EQ(graph->AddFilter(filter.Get(), L"Mux"), S_OK);
    EXPECT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
    EXPECT_EQ(graph->QueryInterface(IID_IMediaEvent, events.PutVoid()), S_OK);
    // Without inputs both source pointers stay null, so Push and EndStreams must not be called on
    // such a graph.
    if (!connect_inputs) return;
    CMediaType video_type(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
    video_type.SetFormatType(FORMAT_MPEG2Video);
    video_source = new CHandSource(video_type);
    audio_source = new CHandSource(CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO));
    EXPECT_EQ(graph->AddFilter(video_source.Get(), L"Video source"), S_OK);
    EXPECT_EQ(graph->AddFilter(audio_source.Get(), L"Audio source"), S_OK);
    EXPECT_EQ(
        graph->ConnectDirect(PinOf(video_source.Get(), L"Output").Get(), PinOf(filter.Get(), L"Video").Get(), nullptr),
        S_OK);
    EXPECT_EQ(
        graph->ConnectDirect(PinOf(audio_source.Get(), L"Output").Get(), PinOf(filter.Get(), L"Audio").Get(), nullptr),
        S_OK);
  }

  // A failed ASSERT leaves only this helper, not the calling test; the same holds for the other
  // Connect methods.
  void ConnectDataStreamToFile(const wchar_t* name) {
    ComPtr<IBaseFilter> writer;
    ASSERT_EQ(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, writer.PutVoid()),
              S_OK);
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(writer->QueryInterface(IID_IFileSinkFilter, sink.PutVoid()), S_OK);
    ASSERT_EQ(sink->SetFileName(name, nullptr), S_OK);
    ASSERT_EQ(graph->AddFilter(writer.Get(), L"File writer"), S_OK);
    ASSERT_EQ(
        graph->ConnectDirect(PinOf(filter.Get(), L"Data Stream").Get(), PinOf(writer.Get(), L"Input").Get(), nullptr),
        S_OK);
  }

  void ConnectDataStreamToHoldingSink() {
    holder = new CHoldingSink;
    ASSERT_EQ(graph->AddFilter(holder.Get(), L"Holder"), S_OK);
    ASSERT_EQ(
        graph->ConnectDirect(PinOf(filter.Get(), L"Data Stream").Get(), PinOf(holder.Get(), L"Input").Get(), nullptr),
        S_OK);
  }

  // "Data Stream" into a sink that keeps the program stream in memory.
  void ConnectDataStreamToMemory() {
    memory_sink = new CNullSink(CLSID_NULL, L"Memory sink", MEDIATYPE_Stream, nullptr);
    // The hook captures `this`, so the graph has to be stopped before this object goes: `mutex`
    // and `recorded` are declared last and destroyed first.
    memory_sink->SetSampleHook([this](IMediaSample* sample) {
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      std::lock_guard lock(mutex);
      recorded.insert(recorded.end(), data, data + sample->GetActualDataLength());
    });
    ASSERT_EQ(graph->AddFilter(memory_sink.Get(), L"Memory sink"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinOf(filter.Get(), L"Data Stream").Get(), memory_sink->InputPin(), nullptr), S_OK);
  }
  // One whole recording into the memory sink: run, every sample, the ends of both
  // streams, the program stream's end, stop. Empty when the end did not arrive.
  std::vector<std::uint8_t> RecordToMemory(const EsStreams& streams) {
    {
      std::lock_guard lock(mutex);
      recorded.clear();
    }
    // Done before Run so that it cannot wipe anything the new run has counted.
    memory_sink->ResetStats();
    EXPECT_EQ(control->Run(), S_OK);
    Push(streams);
    EndStreams();
    const bool ended = memory_sink->WaitForEndOfStream(30'000);
    EXPECT_TRUE(ended) << "the recording did not end";
    // Reached even when the end did not arrive, so the graph is stopped in either case.
    EXPECT_EQ(control->Stop(), S_OK);
    std::lock_guard lock(mutex);
    // The copy is made while the lock is still held. A partial recording is replaced by an empty
    // vector, so it cannot be taken for a whole one.
    return ended ? recorded : std::vector<std::uint8_t>{};
  }

  void ConnectPassThrough() {
    video_sink = new CNullVideoSink;
    audio_sink = new CNullAudioSink;
    video_sink->SetSampleHook([this](IMediaSample* sample) {
      REFERENCE_TIME start = 0;
      REFERENCE_TIME stop = 0;
      std::lock_guard lock(mutex);
      // A sample without a time is noted as -1, which keeps one entry per sample. SUCCEEDED also
      // accepts a sample that has a start but no stop time.
      video_starts.push_back(SUCCEEDED(sample->GetTime(&start, &stop)) ? start : -1);
    });
    ASSERT_EQ(graph->AddFilter(video_sink.Get(), L"Video sink"), S_OK);
    ASSERT_EQ(graph->AddFilter(audio_sink.Get(), L"Audio sink"), S_OK);
    ASSERT_EQ(
        graph->ConnectDirect(PinOf(filter.Get(), L"Video Output").Get(), PinOf(video_sink.Get(), L"In").Get(), nullptr),
        S_OK);
    ASSERT_EQ(
        graph->ConnectDirect(PinOf(filter.Get(), L"Audio Output").Get(), PinOf(audio_sink.Get(), L"In").Get(), nullptr),
        S_OK);
  }

  // Delivers the samples in capture order (the first `limit` of them).
  void Push(const EsStreams& streams, std::size_t limit = static_cast<std::size_t>(-1)) {
    std::size_t v = 0;
    std::size_t a = 0;
    // The limit counts video and audio together, and its default is the largest size_t, in effect
    // no limit. The indices are local, so a second call starts again from the first sample.
    while ((v < streams.video.size() || a < streams.audio.size()) && v + a < limit) {
      // Merges two lists that must each be sorted by `order`: video orders 0 and 3 with audio 1
      // and 2 go out as 0, 1, 2, 3. Equal orders send audio first, and once one list is used up
      // the other supplies the rest.
      const bool video =
          a >= streams.audio.size() || (v < streams.video.size() && streams.video[v].order < streams.audio[a].order);
      if (video) {
        // The result is dropped, so a refused sample does not end the loop.
        video_source->Send(streams.video[v++]);
      } else {
        audio_source->Send(streams.audio[a++]);
      }
    }
  }
  void EndStreams() {
    video_source->End();
    audio_source->End();
  }
  // Needs ConnectPassThrough first. Polls up to 30,000 times with a sleep of 1 ms, so it gives up
  // after at least 30 seconds; both counts must be reached in the same look.
  bool WaitForPassed(LONGLONG video, LONGLONG audio) {
    for (int i = 0; i < 30'000; ++i) {
      if (video_sink->GetStats().samples >= video && audio_sink->GetStats().samples >= audio) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ComPtr<IBaseFilter> filter;
  ComPtr<IZunMux> mux;
  ComPtr<CHandSource> video_source;
  ComPtr<CHandSource> audio_source;
  ComPtr<CHoldingSink> holder;
  ComPtr<CNullVideoSink> video_sink;
  ComPtr<CNullAudioSink> audio_sink;
  ComPtr<CNullSink> memory_sink;
  std::mutex mutex;
  std::vector<std::uint8_t> recorded;
  // Grows for the life of this object; unlike `recorded`, it is not cleared between runs.
  std::vector<REFERENCE_TIME> video_starts;
};

}  // namespace zun::mux::testing
