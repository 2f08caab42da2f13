// The demultiplexer against `ffmpeg -map 0:v -map 0:a -c copy -f null -` on one 24 Mbit/s
// multiplex of two programs made by ffmpeg: the demultiplexer core with null sinks (the
// demultiplexing alone, in process), the whole filter graph (tsdemux --bench, push source
// to null renderers) and ffmpeg's process; prints the speeds and the ratio to ffmpeg.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/process.h"
#include "demux/demux_engine.h"

namespace {

namespace fs = std::filesystem;
using zun::bench::Capture;
using zun::bench::NumberAfter;
using zun::bench::Quote;
using zun::bench::Run;

// 348 whole transport packets of 188 bytes, 65,424 bytes in all, so no packet is split between two
// samples.
constexpr std::size_t kSampleBytes = 348 * 188;

fs::path StreamPath() {
  return fs::path(ZUN_BENCH_DIR) / "mux24.ts";
}

// An existing file is used again as it is, so after a change to the ffmpeg command the old file
// has to be deleted to take effect.
bool MakeStream() {
  if (fs::exists(StreamPath())) return true;
  // Two programs of 9 Mbit/s video and 192 kbit/s audio make about 18.4 Mbit/s; the muxer fills up
  // to the constant 24 Mbit/s with null packets. 20 s of it are about 60 MB.
  return Run(
      "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=720x576:rate=25:duration=20 "
      "-f lavfi -i sine=frequency=440:duration=20 -f lavfi -i testsrc=size=720x576:rate=25:duration=20 "
      "-f lavfi -i sine=frequency=660:duration=20 -map 0 -map 1 -map 2 -map 3 -c:v mpeg2video -b:v 9M "
      "-minrate 9M -maxrate 9M -bufsize 2M -c:a mp2 -b:a 192k -muxrate 24M "
      "-program program_num=1:title=One:st=0:st=1 -program program_num=2:title=Two:st=2:st=3 -f mpegts " +
      Quote(StreamPath()));
}

// Counts what the core delivers, like a null renderer, and keeps no clock.
class NullSink final : public zun::demux::OutputSink {
 public:
  bool PinConnected(zun::demux::PinKind) override { return true; }
  bool Deliver(zun::demux::PinKind, const zun::demux::OutputSample& sample) override {
    bytes += sample.data.size();
    return true;
  }
  std::optional<std::int64_t> StreamTime() override { return std::nullopt; }
  std::size_t bytes = 0;
};

// Filled by main before the benchmarks run. BM_Core reads the data; the other two use its size for
// their throughput.
std::vector<std::uint8_t> g_stream;
// Seconds summed over the iterations under "core", "graph" and "ffmpeg". All three are registered
// with the same number of iterations, so main may divide the sums directly.
std::map<std::string, double> g_seconds;

// Each iteration builds a new sink and engine, so no program list or byte count carries over from
// the one before.
void BM_Core(benchmark::State& state) {
  for (auto _ : state) {
    NullSink sink;
    const std::unique_ptr<zun::demux::DemuxEngine> engine = zun::demux::MakeDemuxEngine(sink);
    zun::demux::DemuxEngine& core = *engine;
    // Scan once (not timed), then select the first program and time the demultiplexing.
    for (std::size_t offset = 0; offset < g_stream.size() && core.GetProgramList() == nullptr; offset += kSampleBytes) {
      core.ProcessSample(std::span(g_stream).subspan(offset, std::min(kSampleBytes, g_stream.size() - offset)), false);
    }
    core.SetAutoSelect(0);
    // A result of 0 means the program was not selected; the benchmark then stops with an error
    // instead of timing a run without it.
    if (core.SelectProgram(1) == 0) {
      state.SkipWithError("no program found");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    // Starts again at the first byte, so the timed part covers the whole stream, however far the
    // scan went. That is what the bytes processed below count on.
    for (std::size_t offset = 0; offset < g_stream.size(); offset += kSampleBytes) {
      core.ProcessSample(std::span(g_stream).subspan(offset, std::min(kSampleBytes, g_stream.size() - offset)), false);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The benchmark is registered with UseManualTime, so this value is its time and the scan stays
    // out of it.
    state.SetIterationTime(seconds);
    g_seconds["core"] += seconds;
    benchmark::DoNotOptimize(sink.bytes);
    state.counters["delivered_mb"] = static_cast<double>(sink.bytes) / 1e6;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_stream.size()));
}

void BM_FilterGraph(benchmark::State& state) {
  for (auto _ : state) {
    const std::string out = Capture(Quote(zun::bench::SiblingProgram("tsdemux")) + " --bench " + Quote(StreamPath()));
    // The time is the one tsdemux prints, not the duration of the call.
    const double seconds = NumberAfter(out, "demux_seconds=");
    // Covers a missing key, which gives -1, as well as text that is no number, which gives 0.
    if (seconds <= 0) {
      state.SkipWithError("tsdemux --bench failed");
      return;
    }
    state.SetIterationTime(seconds);
    g_seconds["graph"] += seconds;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_stream.size()));
}

void BM_Ffmpeg(benchmark::State& state) {
  for (auto _ : state) {
    const std::string out = Capture("ffmpeg -nostdin -threads 1 -benchmark -i " + Quote(StreamPath()) +
                                    " -map 0:v -map 0:a -c copy -f null -");
    // With -benchmark ffmpeg prints its elapsed time as rtime= at the end, next to utime= and
    // stime=, which are processor time.
    const double seconds = NumberAfter(out, "rtime=");
    if (seconds <= 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.SetIterationTime(seconds);
    g_seconds["ffmpeg"] += seconds;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_stream.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // Without ffmpeg there is neither a stream nor a comparison, so this counts as nothing to do and
  // exits with 0.
  if (!zun::bench::HaveFfmpeg()) {
    std::printf("bench_demux: ffmpeg is not installed; nothing to compare with\n");
    return 0;
  }
  if (!MakeStream()) {
    std::fprintf(stderr, "bench_demux: cannot make the stream\n");
    return 1;
  }
  std::ifstream in(StreamPath(), std::ios::binary);
  // Held in memory as a whole, so that BM_Core's timing has no file reading in it.
  g_stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  constexpr int kIterations = 5;
  benchmark::RegisterBenchmark("demux_core/mux24", BM_Core)
      ->UseManualTime()
      ->Iterations(kIterations)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("demux_graph/mux24", BM_FilterGraph)
      ->UseManualTime()
      ->Iterations(kIterations)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ffmpeg_copy/mux24", BM_Ffmpeg)
      ->UseManualTime()
      ->Iterations(kIterations)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double ffmpeg = g_seconds["ffmpeg"];
  const double core = g_seconds["core"];
  const double graph = g_seconds["graph"];
  // A sum stays 0 when its benchmark failed in the first iteration or a --benchmark_filter left it
  // out; the ratios would mean nothing, so the program exits with 1.
  if (ffmpeg <= 0 || core <= 0 || graph <= 0) return 1;
  // Above 1 means faster than ffmpeg: 0.30 s against 0.20 s gives 1.5.
  const double core_ratio = ffmpeg / core;
  const double graph_ratio = ffmpeg / graph;
  std::printf("speed ratio (ffmpeg time / ours), demultiplexing alone: %.2f\n", core_ratio);
  std::printf("speed ratio (ffmpeg time / ours), whole filter graph:   %.2f\n", graph_ratio);
  // The exit status depends on the core's ratio alone; the filter graph's is printed for
  // information.
  return core_ratio >= 1.0 ? 0 : 1;
}
