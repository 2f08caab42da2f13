// Frames per second through the video decoder filter (push source, filter, null sink in
// one graph, the worker thread decoding and delivering) against mpvdec --bench on the same
// stream; the difference is the filter's overhead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/process.h"
#include "com/ptr.h"
#include "media/graph.h"
#include "media/null_sinks.h"
#include "media/push_source.h"
#include "videodec/server_registration.h"

namespace {

namespace fs = std::filesystem;
using zun::com::ComPtr;

constexpr int kFrames = 250;
// The filter around the decoder may cost at most this share over the decoder alone.
constexpr double kOverheadAim = 0.25;
double g_filterFps = 0, g_mpvdecFps = 0;

fs::path StreamPath() {
  return fs::path(ZUN_BENCH_DIR) / "filter_720x576_8M.m2v";
}

bool MakeStream() {
  if (fs::exists(StreamPath())) return true;
  return zun::bench::Run(
      "ffmpeg -v error -nostdin -f lavfi -i 'testsrc2=size=720x576:rate=25,noise=alls=8:allf=t' "
      "-frames:v " +
      std::to_string(kFrames) + " -c:v mpeg2video -flags +ildct+ilme -g 12 -bf 2 -b:v 8M -y " +
      zun::bench::Quote(StreamPath()));
}

ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.Put());
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    ComPtr<IPin> held = zun::com::Adopt(pin);
    PIN_DIRECTION found;
    held->QueryDirection(&found);
    if (found == direction) return held;
  }
  return {};
}

// One run of the whole stream through a fresh graph; returns the frames delivered.
LONGLONG RunThroughFilter() {
  CFilePushSource::Options options;
  options.type = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
  options.sample_bytes = 16384;
  HRESULT result = S_OK;
  ComPtr<IBaseFilter> source(CFilePushSource::FromFile(StreamPath(), options, &result));
  ComPtr<IBaseFilter> decoder;
  if (CUnknown* object = zun::videodec::CreateVideoDecoderFilter(nullptr, &result)) {
    object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(decoder.Put()));
  }
  auto* sink = new CNullVideoSink();
  ComPtr<IBaseFilter> sinkFilter(static_cast<IBaseFilter*>(sink));
  ComPtr<IGraphBuilder> graph;
  zun::media::CreateFilterGraph(graph.Put());
  graph->AddFilter(source.Get(), L"Source");
  graph->AddFilter(decoder.Get(), L"Decoder");
  graph->AddFilter(sinkFilter.Get(), L"Sink");
  graph->ConnectDirect(FirstPin(source.Get(), PINDIR_OUTPUT).Get(), FirstPin(decoder.Get(), PINDIR_INPUT).Get(),
                       nullptr);
  graph->ConnectDirect(FirstPin(decoder.Get(), PINDIR_OUTPUT).Get(), FirstPin(sinkFilter.Get(), PINDIR_INPUT).Get(),
                       nullptr);
  ComPtr<IMediaControl> control = graph.As<IMediaControl>();
  control->Run();
  sink->WaitForEndOfStream(600000);
  control->Stop();
  const LONGLONG frames = sink->GetStats().samples;
  for (IBaseFilter* filter : {source.Get(), decoder.Get(), sinkFilter.Get()}) graph->RemoveFilter(filter);
  return frames;
}

void BM_Filter(benchmark::State& state) {
  double fps = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const LONGLONG frames = RunThroughFilter();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (frames <= 0) {
      state.SkipWithError("no frames through the filter");
      return;
    }
    state.SetIterationTime(seconds);
    fps = std::max(fps, static_cast<double>(frames) / seconds);
  }
  state.counters["fps"] = fps;
  g_filterFps = fps;
}

void BM_Mpvdec(benchmark::State& state) {
  double fps = 0;
  for (auto _ : state) {
    // mpvdec's own timing of its decoding (wall time, as the graph's), so that starting its
    // process is not counted against it: the graph is timed from building to tearing down.
    const std::string out =
        zun::bench::Capture(zun::bench::Quote(zun::bench::SiblingProgram("mpvdec")) +
                            " --bench 1 --format yuy2 --deinterlace 1 " + zun::bench::Quote(StreamPath()));
    const double frames = zun::bench::NumberAfter(out, "frames ");
    const double seconds = zun::bench::NumberAfter(out, " seconds ");  // not cpu_seconds
    if (frames <= 0 || seconds <= 0) {
      state.SkipWithError("mpvdec --bench failed");
      return;
    }
    state.SetIterationTime(seconds);
    fps = std::max(fps, frames / seconds);
  }
  state.counters["fps"] = fps;
  g_mpvdecFps = fps;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zun::bench::HaveFfmpeg()) {
    std::printf("bench_videodec_filter: ffmpeg is not installed; no stream to decode\n");
    return 0;
  }
  if (!MakeStream()) {
    std::fprintf(stderr, "bench_videodec_filter: cannot make the stream\n");
    return 1;
  }
  benchmark::RegisterBenchmark("filter/720x576_8M", BM_Filter)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("mpvdec/720x576_8M", BM_Mpvdec)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_filterFps <= 0 || g_mpvdecFps <= 0) return 1;
  const double overhead = g_mpvdecFps / g_filterFps - 1.0;
  const bool over = !zun::bench::SmokeRun() && overhead > kOverheadAim;
  std::printf("720x576_8M: filter %.1f fps, mpvdec --bench %.1f fps, filter overhead %.1f%% (aim: at most %.0f%%)%s\n",
              g_filterFps, g_mpvdecFps, 100.0 * overhead, 100.0 * kOverheadAim, over ? "  over the aim" : "");
  return over ? 1 : 0;
}
