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
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/process.h"
#include "ui/program_messages.h"
#include "ui/window.h"
#include "win/process.h"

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
constexpr auto kStartTime = 90s;
constexpr const char* kTvTitle = "ZunTV DVB-T";
constexpr const char* kNoSoundCardBox = "ZunDTV DVB-T";

pid_t Spawn(const std::vector<std::string>& words) {
  return zun::win::StartProgram(words.front(), words);
}

void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// The virtual X server, on a display number it picks itself.
class VirtualScreen {
 public:
  VirtualScreen() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = Spawn(
        {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    close(fds[1]);
    std::string number;
    for (char c = 0; read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
    close(fds[0]);
    if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
    ready_ = !number.empty();
  }
  ~VirtualScreen() { End(pid_); }
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// ./zun run's job in a run folder of its own, removed when it goes; what it prints goes to
// a log beside the folder.
class TvRun {
 public:
  TvRun()
      : folder_(fs::temp_directory_path() / ("zun-bench-tv-memory-" + std::to_string(getpid()))),
        log_(folder_.string() + ".log") {
    const fs::path build = zun::bench::SiblingProgram("ZunTVDVBT").parent_path().parent_path();
    const fs::path script = fs::path(ZUN_TESTDATA_DIR).parent_path() / "tools" / "run-main.sh";
    setenv("ZUN_RUN_DIR", folder_.c_str(), 1);
    // This process reaches the run's windows as its programs do.
    setenv("ZUN_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    pid_ = Spawn({"/bin/sh", "-c", "exec \"$0\" \"$1\" >\"$2\" 2>&1", script.string(), build.string(), log_.string()});
  }
  ~TvRun() {
    Close();
    fs::remove_all(folder_);
    fs::remove(log_);
  }
  TvRun(const TvRun&) = delete;
  TvRun& operator=(const TvRun&) = delete;

  // Closes the TV program as the uninstaller does and waits for the run's end.
  void Close() {
    if (pid_ <= 0) return;
    if (const HWND tv = FindWindow(nullptr, kTvTitle)) PostMessage(tv, WM_ZUN_CLOSE_TV, 0, 0);
    for (auto waited = 0ms; waited < 15s; waited += 100ms) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(100ms);
    }
    End(pid_);
    pid_ = -1;
  }

  // The program changes the TV program measured (printed as it ended): one figure each.
  int ChangesReported() const {
    std::ifstream log(log_);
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

  // The TV program of this run: its program file, started in the run's install folder.
  pid_t TvProcess() const {
    const fs::path program = fs::canonical(zun::bench::SiblingProgram("ZunTVDVBT"));
    std::error_code error;
    const fs::path install = fs::canonical(folder_ / "c" / "ZunTVDVBT", error);
    if (error) return -1;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (fs::read_symlink(entry.path() / "exe", error) == program && !error &&
          fs::read_symlink(entry.path() / "cwd", error) == install && !error) {
        return static_cast<pid_t>(std::stol(name));
      }
    }
    return -1;
  }

 private:
  fs::path folder_;
  fs::path log_;
  pid_t pid_ = -1;
};

// The process's resident set in kB (VmRSS); -1 when it is gone.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The TV window once it shows: the notice that the machine has no sound card (a message
// box of the program's, shown before the window) is answered with Enter.
HWND StartedTvWindow() {
  const auto deadline = std::chrono::steady_clock::now() + kStartTime;
  while (std::chrono::steady_clock::now() < deadline) {
    zun::bench::Run("xdotool search --name '^" + std::string(kNoSoundCardBox) +
                    "$' >/dev/null 2>&1 && xdotool key Return >/dev/null 2>&1");
    if (zun::bench::Run("xdotool search --onlyvisible --name '^" + std::string(kTvTitle) + "$' >/dev/null 2>&1")) {
      // The start program's graph settles before the first change.
      std::this_thread::sleep_for(5s);
      return FindWindow(nullptr, kTvTitle);
    }
    std::this_thread::sleep_for(500ms);
  }
  return nullptr;
}

bool g_failed = false;

void BM_ProgramChanges(benchmark::State& state) {
  const int changes = zun::bench::SmokeRun() ? kSmokeChanges : kChanges;
  for (auto _ : state) {
    VirtualScreen screen;
    if (!screen.ready()) return state.SkipWithError("no virtual X server");
    TvRun run;
    const HWND tv = StartedTvWindow();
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
    const int reported = run.ChangesReported();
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
  if (!fs::exists("/usr/bin/Xvfb")) {
    std::printf("bench_tv_memory: no virtual X server (Xvfb); nothing to run the TV program on\n");
    return 0;
  }
  benchmark::RegisterBenchmark("tv_program/resident_memory_over_program_changes", BM_ProgramChanges)
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
