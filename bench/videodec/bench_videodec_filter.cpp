// The cost of the video decoder filter around the decoding core, in processor time (user
// and system, all threads) of whole processes: this program run as its own child process
// pushes the stream through a graph (push source, filter, null sink that reads none of the
// bytes, the filter's worker decoding and delivering) once per pass, against
// `mpvdec --bench N` (the core alone, one decoder) on the same stream the same number of
// times. A process's start (loading the modules, building the graph, the decoder's tables)
// is no cost of a picture: each round runs both once with one pass and once with kPasses,
// and the cost per picture is the difference of the two runs' processor time over the
// difference of their pictures. Each round runs the four, taking turns to go first, so load
// from other work falls on both alike; the overhead is the median of the rounds' overheads
// per picture, and the whole runs' overhead (start-up included) is printed beside it. The
// run fails when a picture through the filter costs more than kOverheadAim over the core. A
// smoke run ($ZUN_BENCH_SMOKE) makes one round of one and three passes and holds it to no aim.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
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
constexpr int kExtraAttempts = 4;
// The filter around the decoder may cost at most this share over the decoder alone.
constexpr double kOverheadAim = 0.25;
constexpr const char* kGraphRunOption = "--graph-run";

struct Figures {
  double filter_fps = 0;  // pictures per processor second, start-up taken out
  double mpvdec_fps = 0;
  double filter_startup_seconds = 0;  // processor time of a run beyond its pictures' cost
  double mpvdec_startup_seconds = 0;
  std::vector<double> overheads;        // one a round, per picture
  std::vector<double> whole_overheads;  // one a round, of the whole runs of kPasses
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

// The processor time of a picture and of a process's start, from a short and a long run.
struct PictureCost {
  double seconds_per_picture = 0;
  double startup_seconds = 0;
};

bool AllFramesCame(const ProcessRun& short_run, const ProcessRun& long_run) {
  return short_run.frames > 0 && long_run.frames > short_run.frames;
}

// Null when load from other work made the longer run take no more processor time than the
// shorter one, so that the difference measures nothing.
std::optional<PictureCost> CostOf(const ProcessRun& short_run, const ProcessRun& long_run) {
  const double pictures = long_run.frames - short_run.frames;
  const double seconds = long_run.cpu_seconds - short_run.cpu_seconds;
  if (seconds <= 0) return std::nullopt;
  const double per_picture = seconds / pictures;
  return PictureCost{per_picture, std::max(0.0, short_run.cpu_seconds - per_picture * short_run.frames)};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_FilterAgainstCore(benchmark::State& state) {
  const int passes = zun::bench::SmokeRun() ? 3 : kPasses;
  const int rounds = zun::bench::SmokeRun() ? 1 : kRounds;
  // A round the load left unmeasurable is run again, a few times at most.
  const int attempts = rounds + kExtraAttempts;
  const std::string stream = zun::bench::Quote(StreamPath());
  auto graph_run = [&](int run_passes) {
    return zun::bench::Quote(fs::read_symlink("/proc/self/exe")) + " " + kGraphRunOption + " " +
           std::to_string(run_passes) + " " + stream;
  };
  auto core_run = [&](int run_passes) {
    return zun::bench::Quote(zun::bench::SiblingProgram("mpvdec")) + " --bench " + std::to_string(run_passes) +
           " --format yuy2 --deinterlace 1 " + stream;
  };
  std::vector<double> filter_fps, core_fps, filter_startup, core_startup;
  for (auto _ : state) {
    for (int round = 0; round < attempts && static_cast<int>(g_figures.overheads.size()) < rounds; ++round) {
      // The four runs of a round, the filter's and the core's in turn, in an order that
      // changes from round to round.
      ProcessRun filter_short, filter_long, core_short, core_long;
      if (round % 2 == 0) {
        filter_long = TimedProcess(graph_run(passes));
        core_long = TimedProcess(core_run(passes));
        filter_short = TimedProcess(graph_run(1));
        core_short = TimedProcess(core_run(1));
      } else {
        core_short = TimedProcess(core_run(1));
        filter_short = TimedProcess(graph_run(1));
        core_long = TimedProcess(core_run(passes));
        filter_long = TimedProcess(graph_run(passes));
      }
      if (!AllFramesCame(filter_short, filter_long)) return state.SkipWithError("no frames through the filter");
      if (!AllFramesCame(core_short, core_long)) return state.SkipWithError("mpvdec --bench failed");
      const auto filter = CostOf(filter_short, filter_long);
      const auto core = CostOf(core_short, core_long);
      if (!filter || !core) continue;
      filter_fps.push_back(1.0 / filter->seconds_per_picture);
      core_fps.push_back(1.0 / core->seconds_per_picture);
      filter_startup.push_back(filter->startup_seconds);
      core_startup.push_back(core->startup_seconds);
      g_figures.overheads.push_back(filter->seconds_per_picture / core->seconds_per_picture - 1.0);
      g_figures.whole_overheads.push_back(
          (filter_long.cpu_seconds / filter_long.frames) / (core_long.cpu_seconds / core_long.frames) - 1.0);
    }
  }
  if (g_figures.overheads.empty()) {
    return state.SkipWithError("the load from other work left no round measurable: a longer run took no more time");
  }
  auto median = Median;
  g_figures.filter_fps = median(filter_fps);
  g_figures.mpvdec_fps = median(core_fps);
  g_figures.filter_startup_seconds = median(filter_startup);
  g_figures.mpvdec_startup_seconds = median(core_startup);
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
  const double overhead = Median(g_figures.overheads);
  const double whole_overhead = Median(g_figures.whole_overheads);
  const bool over = !zun::bench::SmokeRun() && overhead > kOverheadAim;
  std::printf(
      "720x576_8M, processor time of whole processes, median of %zu rounds: per picture (start-up taken out) "
      "filter %.1f frames/s, mpvdec --bench %.1f frames/s, filter overhead %.1f%% (aim: at most %.0f%%)%s; "
      "start-up filter graph %.3f s, mpvdec %.3f s; whole runs of %d passes, start-up included: overhead %.1f%%\n",
      g_figures.overheads.size(), g_figures.filter_fps, g_figures.mpvdec_fps, 100.0 * overhead, 100.0 * kOverheadAim,
      over ? "  over the aim" : "", g_figures.filter_startup_seconds, g_figures.mpvdec_startup_seconds,
      zun::bench::SmokeRun() ? 2 : kPasses, 100.0 * whole_overhead);
  return over ? 1 : 0;
}
