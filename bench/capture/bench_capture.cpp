// Frames per second of simulated capture: 720x576 YUY2 PAL frames (two fields each)
// made by the simulated chip's video source, moved by the RISC engine running the
// driver's programs into buffers on scattered physical pages, and completed by the
// driver's DPC, which hands each buffer straight back as a new request; then the same
// through the analog capture filter into a graph.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "com/ptr.h"
#include "kernel/ks_video.h"
#include "kernel/physical_memory.h"
#include "kernel/registers.h"
#include "kernel/stream_class.h"
#include "kinoport/driver.h"
#include "kinoport/media_formats.h"
#include "ks/analog_capture.h"
#include "ks/kernel_capture_device.h"
#include "ks/kernel_channel.h"
#include "media/capture_interfaces.h"
#include "media/graph.h"
#include "media/media_type.h"
#include "media/null_sinks.h"
#include "sim/chip/bt878.h"

namespace {

constexpr LONG kWidth = 720;
constexpr LONG kHeight = 576;
// YUY2 packs two pixels into four bytes, hence two bytes a pixel: 720 * 2 * 576 = 829,440 bytes a
// frame, with no padding between rows.
constexpr ULONG kImageSize = kWidth * 2 * kHeight;
constexpr int kBuffers = 4;
constexpr unsigned kReaderWaitMs = 10'000;

// One capture request's memory. The driver's request points at both the data and the header, so a
// Buffer must stay at the same address and outlive the stream.
struct Buffer {
  UCHAR* data = nullptr;
  std::unique_ptr<zun::kernel::PhysicalMapping> mapping;
  // Raw bytes rather than a KSSTREAM_HEADER, because the frame info follows the header in the same
  // block; the alignment makes the cast in stream_header() usable.
  alignas(8) UCHAR header[sizeof(KSSTREAM_HEADER) + kFrameInfoSize] = {};
  KSSTREAM_HEADER* stream_header() { return reinterpret_cast<KSSTREAM_HEADER*>(header); }
};

// Builds the format as a typed struct, then returns its bytes, because OpenStream takes a
// KSDATAFORMAT pointer to a block whose true length stands in FormatSize.
std::vector<UCHAR> Yuy2Format() {
  KS_DATAFORMAT_VIDEOINFOHEADER format{};
  format.DataFormat.FormatSize = sizeof(format);
  format.DataFormat.SampleSize = kImageSize;
  format.DataFormat.MajorFormat = zun::driver::kMajorVideo;
  format.DataFormat.SubFormat = zun::driver::kSubtypeYuy2;
  format.DataFormat.Specifier = zun::driver::kSpecifierVideoInfo;
  // In units of 100 ns: 400,000 is 40 ms, PAL's 25 frames a second.
  format.VideoInfoHeader.AvgTimePerFrame = 400000;
  auto& bitmap = format.VideoInfoHeader.bmiHeader;
  bitmap = {sizeof(bitmap), kWidth, kHeight, 1, 16, zun::driver::FourCc("YUY2"), kImageSize, 0, 0, 0, 0};
  std::vector<UCHAR> block(sizeof(format));
  std::memcpy(block.data(), &format, sizeof(format));
  return block;
}

// The card in this process: the simulated chip behind its register window and the
// driver started under a stream-class host, its decoder in PAL B.
class Card {
 public:
  Card() : window_(chip, zun::sim::Bt878::kWindowSize) {
    // Driver state outlives a Card, and the benchmark library may call a benchmark function
    // several times with different iteration counts, so each Card begins by resetting it.
    zun::driver::ResetDriverState();
    chip.SetVideoSignal({true, true, true});
    physical_device_.Config = &chip.Config();
    zun::driver::DriverEntry(&driver_, nullptr);
    host_ = std::make_unique<zun::kernel::StreamClassDevice>(
        driver_, zun::kernel::DeviceResources{window_.base(), zun::sim::Bt878::kWindowSize, 11, &physical_device_});
    // A failed start leaves started_ false and no interrupt connected; callers must check
    // started() before they use the host.
    if (host_->Start() != STATUS_SUCCESS) return;
    // The handler holds `this`, which is why a Card can't be copied.
    chip.ConnectInterrupt([this] { return host_->ServiceInterrupt(); });
    zun::driver::SetDecoderStandard(host_->DeviceExtension(), zun::driver::standard::kPalB);
    started_ = true;
  }
  // Runs before the members are destroyed, so the chip can no longer call into host_ while host_
  // goes away.
  ~Card() { chip.ConnectInterrupt(nullptr); }
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  bool started() const { return started_; }
  zun::kernel::StreamClassDevice& host() { return *host_; }

  // The frames of the benchmark's iterations, two fields each; `before_field` runs
  // before every field.
  void CaptureFrames(benchmark::State& state, const std::function<void()>& before_field) {
    // One iteration is one whole frame, so the time per iteration reads as the time per frame.
    for (auto _ : state) {
      for (int field = 0; field < 2; ++field) {
        before_field();
        chip.AdvanceField();
      }
    }
  }
  void Report(benchmark::State& state, double frames) {
    // kIsRate divides the count by the measured time, which is wall time here because both
    // benchmarks ask for UseRealTime.
    state.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["dma_faults"] = static_cast<double>(chip.DmaFaults().size());
  }

  // Must stay declared ahead of window_, which is built from it; members are destroyed in reverse,
  // so the host goes first, then the window, then the chip.
  zun::sim::Bt878 chip;

 private:
  zun::kernel::ScopedDeviceWindow window_;
  DEVICE_OBJECT physical_device_{};
  DRIVER_OBJECT driver_{};
  std::unique_ptr<zun::kernel::StreamClassDevice> host_;
  bool started_ = false;
};

void BM_CaptureYuy2Pal(benchmark::State& state) {
  Card card;
  if (!card.started()) {
    state.SkipWithError("the card did not start");
    return;
  }
  zun::kernel::StreamClassDevice& host = card.host();
  const std::vector<UCHAR> format = Yuy2Format();
  HW_STREAM_OBJECT* stream = nullptr;
  if (host.OpenStream(zun::driver::kCaptureStream, reinterpret_cast<const KSDATAFORMAT*>(format.data()), &stream) !=
      STATUS_SUCCESS) {
    state.SkipWithError("the capture stream did not open");
    return;
  }
  std::vector<Buffer> buffers(kBuffers);
  std::atomic<long> completed{0};
  std::atomic<bool> resubmit{true};
  // A std::function, so that the completion callback can call submit again by name. It captures
  // locals by reference, so the stream has to be closed before they go out of scope.
  std::function<void(Buffer&)> submit = [&](Buffer& buffer) {
    buffer.stream_header()->Size = sizeof(buffer.header);
    buffer.stream_header()->FrameExtent = kImageSize;
    buffer.stream_header()->Data = buffer.data;
    host.SubmitData(*stream, SRB_READ_DATA, buffer.stream_header(),
                    [&, target = &buffer](HW_STREAM_REQUEST_BLOCK& srb) {
                      // A request that fails is neither counted nor submitted again, so its buffer
                      // drops out of circulation and the remaining ones carry on.
                      if (srb.Status != STATUS_SUCCESS) return;
                      completed.fetch_add(1);
                      if (resubmit.load()) submit(*target);
                    });
  };
  for (Buffer& buffer : buffers) {
    buffer.data = static_cast<UCHAR*>(std::aligned_alloc(zun::kernel::kPageSize, kImageSize));
    buffer.mapping =
        std::make_unique<zun::kernel::PhysicalMapping>(buffer.data, kImageSize, zun::kernel::PageLayout::kScattered);
  }
  // The requests are queued while paused, so all four buffers are waiting when the first field
  // arrives after the change to run.
  host.SetStreamState(*stream, KSSTATE_PAUSE);
  for (Buffer& buffer : buffers) submit(buffer);
  host.SetStreamState(*stream, KSSTATE_RUN);
  card.CaptureFrames(state, [] {});
  // Cleared before the stop, so that a request completing while the stream shuts down isn't queued
  // again.
  resubmit = false;
  host.SetStreamState(*stream, KSSTATE_STOP);
  host.CloseStream(stream);
  card.Report(state, static_cast<double>(completed.load()));
  for (Buffer& buffer : buffers) {
    // The mapping describes the buffer's pages, so it is dropped before the memory is freed, and
    // both only after the stream is closed.
    buffer.mapping.reset();
    std::free(buffer.data);
  }
}

BENCHMARK(BM_CaptureYuy2Pal)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames through the analog capture filter's capture pin into a graph: the
// driver's buffers copied into media samples and delivered to a sink, the field clock
// waiting for the pin before each field so that no frame is lost.
void BM_CaptureYuy2PalThroughFilter(benchmark::State& state) {
  Card card;
  if (!card.started()) {
    state.SkipWithError("the card did not start");
    return;
  }
  zun::kernel::StreamClassDevice& host = card.host();
  // Declared outside the inner block so that the filter, pins and graph are released before the
  // device, and the device before the card.
  auto device = std::make_shared<zun::ks::KernelCaptureDevice>(host);
  {
    auto filter_object = zun::com::Adopt(
        zun::ks::CreateAnalogCaptureFilter(std::make_shared<zun::ks::KernelDeviceChannel>(host), device));
    zun::com::ComPtr<IBaseFilter> filter;
    filter_object.As(&filter);
    zun::com::ComPtr<IPin> pin;
    filter->FindPin(zun::ks::kCapturePinName, pin.Put());
    zun::com::ComPtr<IAMStreamConfig> config;
    pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid());
    AM_MEDIA_TYPE* type = nullptr;
    // The capabilities go into a temporary that lasts until the call returns and is then
    // discarded; only the media type is kept, and DeleteMediaType frees it below.
    config->GetStreamCaps(5, &type, std::vector<BYTE>(sizeof(VIDEO_STREAM_CONFIG_CAPS)).data());  // YUY2 P
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    info->bmiHeader.biWidth = kWidth;
    info->bmiHeader.biHeight = kHeight;
    info->bmiHeader.biSizeImage = kImageSize;
    type->lSampleSize = kImageSize;
    // The result is checked later, together with the graph's, so that the type is freed on the
    // failing path too.
    const HRESULT set = config->SetFormat(type);
    DeleteMediaType(type);
    zun::com::ComPtr<IGraphBuilder> graph;
    zun::media::CreateFilterGraph(graph.Put());
    // The plain pointer is kept for GetStats() at the end; sink_filter holds the reference that
    // keeps the object alive until then.
    auto* sink = new CNullSink(CLSID_NullVideoSink, L"Sink", MEDIATYPE_Video, nullptr);
    zun::com::ComPtr<IBaseFilter> sink_filter(sink);
    zun::com::ComPtr<IPin> sink_pin;
    sink_filter->FindPin(L"In", sink_pin.Put());
    graph->AddFilter(filter.Get(), L"Capture");
    graph->AddFilter(sink_filter.Get(), L"Sink");
    zun::com::ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, control.PutVoid());
    // Evaluated left to right: the pins are connected only if the format was accepted, and the
    // graph runs only if they connected.
    if (set != S_OK || graph->ConnectDirect(pin.Get(), sink_pin.Get(), nullptr) != S_OK || control->Run() != S_OK) {
      state.SkipWithError("the capture graph did not run");
      return;
    }
    card.CaptureFrames(state, [&device] { device->WaitForReaders(kReaderWaitMs); });
    // The wait inside the loop comes before a field, so the last frame needs one of its own before
    // Stop, or it might be missing from the sink's count.
    device->WaitForReaders(kReaderWaitMs);
    control->Stop();
    // Counts samples that reached the sink, whereas the benchmark above counts requests the driver
    // completed.
    card.Report(state, static_cast<double>(sink->GetStats().samples));
  }
}

BENCHMARK(BM_CaptureYuy2PalThroughFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
