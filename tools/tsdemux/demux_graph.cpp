/*
 * Runs a transport stream file through the demultiplexer filter in a DirectShow graph, either to
 * list its programs or to play one of them. Graph builds the common front, a file source connected
 * to the demultiplexer. ScanPrograms runs that front alone and copies the program list out.
 * PlayBehindDemux and PlayProgram first connect filters to the demultiplexer's outputs and give it
 * a list and a selection through SelectFrom, then run. Both ways wait for the source to end and
 * check it for a read failure before they trust the results.
 */
#include "tsdemux/demux_graph.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "com/ptr.h"
#include "media/graph.h"
#include "media/renderer.h"
#include "stream_source.h"

namespace zun::tsdemux {
namespace {

using zun::com::ComPtr;
// Ten minutes, which PlayProgram allows each sink in turn; a sink whose end of stream does not
// arrive by then makes the result a failure.
constexpr DWORD kEndOfStreamWaitMs = 600000;

// A renderer that takes one major type as fast as it comes, counts its bytes and hands
// each sample to a handler, so the timing is the graph's.
class CountingSink final : public CBaseRenderer {
 public:
  CountingSink(const GUID& major, SampleHandler handler)
      : CBaseRenderer(CLSID_NULL, L"Counting sink", nullptr, nullptr), major_(major), handler_(std::move(handler)) {}

  HRESULT CheckMediaType(const CMediaType* type) override {
    return type->majortype == major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  bool ShouldSchedule() override { return false; }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return S_OK;
    const auto length = static_cast<std::size_t>(sample->GetActualDataLength());
    bytes_ += length;
    // The handler runs on the thread that delivers the sample and gets a view into the sample's
    // buffer, so it must copy what it wants to keep.
    if (handler_) handler_({data, length});
    return S_OK;
  }
  HRESULT EndOfStream() override {
    {
      // The flag is set under the mutex and before the notify, so a waiter cannot find it false,
      // miss the wake-up and then sleep until the time-out.
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ended_changed_.notify_all();
    return CBaseRenderer::EndOfStream();
  }

  // True once an end of stream has arrived (within the time-out).
  bool WaitForEndOfStream(DWORD timeout_ms) {
    std::unique_lock lock(mutex_);
    // The predicate also covers an end that arrived before the wait began. ended_ is not cleared
    // again, so a sink serves a single run.
    return ended_changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return ended_; });
  }
  std::uint64_t Bytes() const { return bytes_; }

 private:
  const GUID major_;
  SampleHandler handler_;
  std::uint64_t bytes_ = 0;
  std::mutex mutex_;
  std::condition_variable ended_changed_;
  bool ended_ = false;
};

// A name the filter does not know leaves the pointer null, which is the only sign of failure the
// caller gets.
ComPtr<IPin> PinByName(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  filter->FindPin(name, pin.Put());
  return pin;
}

struct Graph {
  ComPtr<IGraphBuilder> builder;
  ComPtr<CStreamSource> source;
  ComPtr<IBaseFilter> demux;

  // The source pushes samples of whole packets, small enough that even a short stream is
  // scanned in the samples the scan counts; `enough` may end its run early.
  bool Build(zun::tools::TsFileReader& reader, std::function<bool()> enough = {}) {
    if (FAILED(zun::media::CreateFilterGraph(builder.Put()))) return false;
    constexpr long kSamplesAtLeast = 64;
    constexpr auto kPacket = static_cast<long>(zun::tools::kTsPacketSize);
    // A 64th of the file in whole packets: 6400 packets give samples of 100 packets, unless the
    // cap from kSampleBytes is lower. Under 64 packets the division gives 0, and the clamp raises
    // it to one packet so that a sample is not empty.
    const auto packets = static_cast<long>(reader.FileBytes() / zun::tools::kTsPacketSize / kSamplesAtLeast);
    const long sample_bytes = std::clamp<long>(packets, 1, kSampleBytes / kPacket) * kPacket;
    source = new CStreamSource(reader, CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT), sample_bytes,
                               std::move(enough));
    HRESULT result = S_OK;
    CUnknown* object = zun::demux::CreateDemuxFilter(nullptr, &result);
    if (object == nullptr) return false;
    object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(demux.Put()));
    // Without a clock the filter runs as fast as it can; its scan then ends by sample counts.
    builder.As<IMediaFilter>()->SetSyncSource(nullptr);
    return SUCCEEDED(builder->AddFilter(source.Get(), L"Stream source")) &&
           SUCCEEDED(builder->AddFilter(demux.Get(), zun::demux::kFilterName)) &&
           SUCCEEDED(builder->ConnectDirect(source->OutputPin(),
                                            PinByName(demux.Get(), zun::demux::kInputPinName).Get(), nullptr));
  }
  // Polls the source only and has no time-out. It says nothing about how far the sinks are, which
  // is why PlayProgram waits for them separately.
  void WaitForSource() {
    while (!source->Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
};

}  // namespace

ScanResult ScanPrograms(zun::tools::TsFileReader& reader) {
  ScanResult out;
  Graph graph;
  // The demultiplexer is made in Build, after the source that asks it.
  IZunDemux* scanning = nullptr;
  // The condition holds `scanning` by reference and answers false while it is null. The pointer is
  // set before Run, so the source can stop as soon as the filter has a program list instead of
  // reading the whole file.
  if (!graph.Build(reader, [&scanning] { return scanning != nullptr && scanning->GetProgramList() != nullptr; })) {
    return out;
  }
  ComPtr<IZunDemux> demux = graph.demux.As<IZunDemux>();
  demux->SetAutoSelect(0);
  scanning = demux.Get();
  ComPtr<IMediaControl> control = graph.builder.As<IMediaControl>();
  if (FAILED(control->Run())) return out;
  graph.WaitForSource();
  out.read_failed = graph.source->ReadFailed();
  if (DemuxProgramList* list = demux->GetProgramList(); list != nullptr && !out.read_failed) {
    out.complete = true;
    int position = 0;
    for (const DemuxProgram* p = list->head; p != nullptr && position < list->count; p = p->next, ++position) {
      // The nodes belong to the filter's list, so each is copied while the graph still exists, and
      // its link is cleared because it would point at a node outside the copy.
      DemuxProgram copy = *p;
      copy.next = nullptr;
      out.programs.push_back(copy);
    }
  }
  control->Stop();
  return out;
}

std::optional<ScanResult> OpenAndScan(const char* tool, const std::string& path, zun::tools::TsFileReader& reader) {
  std::string reason;
  if (!reader.Open(path, reason)) {
    std::fprintf(stderr, "%s: cannot read %s\n", tool, reason.c_str());
    return std::nullopt;
  }
  ScanResult scan = ScanPrograms(reader);
  if (scan.read_failed) {
    std::fprintf(stderr, "%s: cannot read %s\n", tool, reader.error().c_str());
    return std::nullopt;
  }
  // Tested before the list, because a file without packets has no list either and would get the
  // less telling message below.
  if (reader.PacketsRead() == 0) {
    std::fprintf(stderr, "%s: %s is not a transport stream: no packet in its %llu bytes\n", tool, path.c_str(),
                 static_cast<unsigned long long>(reader.FileBytes()));
    return std::nullopt;
  }
  if (!scan.complete || scan.programs.empty()) {
    std::fprintf(stderr, "%s: %s: %s in its %llu packets\n", tool, path.c_str(),
                 scan.complete ? "the program list is empty" : "no complete program list (PAT and PMT)",
                 static_cast<unsigned long long>(reader.PacketsRead()));
    return std::nullopt;
  }
  return scan;
}

namespace {

// Hands the filter `programs` and selects `index`; false when the selection is refused.
bool SelectFrom(IZunDemux* demux, const std::vector<DemuxProgram>& programs, std::vector<DemuxProgram>& records,
                int index) {
  // All copies are in place before an address is taken, since a growing vector could move the
  // nodes. The caller owns `records`, so the linked nodes outlive this call.
  records = programs;
  for (std::size_t i = 0; i + 1 < records.size(); ++i) records[i].next = &records[i + 1];
  if (!records.empty()) records.back().next = nullptr;
  DemuxProgramList list{static_cast<int>(records.size()), records.empty() ? nullptr : &records.front(),
                        records.empty() ? nullptr : &records.back()};
  demux->SetProgramList(&list);
  demux->SetAutoSelect(0);
  return demux->SelectProgram(index) != 0;
}

}  // namespace

bool PlayBehindDemux(zun::tools::TsFileReader& reader, const std::vector<DemuxProgram>& programs, int index,
                     const wchar_t* output, IBaseFilter* downstream, const wchar_t* name, const wchar_t* input,
                     const std::function<void()>& at_end) {
  Graph graph;
  if (!graph.Build(reader)) return false;
  ComPtr<IPin> downstream_input = PinByName(downstream, input);
  if (FAILED(graph.builder->AddFilter(downstream, name)) || !downstream_input ||
      FAILED(
          graph.builder->ConnectDirect(PinByName(graph.demux.Get(), output).Get(), downstream_input.Get(), nullptr))) {
    return false;
  }
  std::vector<DemuxProgram> records;
  ComPtr<IZunDemux> demux = graph.demux.As<IZunDemux>();
  if (!SelectFrom(demux.Get(), programs, records, index)) return false;
  ComPtr<IMediaControl> control = graph.builder.As<IMediaControl>();
  if (FAILED(control->Run())) return false;
  graph.WaitForSource();
  const bool read = !graph.source->ReadFailed();
  // Called before Stop, so the caller can look at its filter while the graph has not been stopped,
  // and only when the file was read without an error.
  if (read && at_end) at_end();
  control->Stop();
  graph.builder->RemoveFilter(downstream);
  return read;
}

PlayResult PlayProgram(zun::tools::TsFileReader& reader, const std::vector<DemuxProgram>& programs, int index,
                       const SampleHandler& on_video, const SampleHandler& on_audio) {
  PlayResult out;
  Graph graph;
  if (!graph.Build(reader)) return out;
  ComPtr<CountingSink> video_sink(new CountingSink(MEDIATYPE_Video, on_video));
  ComPtr<CountingSink> audio_sink(new CountingSink(MEDIATYPE_Audio, on_audio));
  graph.builder->AddFilter(video_sink.Get(), L"Video sink");
  graph.builder->AddFilter(audio_sink.Get(), L"Audio sink");
  if (FAILED(graph.builder->ConnectDirect(PinByName(graph.demux.Get(), zun::demux::kVideoPinName).Get(),
                                          video_sink->InputPin(), nullptr)) ||
      FAILED(graph.builder->ConnectDirect(PinByName(graph.demux.Get(), zun::demux::kAudioPinName).Get(),
                                          audio_sink->InputPin(), nullptr))) {
    return out;
  }
  std::vector<DemuxProgram> records;
  ComPtr<IZunDemux> demux = graph.demux.As<IZunDemux>();
  if (!SelectFrom(demux.Get(), programs, records, index)) return out;
  ComPtr<IMediaControl> control = graph.builder.As<IMediaControl>();
  const auto start = std::chrono::steady_clock::now();
  if (FAILED(control->Run())) return out;
  graph.WaitForSource();
  out.read_failed = graph.source->ReadFailed();
  // Both sinks must report their end. A time-out in either leaves ok false, though the time and
  // the byte counts are still filled in; after a read failure both waits are skipped.
  out.ok = !out.read_failed && video_sink->WaitForEndOfStream(kEndOfStreamWaitMs) &&
           audio_sink->WaitForEndOfStream(kEndOfStreamWaitMs);
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  control->Stop();
  // Taken after Stop, because the counter has no lock and the delivering thread must be done with
  // it.
  out.video_bytes = video_sink->Bytes();
  out.audio_bytes = audio_sink->Bytes();
  return out;
}

}  // namespace zun::tsdemux
