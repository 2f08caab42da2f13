// Recording a 24 Mbit/s program offline: the multiplexer engine (samples in, program
// stream out, worker on its own thread) against
// `ffmpeg -i IN -map 0:v -map 0:a -c copy -f vob -y /dev/null` on the same stream. Speeds
// are input bytes per second; the run prints both and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bench/process.h"
#include "es_source.h"
#include "mux_driver.h"

namespace {

namespace fs = std::filesystem;
using zun::bench::NumberAfter;
using zun::bench::Quote;

// Measures how fast one generated program is remultiplexed, by the engine in this process and by
// an ffmpeg child process. The stream file is made once and read by both benchmarks. Either one
// turns its input bytes and summed seconds into a throughput and leaves it in a global, where zero
// means no result. After the runs, main prints the comparison if both globals were set.
const fs::path kStream = fs::path(ZUN_BENCH_DIR) / "program_24mbit.ts";
double g_ours = 0;
double g_ffmpeg = 0;

bool MakeStream() {
  // An existing file is reused as it is, so edits to the command below need the old file deleted.
  // With equal minimum and maximum rates the video comes to about 24,000,000 / 8 * 20 = 60 MB.
  if (fs::exists(kStream)) return true;
  return zun::bench::Run(
      "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=720x576:rate=25:duration=20 -f lavfi -i "
      "sine=frequency=440:sample_rate=48000:duration=20 -c:v mpeg2video -b:v 24M -minrate 24M -maxrate 24M "
      "-bufsize 9M -bf 2 -g 12 -c:a mp2 -b:a 192k -f mpegts " +
      Quote(kStream));
}

void BM_Multiplexer(benchmark::State& state) {
  // Static, so the file is parsed once even if the library calls this function again, and outside
  // the timed part.
  static const zun::mux::testing::EsStreams streams = zun::mux::testing::ReadTransportStream(kStream);
  // Input here means the elementary video and audio bytes, without the transport stream's packet
  // headers.
  const double bytes = static_cast<double>(zun::mux::testing::Concatenate(streams.video).size() +
                                           zun::mux::testing::Concatenate(streams.audio).size());
  double seconds = 0;
  for (auto _ : state) {
    // The packs are counted and dropped, as ffmpeg's go to /dev/null.
    zun::mux::testing::DiscardingHost host;
    const auto start = std::chrono::steady_clock::now();
    zun::mux::testing::RecordInto(streams, true, host);
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // An engine that wrote nothing would otherwise show up as extremely fast.
    if (host.Bytes() == 0) {
      state.SkipWithError("the multiplexer wrote nothing");
      return;
    }
    state.SetIterationTime(spent);
    seconds += spent;
  }
  // Total bytes over total time: 60.48 MB taken five times in 3 s gives 100.8 MB/s.
  g_ours = bytes * static_cast<double>(state.iterations()) / seconds;
  state.counters["MB_per_s"] = g_ours / 1e6;
}

void BM_Ffmpeg(benchmark::State& state) {
  // The whole file counts as input, packet headers included, since ffmpeg reads and demultiplexes
  // it itself.
  const double bytes = static_cast<double>(fs::file_size(kStream));
  double seconds = 0;
  for (auto _ : state) {
    // No -v error here: the line with the timings that -benchmark prints has to stay visible,
    // because the elapsed time is taken from its rtime field.
    const std::string out = zun::bench::Capture("ffmpeg -nostdin -benchmark -i " + Quote(kStream) +
                                                " -map 0:v -map 0:a -c copy -f vob -y /dev/null");
    const double spent = NumberAfter(out, "rtime=");
    if (spent <= 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.SetIterationTime(spent);
    seconds += spent;
  }
  g_ffmpeg = bytes * static_cast<double>(state.iterations()) / seconds;
  state.counters["MB_per_s"] = g_ffmpeg / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  // A missing ffmpeg ends the program with success, as there is nothing to measure; failing to
  // make the stream is an error.
  if (!zun::bench::HaveFfmpeg()) {
    std::printf("bench_mux: ffmpeg is not installed; nothing to compare with\n");
    return 0;
  }
  if (!MakeStream()) {
    std::fprintf(stderr, "bench_mux: cannot make the 24 Mbit/s program\n");
    return 1;
  }
  benchmark::RegisterBenchmark("qelmux_engine/24mbit", BM_Multiplexer)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ffmpeg_copy_vob/24mbit", BM_Ffmpeg)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both are throughputs, so a ratio above 1 means the engine is faster. A run that failed or was
  // filtered out leaves its zero and suppresses the line.
  if (g_ours > 0 && g_ffmpeg > 0) {
    std::printf("24 Mbit/s program, 20 s: qelmux engine %.1f MB/s, ffmpeg -c copy -f vob %.1f MB/s, ratio %.2f\n",
                g_ours / 1e6, g_ffmpeg / 1e6, g_ours / g_ffmpeg);
  }
  return 0;
}
