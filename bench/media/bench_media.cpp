// What one sample costs on its way through the framework: taken from an allocator,
// delivered through a pin (directly, through a transform, or through an output queue with
// its own thread) to a sink that only counts it, and returned to its allocator. Neither the
// source nor the sink touches the sample's bytes, so what is timed is the framework (the
// transform's copy is the one byte-wise step, as a transform does).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "com/ptr.h"
#include "media/output_queue.h"
#include "media/renderer.h"
#include "media/transform.h"

namespace {

using zun::com::ComPtr;

// Pushes small samples through chains of filters wired up by hand, without a filter graph, and
// reports the cost per sample. BenchSource supplies the samples, Copy is the optional middle
// stage, and CountingSink ends the chain. The three benchmarks share one pattern: connect the
// pins, Start, loop over Fill and delivery, then Halt. All the filters agree on the single media
// type from StreamType and on samples of 1316 bytes.
constexpr LONG kSampleBytes = 188 * 7;

CMediaType StreamType() {
  CMediaType type(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
  type.SetFormatType(GUID_NULL);
  return type;
}

class BenchSource final : public CBaseFilter {
 public:
  class Pin final : public CBaseOutputPin {
   public:
    explicit Pin(BenchSource* source) : CBaseOutputPin(L"Bench out", source, &source->lock_, nullptr, L"Output") {}
    // S_FALSE is a success code to the SUCCEEDED macro, so a caller sees the refusal only by
    // comparing with S_OK.
    HRESULT CheckMediaType(const CMediaType* type) override { return *type == StreamType() ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int position, CMediaType* type) override {
      if (position != 0) return VFW_S_NO_MORE_ITEMS;
      *type = StreamType();
      return S_OK;
    }
    // Overwrites whatever the request held and asks for 16 buffers. Samples still waiting in the
    // output queue occupy buffers, so this number bounds how far the source can run ahead of the
    // sink there.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
      request->cBuffers = 16;
      request->cbBuffer = kSampleBytes;
      ALLOCATOR_PROPERTIES actual{};
      return allocator->SetProperties(request, &actual);
    }
  };
  BenchSource() : CBaseFilter(L"Bench source", nullptr, &lock_, CLSID_NULL), pin_(this) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  Pin* OutputPin() { return &pin_; }

  // The caller receives a reference it has to account for: the direct runs release it after
  // Deliver, while the queue run passes it on to Receive and does not release it itself. Every
  // sample carries the same times, 0 to 1, as nothing here is played to a clock.
  IMediaSample* Fill() {
    IMediaSample* sample = nullptr;
    if (FAILED(pin_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return nullptr;
    sample->SetActualDataLength(kSampleBytes);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 1;
    sample->SetTime(&start, &stop);
    return sample;
  }

 private:
  // Declared before pin_, whose constructor is given the address of this lock; members are built
  // in order of declaration and destroyed in reverse.
  CCritSec lock_;
  Pin pin_;
};

// A renderer that counts samples and ends of stream, and reads nothing of the samples.
class CountingSink final : public CBaseRenderer {
 public:
  CountingSink() : CBaseRenderer(CLSID_NULL, L"Counting sink", nullptr, nullptr) {}
  HRESULT CheckMediaType(const CMediaType* type) override {
    return *type == StreamType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT DoRenderSample(IMediaSample*) override {
    // Relaxed order is enough because the counter publishes no other data. It has to be atomic
    // since the queue run delivers from another thread than the one that reads it.
    samples_.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
  }
  // Answering false keeps the samples' start times from pacing the run, which would put waiting
  // into the figures.
  bool ShouldSchedule() override { return false; }
  HRESULT EndOfStream() override {
    {
      // The flag is set under the mutex so that a waiter cannot miss it between its test and its
      // sleep; notifying after the unlock spares the woken thread a wait for the mutex. Nothing
      // resets the flag, so a sink serves one run.
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ended_changed_.notify_all();
    return CBaseRenderer::EndOfStream();
  }

  LONGLONG Samples() const { return samples_.load(std::memory_order_relaxed); }
  bool WaitForEndOfStream(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate covers an end that came before the call as well as spurious wake-ups; a
    // timeout returns false.
    return ended_changed_.wait_for(lock, timeout, [this] { return ended_; });
  }

 private:
  std::atomic<LONGLONG> samples_{0};
  std::mutex mutex_;
  std::condition_variable ended_changed_;
  bool ended_ = false;
};

class Copy final : public CTransformFilter {
 public:
  Copy() : CTransformFilter(L"Copy", nullptr, CLSID_NULL) {}
  HRESULT CheckInputType(const CMediaType*) override { return S_OK; }
  HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    *type = StreamType();
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 4;
    request->cbBuffer = kSampleBytes;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
  }
  HRESULT Transform(IMediaSample* input, IMediaSample* output) override {
    BYTE* in = nullptr;
    BYTE* out = nullptr;
    input->GetPointer(&in);
    output->GetPointer(&out);
    // The length fits because Fill sets 1316 bytes and the output buffers are requested at that
    // same size.
    std::memcpy(out, in, static_cast<std::size_t>(input->GetActualDataLength()));
    output->SetActualDataLength(input->GetActualDataLength());
    return S_OK;
  }
};

// Filters are started in the order given. The callers list the sink first and the source last, so
// the receiving side is running before anything is delivered.
void Start(std::initializer_list<CBaseFilter*> filters) {
  for (CBaseFilter* filter : filters) filter->Run(0);
}
// Stops the filters and undoes their connections (pins hold their peers' filters).
void Halt(std::initializer_list<CBaseFilter*> filters) {
  // All filters are stopped before any pin is disconnected, since a pin refuses to disconnect
  // while its filter is active. The second loop visits both ends of a connection; otherwise the
  // references between peers would keep the filters alive after the ComPtrs are gone.
  for (CBaseFilter* filter : filters) filter->Stop();
  for (CBaseFilter* filter : filters) {
    for (int i = 0; i < filter->GetPinCount(); ++i) filter->GetPin(i)->Disconnect();
  }
}

void BM_SampleThroughPin(benchmark::State& state) {
  ComPtr<BenchSource> source(new BenchSource);
  ComPtr<CountingSink> sink(new CountingSink);
  source->OutputPin()->Connect(sink->InputPin(), nullptr);
  Start({sink.Get(), source.Get()});
  for (auto _ : state) {
    IMediaSample* sample = source->Fill();
    source->OutputPin()->Deliver(sample);
    sample->Release();
  }
  Halt({sink.Get(), source.Get()});
  // Read after Halt, and compared so that a broken connection does not pass for a very fast one.
  if (sink->Samples() != static_cast<LONGLONG>(state.iterations())) state.SkipWithError("samples lost");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampleThroughPin);

// The sample from Fill is copied into a second one from the transform's output side, so an
// iteration pays for two samples and two deliveries.
void BM_SampleThroughTransform(benchmark::State& state) {
  ComPtr<BenchSource> source(new BenchSource);
  ComPtr<Copy> copy(new Copy);
  ComPtr<CountingSink> sink(new CountingSink);
  source->OutputPin()->Connect(copy->InputPin(), nullptr);
  copy->OutputPin()->Connect(sink->InputPin(), nullptr);
  Start({sink.Get(), copy.Get(), source.Get()});
  for (auto _ : state) {
    IMediaSample* sample = source->Fill();
    source->OutputPin()->Deliver(sample);
    sample->Release();
  }
  Halt({sink.Get(), copy.Get(), source.Get()});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampleThroughTransform);

void BM_SampleThroughQueue(benchmark::State& state) {
  ComPtr<BenchSource> source(new BenchSource);
  ComPtr<CountingSink> sink(new CountingSink);
  source->OutputPin()->Connect(sink->InputPin(), nullptr);
  Start({sink.Get(), source.Get()});
  {
    HRESULT result = S_OK;
    // The two flags turn off the automatic choice and ask for a worker thread outright; samples
    // are sent in batches of one.
    COutputQueue queue(sink->InputPin(), &result, false, true, 1, false, 10);
    for (auto _ : state) queue.Receive(source->Fill());
    // The end of stream follows the samples through the queue, so once the sink reports it, they
    // have all been counted. Only then may the block end and destroy the queue. Draining happens
    // after the loop and is not timed.
    queue.EOS();
    sink->WaitForEndOfStream(std::chrono::seconds(10));
  }
  Halt({sink.Get(), source.Get()});
  if (sink->Samples() != static_cast<LONGLONG>(state.iterations())) state.SkipWithError("samples lost");
  state.SetItemsProcessed(state.iterations());
}
// Part of the work is done on the queue's thread, which the calling thread's CPU time would leave
// out, so the wall clock is used.
BENCHMARK(BM_SampleThroughQueue)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
