// The TV program's resident memory over program changes, as a whole process: ZunTVDVBT as
// `./zun run` starts it (device host with the shipped broadcast, tray program, splash) on
// a virtual X server of 1024 x 768, changing programs as the remote's program keys do
// (WM_ZUN_PROGRAM_STEP to the TV window). The steps go up from the first row, which wraps
// to the last program, and down from there, which wraps to the first: the two lie on the
// two multiplexes, so every change tunes, stops and runs the graph. After each change has
// had its time, the process's resident set (VmRSS) is read.
//
// Figures: the resident set after the first change, after the tenth and after the last,
// and its growth from the tenth to the last, in all and per change. The run fails when the
// growth per change after the tenth lies above kAimKbPerChange, or when the TV program did
// not make the changes (it prints each change it measured as it ends). A smoke run
// ($ZUN_BENCH_SMOKE) makes 20 changes instead of 100 and holds them to no aim.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/process.h"
#include "bench/tv_run.h"
#include "ui/program_messages.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kChanges = 100;
constexpr int kSmokeChanges = 20;
// The changes before the figure: the first ones fill the caches that stay (pictures of the
// decoder and the renderer at the broadcast's size, the second multiplex's tables).
constexpr int kSettlingChanges = 10;
// What a change may leave behind, on average over the changes after the settling ones.
constexpr double kAimKbPerChange = 50;
// A change tunes (about two seconds on the simulated card) and waits for the next picture.
constexpr auto kChangeTime = 3500ms;

// The program changes the TV program measured (printed as it ended): one figure each; -1
// when it printed none.
int ChangesReported(const fs::path& log_file) {
  std::ifstream log(log_file);
  const std::string key = "program changes (committed number to first picture):";
  for (std::string line; std::getline(log, line);) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    int figures = 0;
    for (std::size_t s = line.find(" s", at); s != std::string::npos; s = line.find(" s", s + 2)) ++figures;
    return figures;
  }
  return -1;
}

// The process's resident set in kB (VmRSS); -1 when it is gone.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

bool g_failed = false;

void BM_ProgramChanges(benchmark::State& state) {
  const int changes = zun::bench::SmokeRun() ? kSmokeChanges : kChanges;
  for (auto _ : state) {
    zun::bench::VirtualScreen screen;
    if (!screen.ready()) return state.SkipWithError("no virtual X server");
    zun::bench::TvRun run("tv-memory");
    const HWND tv = zun::bench::StartedTvWindow();
    // The start program's graph settles before the first change.
    std::this_thread::sleep_for(5s);
    const pid_t pid = run.TvProcess();
    if (tv == nullptr || pid <= 0) {
      g_failed = true;
      return state.SkipWithError("the TV program did not start");
    }
    std::vector<long> resident;
    for (int change = 0; change < changes; ++change) {
      PostMessage(tv, WM_ZUN_PROGRAM_STEP, change % 2 == 0 ? 1 : 0, 0);
      std::this_thread::sleep_for(kChangeTime);
      const long kb = ResidentKb(pid);
      if (kb < 0) {
        g_failed = true;
        return state.SkipWithError("the TV program ended");
      }
      resident.push_back(kb);
      if ((change + 1) % 10 == 0) std::printf("after %d changes: %.1f MB\n", change + 1, kb / 1024.0);
    }
    run.Close();
    const int reported = ChangesReported(run.log());
    state.counters["changes_measured_by_the_program"] = reported;
    if (reported < changes / 2) {
      std::fprintf(stderr, "bench_tv_memory: the TV program made %d of the %d changes\n", reported, changes);
      g_failed = true;
    }
    const double settled = static_cast<double>(resident[kSettlingChanges - 1]);
    const double last = static_cast<double>(resident.back());
    const double per_change = (last - settled) / (changes - kSettlingChanges);
    state.counters["changes"] = changes;
    state.counters["rss_first_mb"] = resident.front() / 1024.0;
    state.counters["rss_after_10_mb"] = settled / 1024.0;
    state.counters["rss_last_mb"] = last / 1024.0;
    state.counters["growth_after_10_mb"] = (last - settled) / 1024.0;
    state.counters["growth_kb_per_change"] = per_change;
    // Ten changes after the settling ones say too little: a smoke run only shows it works.
    if (!zun::bench::SmokeRun() && per_change > kAimKbPerChange) {
      std::fprintf(stderr, "bench_tv_memory: %.1f kB a change after the first %d, above the aim of %.0f kB\n",
                   per_change, kSettlingChanges, kAimKbPerChange);
      g_failed = true;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!zun::bench::VirtualScreenInstalled("bench_tv_memory")) return 0;
  benchmark::RegisterBenchmark("tv_program/resident_memory_over_program_changes", BM_ProgramChanges)
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
