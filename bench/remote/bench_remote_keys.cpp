// Key-to-window time of the remote control, as whole processes: the device host's "key"
// command presses a digit on the simulated card's remote, the tray program Brisko polls the
// receiver every 100 ms through ZunDTV, Portwise and the host's property socket and posts
// the digit to the window titled "ZunTV DVB-T", which is this benchmark's own. Each key's
// time runs from the moment the command is sent to the moment the window has the digit.
// Twenty digits, 600 ms apart (beyond the tray program's 300 ms repeat guard), are pressed
// on an idle machine and again while busy processes, two for each processor, load every
// core. It prints the median and the worst of each and fails when a digit did not arrive
// or the worst at full load is above 300 ms (the 100 ms poll and its handling). A smoke run
// ($ZUN_BENCH_SMOKE) presses three digits each way and holds them to no aim.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/process.h"
#include "devicehost/testing/host_process.h"
#include "ui/message_loop.h"
#include "ui/program_messages.h"
#include "ui/window.h"
#include "zun/testing/busy_load.h"

extern char** environ;

namespace {

namespace host = zun::devicehost::testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kAimMs = 300;
constexpr int kKeys = 20;
constexpr int kSmokeKeys = 3;
constexpr milliseconds kBetweenKeys{600};
// How long a key may take before it counts as lost.
constexpr milliseconds kLostAfter{5000};
constexpr UINT kDoneMessage = WM_USER + 0x7F0;
constexpr const char* kTvTitle = "ZunTV DVB-T";
constexpr const char* kTrayTitle = "Quillorex Remote Control ZunTV DVB-T";
// The remote's codes of the digits 1 and 2, pressed in turn.
constexpr int kDigitCodes[] = {138, 74};
constexpr int kDigits[] = {1, 2};

bool g_failed = false;

// The folders of a run of its own, removed when it goes.
class RunFolder {
 public:
  RunFolder() : root_(std::filesystem::temp_directory_path() / ("zun-bench-remote-" + std::to_string(::getpid()))) {
    for (const char* folder : {"c", "windows", "config", "runtime"})
      std::filesystem::create_directories(root_ / folder);
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
    ::setenv("ZUN_DRIVE_C", (root_ / "c").c_str(), 1);
    ::setenv("ZUN_WINDIR", (root_ / "windows").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("ZUN_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    // The tray program runs without a display: no tray icon and no pointer to move.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("DISPLAY");
    std::filesystem::create_directories(root_ / "c" / "ZunTV");
    std::ofstream(root_ / "windows" / "ZunDVBT.ini") << "[APP_PATH]\nPath=C:\\ZunTV\n";
  }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::filesystem::path root_;
};

// A program of the build started with the environment as it is now, ended with SIGTERM.
class Child {
 public:
  explicit Child(const std::filesystem::path& program) {
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// The TV program's window as the tray program finds it: it notes when each digit arrives.
class DigitWindow : public zun::ui::Window {
 public:
  struct Arrival {
    int digit;
    Clock::time_point at;
  };
  ~DigitWindow() override { Destroy(); }
  std::vector<Arrival> Arrivals() {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_ZUN_DIGIT) {
      std::lock_guard lock(mutex_);
      arrivals_.push_back({static_cast<int>(wParam), Clock::now()});
      return 0;
    }
    if (message == kDoneMessage) {
      PostQuitMessage(0);
      return 0;
    }
    return Window::WindowProc(message, wParam, lParam);
  }

 private:
  std::mutex mutex_;
  std::vector<Arrival> arrivals_;
};

struct Figures {
  double median_ms = 0;
  double worst_ms = 0;
  int lost = 0;
};

// Presses `keys` digits 600 ms apart from a thread of its own while the window's messages
// are dispatched here, and reads each key's time from the window's arrivals.
Figures PressDigits(DigitWindow& window, int keys) {
  std::vector<Clock::time_point> sent(static_cast<std::size_t>(keys));
  const std::size_t before = window.Arrivals().size();
  std::thread presser([&] {
    for (int i = 0; i < keys; ++i) {
      sent[static_cast<std::size_t>(i)] = Clock::now();
      host::Control("key " + std::to_string(kDigitCodes[i % 2]));
      std::this_thread::sleep_for(kBetweenKeys);
    }
    const auto end = Clock::now() + kLostAfter;
    while (window.Arrivals().size() < before + static_cast<std::size_t>(keys) && Clock::now() < end) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    PostMessage(window.Handle(), kDoneMessage, 0, 0);
  });
  zun::ui::RunMessageLoop();
  presser.join();
  const std::vector<DigitWindow::Arrival> arrivals = window.Arrivals();
  std::vector<double> times;
  std::size_t next = before;
  for (int i = 0; i < keys; ++i) {
    // The key's digit is the first that arrives after it was sent.
    while (next < arrivals.size() && arrivals[next].at < sent[static_cast<std::size_t>(i)]) ++next;
    if (next >= arrivals.size() || arrivals[next].digit != kDigits[i % 2]) continue;
    times.push_back(
        std::chrono::duration<double, std::milli>(arrivals[next].at - sent[static_cast<std::size_t>(i)]).count());
    ++next;
  }
  Figures figures;
  figures.lost = keys - static_cast<int>(times.size());
  if (times.empty()) return figures;
  std::sort(times.begin(), times.end());
  figures.median_ms = times[times.size() / 2];
  figures.worst_ms = times.back();
  return figures;
}

void BM_KeyToWindow(benchmark::State& state) {
  const bool smoke = zun::bench::SmokeRun();
  const int keys = smoke ? kSmokeKeys : kKeys;
  for (auto _ : state) {
    RunFolder folder;
    host::HostProcess device_host(zun::bench::SiblingProgram("devicehost"), {"--broadcast", "none"});
    if (!device_host.started()) return state.SkipWithError("the device host did not start");
    DigitWindow window;
    if (!window.Create(kTvTitle)) return state.SkipWithError("the window could not be made");
    Child tray(zun::bench::SiblingProgram("Brisko"));
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (FindWindow(nullptr, kTrayTitle) == nullptr && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(50));
    }
    if (!tray.started() || FindWindow(nullptr, kTrayTitle) == nullptr) {
      return state.SkipWithError("the tray program did not start");
    }
    // A first key, not counted, once the tray program polls.
    PressDigits(window, 1);
    const Figures idle = PressDigits(window, keys);
    Figures loaded;
    std::size_t busy = 0;
    {
      const zun::testing::BusyLoad load;
      busy = load.processes();
      loaded = PressDigits(window, keys);
    }
    state.counters["keys_each"] = keys;
    state.counters["idle_median_ms"] = idle.median_ms;
    state.counters["idle_worst_ms"] = idle.worst_ms;
    state.counters["loaded_median_ms"] = loaded.median_ms;
    state.counters["loaded_worst_ms"] = loaded.worst_ms;
    state.counters["busy_processes"] = static_cast<double>(busy);
    state.counters["keys_lost"] = idle.lost + loaded.lost;
    if (smoke) continue;
    if (idle.lost + loaded.lost > 0) {
      std::fprintf(stderr, "bench_remote_keys: %d of the %d keys did not reach the window\n", idle.lost + loaded.lost,
                   2 * keys);
      g_failed = true;
    }
    if (loaded.worst_ms > kAimMs || idle.worst_ms > kAimMs) {
      std::fprintf(
          stderr,
          "bench_remote_keys: worst key-to-window time %.0f ms idle, %.0f ms loaded, above the aim of %.0f ms\n",
          idle.worst_ms, loaded.worst_ms, kAimMs);
      g_failed = true;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("remote/key_to_window", BM_KeyToWindow)->Iterations(1)->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
