// Decoding speed of mpadec against ffmpeg's two Layer II decoders (mp2float, and the
// fixed-point mp2), as processor time of whole processes: each decodes the same stream the
// same number of times in one run (mpadec --bench N, ffmpeg -stream_loop), single-threaded,
// to nothing. The runs are long enough that ffmpeg's start-up, measured on its own, is a
// small share of them; the three decoders run one after the other in each round, and the
// ratios are the medians of the rounds' ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/process.h"

namespace {

namespace fs = std::filesystem;
using zun::bench::CpuTimedCapture;
using zun::bench::Quote;
using zun::bench::Run;

constexpr double kStreamSeconds = 120.0;
constexpr int kSampleRate = 48000;
// Passes over a stream in a full run (10 hours of stereo, 20 of mono, which decodes faster),
// so that ffmpeg's start-up (about half a second of processor time here) stays below 2 %
// of its run.
constexpr int kFullRounds = 3;
constexpr double kTargetRatio = 1.5;  // against mp2float

struct Stream {
  const char* name;
  const char* description;
  const char* source;  // the lavfi source ffmpeg encodes
  const char* bitrate;
  int fullPasses;
};
constexpr Stream kStreams[] = {
    {"stereo_256k", "48 kHz stereo at 256 kbit/s",
     "aevalsrc=0.3*sin(2*PI*(200+40*t)*t)+0.05*random(0)|0.3*sin(2*PI*(300+30*t)*t)+0.05*random(1)", "256k", 300},
    {"stereo_384k", "48 kHz stereo at 384 kbit/s",
     "aevalsrc=0.3*sin(2*PI*(250+40*t)*t)+0.1*random(0)|0.2*sin(2*PI*(700+30*t)*t)+0.1*random(1)", "384k", 300},
    {"mono_192k", "48 kHz mono at 192 kbit/s", "aevalsrc=0.3*sin(2*PI*(200+40*t)*t)+0.05*random(0)", "192k", 600},
};

fs::path StreamPath(const Stream& stream) {
  return fs::path(ZUN_BENCH_DIR) / (std::string(stream.name) + ".mp2");
}

// The streams are made once and kept in the build tree.
bool MakeStream(const Stream& stream) {
  const fs::path path = StreamPath(stream);
  if (fs::exists(path)) return true;
  const fs::path partial = path.string() + ".part";
  return Run("ffmpeg -v error -nostdin -y -f lavfi -i '" + std::string(stream.source) +
             ":s=" + std::to_string(kSampleRate) + ":d=" + std::to_string(static_cast<int>(kStreamSeconds)) +
             "' -c:a mp2 -b:a " + stream.bitrate + " -f mp2 " + Quote(partial)) &&
         (fs::rename(partial, path), true);
}

int Passes(const Stream& stream) {
  return zun::bench::SmokeRun() ? 1 : stream.fullPasses;
}

// One decoder's command for `passes` passes over `path`, output discarded.
std::string MpadecCommand(const fs::path& path, int passes) {
  return Quote(zun::bench::SiblingProgram("mpadec")) + " --bench " + std::to_string(passes) + " " + Quote(path);
}

std::string FfmpegCommand(const char* codec, const fs::path& path, int passes) {
  return "ffmpeg -nostdin -v error -threads 1 -stream_loop " + std::to_string(passes - 1) + " -c:a " + codec + " -i " +
         Quote(path) + " -threads 1 -f null -";
}

struct Decoder {
  const char* name;
  std::string (*command)(const fs::path&, int);
};
const Decoder kDecoders[] = {
    {"mpadec", MpadecCommand},
    {"ffmpeg -c:a mp2float", [](const fs::path& path, int passes) { return FfmpegCommand("mp2float", path, passes); }},
    {"ffmpeg -c:a mp2", [](const fs::path& path, int passes) { return FfmpegCommand("mp2", path, passes); }},
};
constexpr int kDecoderCount = std::size(kDecoders);

struct Result {
  std::vector<double> cpuSeconds[kDecoderCount];  // per round
  double audioSeconds = 0;                        // per run
};
std::map<std::string, Result> g_results;
double g_ffmpegStartup = 0;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// ffmpeg's processor time to start, decode one frame and end, the median of three runs.
double FfmpegStartup() {
  const fs::path frame = fs::path(ZUN_BENCH_DIR) / "one_frame.mp2";
  if (!fs::exists(frame) && !Run("ffmpeg -v error -nostdin -y -i " + Quote(StreamPath(kStreams[0])) +
                                 " -c copy -frames:a 1 -f mp2 " + Quote(frame)))
    return -1;
  std::vector<double> runs;
  std::string output;
  for (int i = 0; i < 3; ++i) runs.push_back(CpuTimedCapture(FfmpegCommand("mp2float", frame, 1), output));
  return Median(runs);
}

// A round: every decoder once, one after the other, on the same stream.
void BM_Decode(benchmark::State& state, const Stream* stream) {
  Result& result = g_results[stream->name];
  const int passes = Passes(*stream);
  result.audioSeconds = kStreamSeconds * passes;
  for (auto _ : state) {
    for (int d = 0; d < kDecoderCount; ++d) {
      std::string output;
      const double seconds = CpuTimedCapture(kDecoders[d].command(StreamPath(*stream), passes), output);
      if (seconds <= 0 || (d == 0 && output.find("decoded in") == std::string::npos) || (d != 0 && !output.empty())) {
        state.SkipWithError((std::string(kDecoders[d].name) + " failed: " + output).c_str());
        return;
      }
      result.cpuSeconds[d].push_back(seconds);
    }
    state.SetIterationTime(result.cpuSeconds[0].back());
  }
  for (int d = 0; d < kDecoderCount; ++d)
    state.counters[std::string(kDecoders[d].name) + " x real time"] =
        result.audioSeconds / Median(result.cpuSeconds[d]);
}

}  // namespace

int main(int argc, char** argv) {
  if (!zun::bench::HaveFfmpeg()) {
    std::printf("bench_audiodec: ffmpeg is not installed; nothing to compare with\n");
    return 0;
  }
  for (const Stream& stream : kStreams) {
    if (!MakeStream(stream)) {
      std::fprintf(stderr, "bench_audiodec: cannot make %s\n", stream.name);
      return 1;
    }
    benchmark::RegisterBenchmark(stream.name, BM_Decode, &stream)
        ->UseManualTime()
        ->Iterations(zun::bench::SmokeRun() ? 1 : kFullRounds)
        ->Unit(benchmark::kSecond);
  }
  g_ffmpegStartup = FfmpegStartup();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  int status = 0;
  for (const Stream& stream : kStreams) {
    const auto found = g_results.find(stream.name);
    if (found == g_results.end() || found->second.cpuSeconds[0].empty()) continue;
    const Result& result = found->second;
    std::printf("%s (%s), %.0f s of audio a run, processor time, median of %zu rounds:\n", stream.name,
                stream.description, result.audioSeconds, result.cpuSeconds[0].size());
    for (int d = 0; d < kDecoderCount; ++d)
      std::printf("  %-22s %7.2f s  %6.0fx real time\n", kDecoders[d].name, Median(result.cpuSeconds[d]),
                  result.audioSeconds / Median(result.cpuSeconds[d]));
    for (int d = 1; d < kDecoderCount; ++d) {
      std::vector<double> ratios;
      for (size_t r = 0; r < result.cpuSeconds[0].size(); ++r)
        ratios.push_back(result.cpuSeconds[d][r] / result.cpuSeconds[0][r]);
      const double ratio = Median(ratios);
      const bool belowTarget = d == 1 && ratio < kTargetRatio;
      std::printf("  mpadec against %-22s ratio %.2f%s\n", kDecoders[d].name, ratio,
                  belowTarget ? "  (below the target 1.5)" : "");
      if (belowTarget && !zun::bench::SmokeRun()) status = 1;
    }
    if (g_ffmpegStartup > 0)
      std::printf("  ffmpeg's start-up %.3f s: %.1f %% of its mp2float run\n", g_ffmpegStartup,
                  100.0 * g_ffmpegStartup / Median(result.cpuSeconds[1]));
  }
  if (zun::bench::SmokeRun()) std::printf("(smoke run: one pass, one round; the figures mean nothing)\n");
  return status;
}
