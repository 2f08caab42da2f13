#include "demux_graph.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "com/ptr.h"
#include "demux_filter.h"
#include "media/async_source.h"
#include "media/graph.h"
#include "media/renderer.h"
#include "stream_source.h"
#include "win/paths.h"

namespace zun::tsdemux {
namespace {

using zun::com::ComPtr;
constexpr DWORD kEndOfStreamWaitMs = 600000;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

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
    if (handler_) handler_({data, length});
    return S_OK;
  }
  HRESULT EndOfStream() override {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ended_changed_.notify_all();
    return CBaseRenderer::EndOfStream();
  }

  // True once an end of stream has arrived (within the time-out).
  bool WaitForEndOfStream(DWORD timeout_ms) {
    std::unique_lock lock(mutex_);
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

ComPtr<IPin> PinByName(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  filter->FindPin(name, pin.Put());
  return pin;
}

struct Graph {
  ComPtr<IGraphBuilder> builder;
  ComPtr<CStreamSource> source;
  ComPtr<IBaseFilter> demux;

  // A push source (samples of whole packets, small enough that even a short stream is
  // scanned) when `stream` is given, else the file reader on `file` (pull mode).
  bool Build(const std::vector<std::uint8_t>* stream, const std::filesystem::path& file) {
    if (FAILED(zun::media::CreateFilterGraph(builder.Put()))) return false;
    ComPtr<IBaseFilter> upstream;
    ComPtr<IPin> output;
    if (stream != nullptr) {
      constexpr long kSamplesAtLeast = 64;
      const long packets = static_cast<long>(stream->size() / kTsPacketBytes / kSamplesAtLeast);
      const long sample_bytes = std::clamp<long>(packets, 1, kSampleBytes / kTsPacketBytes) * kTsPacketBytes;
      source = new CStreamSource(*stream, CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT), sample_bytes);
      upstream = source.Get();
      output = source->OutputPin();
    } else {
      if (FAILED(zun::media::CreateAsyncFileSource(upstream.Put()))) return false;
      ComPtr<IFileSourceFilter> loader = upstream.As<IFileSourceFilter>();
      const std::wstring name = Wide(zun::win::WindowsPath(std::filesystem::absolute(file)));
      if (!loader || FAILED(loader->Load(name.c_str(), nullptr))) return false;
      output = PinByName(upstream.Get(), L"Output");
    }
    HRESULT result = S_OK;
    CUnknown* object = zun::demux::CZunFilter::CreateInstance(nullptr, &result);
    if (object == nullptr) return false;
    object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(demux.Put()));
    // Without a clock the filter runs as fast as it can; its scan then ends by sample counts.
    builder.As<IMediaFilter>()->SetSyncSource(nullptr);
    return SUCCEEDED(builder->AddFilter(upstream.Get(), L"File Source (Async.)")) &&
           SUCCEEDED(builder->AddFilter(demux.Get(), zun::demux::kFilterName)) &&
           SUCCEEDED(builder->ConnectDirect(output.Get(), PinByName(demux.Get(), zun::demux::kInputPinName).Get(), nullptr));
  }
  void WaitForSource() {
    while (!source->Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
};

}  // namespace

ScanResult ScanPrograms(const std::vector<std::uint8_t>& stream) {
  ScanResult out;
  Graph graph;
  if (!graph.Build(&stream, {})) return out;
  ComPtr<IZunDemux> demux = graph.demux.As<IZunDemux>();
  demux->SetAutoSelect(0);
  ComPtr<IMediaControl> control = graph.builder.As<IMediaControl>();
  if (FAILED(control->Run())) return out;
  graph.WaitForSource();
  if (DemuxProgramList* list = demux->GetProgramList()) {
    out.complete = true;
    int position = 0;
    for (const DemuxProgram* p = list->head; p != nullptr && position < list->count; p = p->next, ++position) {
      DemuxProgram copy = *p;
      copy.next = nullptr;
      out.programs.push_back(copy);
    }
  }
  control->Stop();
  return out;
}

namespace {

// Hands the filter `programs` and selects `index`; false when the selection is refused.
bool SelectFrom(IZunDemux* demux, const std::vector<DemuxProgram>& programs, std::vector<DemuxProgram>& records,
                int index) {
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

bool PlayBehindDemux(const std::vector<std::uint8_t>& stream, const std::vector<DemuxProgram>& programs, int index,
                     const wchar_t* output, IBaseFilter* downstream, const wchar_t* name, const wchar_t* input,
                     const std::function<void()>& at_end) {
  Graph graph;
  if (!graph.Build(&stream, {})) return false;
  ComPtr<IPin> downstream_input = PinByName(downstream, input);
  if (FAILED(graph.builder->AddFilter(downstream, name)) || !downstream_input ||
      FAILED(graph.builder->ConnectDirect(PinByName(graph.demux.Get(), output).Get(), downstream_input.Get(), nullptr))) {
    return false;
  }
  std::vector<DemuxProgram> records;
  ComPtr<IZunDemux> demux = graph.demux.As<IZunDemux>();
  if (!SelectFrom(demux.Get(), programs, records, index)) return false;
  ComPtr<IMediaControl> control = graph.builder.As<IMediaControl>();
  if (FAILED(control->Run())) return false;
  graph.WaitForSource();
  if (at_end) at_end();
  control->Stop();
  graph.builder->RemoveFilter(downstream);
  return true;
}

PlayResult PlayProgram(const std::filesystem::path& file, const std::vector<DemuxProgram>& programs, int index,
                       const SampleHandler& on_video, const SampleHandler& on_audio) {
  PlayResult out;
  Graph graph;
  if (!graph.Build(nullptr, file)) return out;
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
  out.ok = video_sink->WaitForEndOfStream(kEndOfStreamWaitMs) && audio_sink->WaitForEndOfStream(kEndOfStreamWaitMs);
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  control->Stop();
  out.video_bytes = video_sink->Bytes();
  out.audio_bytes = audio_sink->Bytes();
  return out;
}

}  // namespace zun::tsdemux
