// tsdemux as a whole process against ffmpeg, in processor time (user and system, all
// threads) on a 90 MB multiplex of three programs (24 s at 30 Mbit/s, made by ffmpeg): the
// program list (tsdemux --programs), one program's video and audio written to files by
// tsdemux and by ffmpeg (-c copy, one thread), and ffmpeg copying every stream to nothing.
// Rounds run the commands one after the other; the medians of the rounds' times and of
// their ratios are printed. The run fails when tsdemux takes more than ffmpeg for the same
// job.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/process.h"

namespace {

namespace fs = std::filesystem;
using zun::bench::CpuTimedCapture;
using zun::bench::Quote;

constexpr int kFullRounds = 7;
// Must stay one of the program numbers MakeStream gives the multiplex: 3402 is the second program,
// streams 2 and 3. Both single-program jobs select by it, so they extract the same pair.
constexpr int kProgram = 3402;

fs::path Folder() {
  return fs::path(ZUN_BENCH_DIR);
}
// The short and the full stream have names of their own, so a smoke run's 2 s file is not taken
// for the 24 s one when the folder is reused.
fs::path StreamPath() {
  return Folder() / (zun::bench::SmokeRun() ? "three-programs-short.ts" : "three-programs.ts");
}

// A stream already in the folder is reused as it is; after a change to the ffmpeg options below,
// the old file has to be deleted for them to take effect.
bool MakeStream() {
  if (fs::exists(StreamPath())) return true;
  const std::string seconds = zun::bench::SmokeRun() ? "2" : "24";
  std::string command = "ffmpeg -v error -nostdin -y";
  // Each pass adds two inputs, picture then sound, so inputs 0, 2 and 4 are video and 1, 3 and 5
  // audio. The -map order and the st= pairs below rely on this.
  for (const char* picture : {"testsrc2", "testsrc", "smptebars"}) {
    command.append(" -f lavfi -i ").append(picture).append("=size=720x576:rate=25:duration=").append(seconds);
    command.append(" -f lavfi -i sine=frequency=440:duration=").append(seconds);
  }
  // Three programs at 9M + 192k come to about 27.6 Mbit/s, which leaves room for the multiplex
  // overhead within the 30M rate.
  command.append(
      " -map 0 -map 1 -map 2 -map 3 -map 4 -map 5 -c:v mpeg2video -b:v 9M -minrate 9M -maxrate 9M -bufsize 2M"
      " -g 12 -bf 2 -c:a mp2 -b:a 192k -muxrate 30M"
      " -program program_num=3401:title=One:st=0:st=1 -program program_num=3402:title=Two:st=2:st=3"
      " -program program_num=3403:title=Three:st=4:st=5 -f mpegts ");
  // ffmpeg writes under another name and the rename comes last, so an interrupted run leaves no
  // half-made stream for the exists() test to accept. The .part ending names no format, hence -f
  // mpegts.
  const fs::path part = StreamPath().string() + ".part";
  command.append(Quote(part));
  if (!zun::bench::Run(command)) return false;
  std::error_code error;
  fs::rename(part, StreamPath(), error);
  return !error;
}

struct Job {
  const char* name;
  std::string (*command)();
};

std::string Output(const char* name) {
  return Quote(Folder() / name);
}

// main's ratios pick jobs by their position here (0 and 1 do the same work), so reordering the
// table changes what is compared.
const Job kJobs[] = {
    {"tsdemux --program (video and audio to files)",
     [] {
       return Quote(zun::bench::SiblingProgram("tsdemux")) + " --program " + std::to_string(kProgram) + " --video " +
              Output("ours.m2v") + " --audio " + Output("ours.mp2") + " " + Quote(StreamPath());
     }},
    {"ffmpeg -c copy (video and audio to files)",
     [] {
       const std::string program = std::to_string(kProgram);
       return "ffmpeg -v error -nostdin -y -threads 1 -i " + Quote(StreamPath()) + " -map 0:p:" + program +
              ":v -c copy -f mpeg2video " + Output("ffmpeg.m2v") + " -map 0:p:" + program + ":a -c copy -f mp2 " +
              Output("ffmpeg.mp2");
     }},
    {"tsdemux --programs",
     [] { return Quote(zun::bench::SiblingProgram("tsdemux")) + " --programs " + Quote(StreamPath()); }},
    {"ffmpeg -map 0 -c copy -f null (every stream)",
     [] { return "ffmpeg -v error -nostdin -threads 1 -i " + Quote(StreamPath()) + " -map 0 -c copy -f null -"; }},
};
constexpr std::size_t kJobCount = std::size(kJobs);

// Indexed by job, then round: entry r of every job comes from the same round, which the ratios in
// main need.
std::vector<double> g_seconds[kJobCount];
bool g_failed = false;

// Takes a copy because it sorts. For an even count it gives the upper of the two middle values: 1,
// 2, 3, 4 gives 3.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// One round: every job once, one after the other.
void BM_Round(benchmark::State& state) {
  for (auto _ : state) {
    double total = 0;
    for (std::size_t job = 0; job < kJobCount; ++job) {
      std::string output;
      const double seconds = CpuTimedCapture(kJobs[job].command(), output);
      // Silence or a program list is accepted; other output marks the run failed. The time is
      // still stored, so the jobs' lists keep equal lengths.
      if (!output.empty() && output.find("program=") == std::string::npos) {
        std::fprintf(stderr, "bench_tsdemux: %s said:\n%s", kJobs[job].name, output.c_str());
        g_failed = true;
      }
      g_seconds[job].push_back(seconds);
      total += seconds;
    }
    state.SetIterationTime(total);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!zun::bench::HaveFfmpeg()) {
    std::printf("bench_tsdemux: ffmpeg is not installed; nothing to compare with\n");
    return 0;
  }
  if (!MakeStream()) {
    std::fprintf(stderr, "bench_tsdemux: cannot make the stream\n");
    return 1;
  }
  benchmark::RegisterBenchmark("tsdemux_against_ffmpeg/three_programs", BM_Round)
      ->UseManualTime()
      ->Iterations(zun::bench::SmokeRun() ? 1 : kFullRounds)
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_failed) return 1;

  std::printf("%s, %.1f MB: processor time (user + system) of whole processes, median of %zu rounds\n",
              StreamPath().filename().c_str(), static_cast<double>(fs::file_size(StreamPath())) / 1e6,
              g_seconds[0].size());
  for (std::size_t job = 0; job < kJobCount; ++job) {
    std::printf("  %-48s %6.3f s\n", kJobs[job].name, Median(g_seconds[job]));
  }
  // Divides round by round before taking the median, so a slow spell over a whole round largely
  // cancels out. Ours 2, 3, 8 against 4, 2, 8 gives 0.5, 1.5, 1 and so 1.0, where the medians
  // alone would give 3 / 4.
  auto ratio = [](std::size_t ours, std::size_t theirs) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < g_seconds[ours].size(); ++r)
      ratios.push_back(g_seconds[ours][r] / g_seconds[theirs][r]);
    return Median(ratios);
  };
  const double same_job = ratio(0, 1);
  std::printf("  tsdemux / ffmpeg, one program to files:       %.2f\n", same_job);
  std::printf("  tsdemux / ffmpeg copying every stream:        %.2f\n", ratio(0, 3));
  std::printf("  tsdemux --programs / ffmpeg every stream:     %.2f\n", ratio(2, 3));
  if (zun::bench::SmokeRun()) {
    std::printf("(smoke run: a 2 s stream, one round; the figures mean nothing)\n");
    return 0;
  }
  return same_job <= 1.0 ? 0 : 1;
}
