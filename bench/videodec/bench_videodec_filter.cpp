// The cost of the video decoder filter around the decoding core, in processor time (user
// and system, all threads) of whole processes: this program run as its own child process
// pushes the stream through a graph (push source, filter, null sink that reads none of the
// bytes, the filter's worker decoding and delivering) once per pass, against
// `mpvdec --bench N` (the core alone, one decoder) on the same stream the same number of
// times. Each round runs both, taking turns to go first, so load from other work falls on
// both alike; the overhead is the median of the rounds' overheads per picture. The run
// fails when the filter costs more than kOverheadAim over the core. A smoke run
// ($ZUN_BENCH_SMOKE) makes one round of one pass and holds it to no aim.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
constexpr int kPasses = 6;
constexpr int kRounds = 5;
// The filter around the decoder may cost at most this share over the decoder alone.
constexpr double kOverheadAim = 0.25;
constexpr const char* kGraphRunOption = "--graph-run";

struct Figures {
  double filter_fps = 0;
  double mpvdec_fps = 0;
  std::vector<double> overheads;  // one a round
};
Figures g_figures;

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

// The stream `passes` times through one graph run, as one stream; returns the frames
// delivered.
LONGLONG RunThroughFilter(const fs::path& file, int passes) {
  CFilePushSource::Options options;
  options.type = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
  options.sample_bytes = 16384;
  options.passes = passes;
  options.checksummed = false;
  HRESULT result = S_OK;
  ComPtr<IBaseFilter> source(CFilePushSource::FromFile(file, options, &result));
  if (!source) return 0;
  ComPtr<IBaseFilter> decoder;
  if (CUnknown* object = zun::videodec::CreateVideoDecoderFilter(nullptr, &result)) {
    object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(decoder.Put()));
  }
  auto* sink = new CNullVideoSink();
  sink->SetChecksummed(false);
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

// The child process: `--graph-run PASSES FILE` pushes the stream PASSES times through one
// graph, as mpvdec --bench decodes it PASSES times with one decoder; prints "frames N".
int GraphRun(int passes, const fs::path& file) {
  const LONGLONG frames = RunThroughFilter(file, passes);
  std::printf("frames %lld\n", static_cast<long long>(frames));
  return frames > 0 ? 0 : 1;
}

struct ProcessRun {
  double cpu_seconds = 0;
  double frames = 0;
};

ProcessRun TimedProcess(const std::string& command) {
  std::string output;
  ProcessRun run;
  run.cpu_seconds = zun::bench::CpuTimedCapture(command, output);
  run.frames = zun::bench::NumberAfter(output, "frames ");
  return run;
}

void BM_FilterAgainstCore(benchmark::State& state) {
  const int passes = zun::bench::SmokeRun() ? 1 : kPasses;
  const int rounds = zun::bench::SmokeRun() ? 1 : kRounds;
  const std::string stream = zun::bench::Quote(StreamPath());
  const std::string graph_run = zun::bench::Quote(fs::read_symlink("/proc/self/exe")) + " " + kGraphRunOption + " " +
                                std::to_string(passes) + " " + stream;
  const std::string core_run = zun::bench::Quote(zun::bench::SiblingProgram("mpvdec")) + " --bench " +
                               std::to_string(passes) + " --format yuy2 --deinterlace 1 " + stream;
  std::vector<double> filter_fps, core_fps;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      ProcessRun filter, core;
      if (round % 2 == 0) {
        filter = TimedProcess(graph_run);
        core = TimedProcess(core_run);
      } else {
        core = TimedProcess(core_run);
        filter = TimedProcess(graph_run);
      }
      if (filter.frames <= 0 || filter.cpu_seconds <= 0) return state.SkipWithError("no frames through the filter");
      if (core.frames <= 0 || core.cpu_seconds <= 0) return state.SkipWithError("mpvdec --bench failed");
      filter_fps.push_back(filter.frames / filter.cpu_seconds);
      core_fps.push_back(core.frames / core.cpu_seconds);
      g_figures.overheads.push_back(core_fps.back() / filter_fps.back() - 1.0);
    }
  }
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  g_figures.filter_fps = median(filter_fps);
  g_figures.mpvdec_fps = median(core_fps);
  state.counters["filter_cpu_fps"] = g_figures.filter_fps;
  state.counters["mpvdec_cpu_fps"] = g_figures.mpvdec_fps;
  state.counters["overhead_percent"] = 100.0 * median(g_figures.overheads);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == kGraphRunOption) return GraphRun(std::atoi(argv[2]), argv[3]);
  if (!zun::bench::HaveFfmpeg()) {
    std::printf("bench_videodec_filter: ffmpeg is not installed; no stream to decode\n");
    return 0;
  }
  if (!MakeStream()) {
    std::fprintf(stderr, "bench_videodec_filter: cannot make the stream\n");
    return 1;
  }
  benchmark::RegisterBenchmark("filter_against_mpvdec/720x576_8M", BM_FilterAgainstCore)
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_figures.overheads.empty()) return 1;
  std::vector<double> overheads = g_figures.overheads;
  std::sort(overheads.begin(), overheads.end());
  const double overhead = overheads[overheads.size() / 2];
  const bool over = !zun::bench::SmokeRun() && overhead > kOverheadAim;
  std::printf(
      "720x576_8M, processor time of whole processes, median of %zu rounds: filter %.1f frames/s, "
      "mpvdec --bench %.1f frames/s, filter overhead %.1f%% (aim: at most %.0f%%)%s\n",
      overheads.size(), g_figures.filter_fps, g_figures.mpvdec_fps, 100.0 * overhead, 100.0 * kOverheadAim,
      over ? "  over the aim" : "");
  return over ? 1 : 0;
}
