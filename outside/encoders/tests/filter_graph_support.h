// A graph of push source -> encoder -> null sink for the encoder filter tests: the sink
// keeps every sample's bytes, times and sync flag.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "com/factory.h"
#include "com/ptr.h"
#include "media/events.h"
#include "media/graph.h"
#include "media/null_sinks.h"
#include "media/push_source.h"

namespace zun::encoders::testing {

using zun::com::ComPtr;

// Feeds prepared bytes through one encoder and gathers what comes out, so a test can check it
// sample by sample or as one stream. The constructor builds and links the whole graph; a test then
// looks at connected(), calls RunToEnd(), and reads Samples() or Stream(). The sink's hook appends
// to a list during the run, and the readers copy that list under the same mutex.
struct ReceivedSample {
  std::vector<uint8_t> bytes;
  bool timed = false;
  REFERENCE_TIME start = 0, stop = 0;
  bool sync_point = false;
};

inline ComPtr<IPin> FindPinNamed(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  EXPECT_EQ(filter->FindPin(name, pin.Put()), S_OK);
  return pin;
}

class EncoderGraph {
 public:
  // `configure` sees the encoder before anything is connected.
  template <typename Configure>
  EncoderGraph(REFCLSID encoder_class, const wchar_t* in_pin, const wchar_t* out_pin, std::vector<BYTE> input,
               const CFilePushSource::Options& options, const GUID& sink_major, Configure configure) {
    EXPECT_EQ(zun::media::CreateFilterGraph(graph_.Put()), S_OK);
    source_ = new CFilePushSource(std::move(input), options);
    source_filter_ = ComPtr<IBaseFilter>(source_);
    EXPECT_EQ(CoCreateInstance(encoder_class, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, encoder_.PutVoid()),
              S_OK);
    sink_ = new CNullSink(CLSID_NullAudioSink, L"Sink", sink_major, nullptr);
    sink_filter_ = ComPtr<IBaseFilter>(sink_);
    // The hook captures this, so the object has to stay at one address while the sink can call it.
    // It is installed before the graph can run, so the first sample is caught too.
    sink_->SetSampleHook([this](IMediaSample* sample) {
      ReceivedSample received;
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      received.bytes.assign(data, data + sample->GetActualDataLength());
      // Only a plain S_OK counts as timed: a sample with a start but no stop time returns a
      // different success code and stays untimed.
      received.timed = sample->GetTime(&received.start, &received.stop) == S_OK;
      received.sync_point = sample->IsSyncPoint() == S_OK;
      std::lock_guard lock(mutex_);
      samples_.push_back(std::move(received));
    });
    // Without an encoder, configure is never handed a null pointer and connected_ stays false.
    if (encoder_.Get() == nullptr) return;
    configure(encoder_.Get());
    EXPECT_EQ(graph_->AddFilter(source_filter_.Get(), L"Source"), S_OK);
    EXPECT_EQ(graph_->AddFilter(encoder_.Get(), L"Encoder"), S_OK);
    EXPECT_EQ(graph_->AddFilter(sink_filter_.Get(), L"Sink"), S_OK);
    // ConnectDirect puts no converter between the pins, so the encoder itself must accept the
    // source's type. The second link is tried only after the first succeeds.
    connected_ = graph_->ConnectDirect(FindPinNamed(source_filter_.Get(), L"Output").Get(),
                                       FindPinNamed(encoder_.Get(), in_pin).Get(), nullptr) == S_OK &&
                 graph_->ConnectDirect(FindPinNamed(encoder_.Get(), out_pin).Get(),
                                       FindPinNamed(sink_filter_.Get(), L"In").Get(), nullptr) == S_OK;
  }

  bool connected() const { return connected_; }
  IBaseFilter* encoder() { return encoder_.Get(); }

  // Runs the graph until the end of the stream; false when it does not end.
  bool RunToEnd() {
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    if (graph_->QueryInterface(IID_IMediaControl, control.PutVoid()) != S_OK ||
        graph_->QueryInterface(IID_IMediaEvent, events.PutVoid()) != S_OK)
      return false;
    if (FAILED(control->Run())) return false;
    constexpr LONG kGenerousMs = 120'000;
    LONG code = 0;
    const bool ended = events->WaitForCompletion(kGenerousMs, &code) == S_OK;
    // Stops after a timeout as well, so the graph is not left running.
    control->Stop();
    return ended;
  }

  std::vector<ReceivedSample> Samples() {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  std::vector<uint8_t> Stream() {
    std::vector<uint8_t> all;
    // Samples() returns a copy, so the lock is already released while the bytes are joined in
    // arrival order.
    for (const ReceivedSample& sample : Samples()) all.insert(all.end(), sample.bytes.begin(), sample.bytes.end());
    return all;
  }

 private:
  ComPtr<IGraphBuilder> graph_;
  CFilePushSource* source_ = nullptr;
  ComPtr<IBaseFilter> source_filter_;
  ComPtr<IBaseFilter> encoder_;
  CNullSink* sink_ = nullptr;
  ComPtr<IBaseFilter> sink_filter_;
  bool connected_ = false;
  std::mutex mutex_;
  std::vector<ReceivedSample> samples_;
};

}  // namespace zun::encoders::testing
