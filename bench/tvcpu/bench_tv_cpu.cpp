// The TV program's processor time in steady play against mpv's on the same file and the
// same display, as whole processes. ZunTVDVBT runs as `./zun run` starts it (device host
// with the shipped broadcast, tray program) on a virtual X server of 1024 x 768 and shows
// its start program, the first of the multiplex on 474000 kHz; after it has settled, the
// user and system time of the TV program (all its threads, from /proc) is read over a
// window of kWindow, and the device host's apart (it stands for the card). The TV program
// is closed; then mpv plays the multiplex the device host plays (the first program, its
// picture and sound: the picture through X11 in a window of the TV window's size at the
// same place, the sound decoded to nothing as the machine has no sound card), looped, on
// the same display, and its time is read over a window of the same length.
//
// Figures: the share of one core each took (the TV program, the device host, mpv) and the
// TV program's over mpv's. The run fails when the TV program takes more than
// kAimRatio times mpv's, or when either did not play through its window. A smoke run
// ($ZUN_BENCH_SMOKE) takes windows of a few seconds and holds them to no aim.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/process.h"
#include "bench/tv_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWindow = 60s;
constexpr auto kSmokeWindow = 4s;
// After the TV window shows: the graph runs and the first pictures come; after mpv starts:
// its window shows and the first pictures come.
constexpr auto kTvSettling = 10s;
constexpr auto kMpvSettling = 4s;
constexpr auto kSmokeSettling = 3s;
// The TV program may take at most this many times mpv's processor time.
constexpr double kAimRatio = 1.0;
constexpr const char* kMpv = "/usr/bin/mpv";

bool g_failed = false;

fs::path Broadcast() {
  return zun::bench::SiblingProgram("ZunTVDVBT").parent_path().parent_path() / "broadcast" / "474000.ts";
}

struct Share {
  double cpu_seconds = 0;
  double wall_seconds = 0;
  double cores() const { return wall_seconds > 0 ? cpu_seconds / wall_seconds : 0; }
};

// The processor time `pids` take over `window`; false when one of them ended meanwhile.
template <std::size_t N>
bool MeasureWindow(const pid_t (&pids)[N], std::chrono::seconds window, Share (&shares)[N]) {
  double before[N];
  for (std::size_t i = 0; i < N; ++i) {
    before[i] = zun::bench::ProcessCpuSeconds(pids[i]);
    if (before[i] < 0) return false;
  }
  const auto start = Clock::now();
  std::this_thread::sleep_for(window);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  for (std::size_t i = 0; i < N; ++i) {
    const double after = zun::bench::ProcessCpuSeconds(pids[i]);
    if (after < 0) return false;
    shares[i] = Share{after - before[i], wall};
  }
  return true;
}

void BM_TvAgainstMpv(benchmark::State& state) {
  const bool smoke = zun::bench::SmokeRun();
  const auto window = smoke ? std::chrono::seconds(kSmokeWindow) : std::chrono::seconds(kWindow);
  for (auto _ : state) {
    zun::bench::VirtualScreen screen;
    if (!screen.ready()) return state.SkipWithError("no virtual X server");
    Share tv, host, mpv;
    {
      zun::bench::TvRun run("tv-cpu");
      if (zun::bench::StartedTvWindow() == nullptr) {
        g_failed = true;
        return state.SkipWithError("the TV window did not show");
      }
      std::this_thread::sleep_for(smoke ? kSmokeSettling : kTvSettling);
      // The pointer leaves the picture, so that the window hides it and nothing hovers.
      zun::bench::Run("xdotool mousemove 1023 767 >/dev/null 2>&1");
      const pid_t pids[] = {run.TvProcess(), run.DeviceHostProcess()};
      Share shares[2];
      if (pids[0] <= 0 || pids[1] <= 0 || !MeasureWindow(pids, window, shares)) {
        g_failed = true;
        return state.SkipWithError("the TV program or the device host did not run through the window");
      }
      tv = shares[0];
      host = shares[1];
      run.Close();
    }
    {
      // The TV window's client area as ./zun run places it: 612 x 482 at 40, 40.
      const pid_t pid =
          zun::bench::Spawn({kMpv, "--no-config", "--really-quiet", "--no-terminal", "--loop-file=inf", "--vo=x11",
                             "--ao=null", "--hwdec=no", "--sid=no", "--geometry=612x482+40+40", Broadcast().string()});
      std::this_thread::sleep_for(smoke ? kSmokeSettling : kMpvSettling);
      const pid_t pids[] = {pid};
      Share shares[1];
      const bool played = pid > 0 && MeasureWindow(pids, window, shares);
      zun::bench::End(pid);
      if (!played) {
        g_failed = true;
        return state.SkipWithError("mpv did not play through the window");
      }
      mpv = shares[0];
    }
    const double ratio = mpv.cpu_seconds > 0 ? tv.cores() / mpv.cores() : 0;
    state.counters["tv_cores"] = tv.cores();
    state.counters["devicehost_cores"] = host.cores();
    state.counters["mpv_cores"] = mpv.cores();
    state.counters["tv_over_mpv"] = ratio;
    std::printf(
        "steady play of the shipped broadcast, %.0f s each: TV program %.3f cores (device host apart %.3f), "
        "mpv %.3f cores; TV program over mpv %.2f (aim: at most %.2f)%s\n",
        tv.wall_seconds, tv.cores(), host.cores(), mpv.cores(), ratio, kAimRatio,
        !smoke && ratio > kAimRatio ? "  over the aim" : "");
    if (!smoke && (ratio <= 0 || ratio > kAimRatio)) g_failed = true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!zun::bench::VirtualScreenInstalled("bench_tv_cpu")) return 0;
  if (!fs::exists(kMpv)) {
    std::printf("bench_tv_cpu: mpv is not installed; nothing to compare the TV program with\n");
    return 0;
  }
  benchmark::RegisterBenchmark("tv_program_against_mpv/steady_play", BM_TvAgainstMpv)
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
