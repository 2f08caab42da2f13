/*
 * Starts a virtual screen and a run of the TV program as child processes, finds their processes
 * and windows, and ends them again. A VirtualScreen comes first, since it sets the DISPLAY that
 * the run's programs and xdotool draw on; then a TvRun, then StartedTvWindow to wait for the
 * window. The process lookups walk /proc and tell this run's programs from those of another run by
 * working folder or environment. Both classes end their child in the destructor.
 */
#include "bench/tv_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench/process.h"
#include "ui/program_messages.h"
#include "win/process.h"

namespace zun::bench {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartTime = 90s;
constexpr const char* kTvTitle = "ZunTV DVB-T";
constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kNoSoundCardBox = "ZunDTV DVB-T";

// The processes whose program file is `program` and for which `belongs` holds.
template <class Belongs>
pid_t ProcessOf(const std::string& program_name, Belongs belongs) {
  // The exe links in /proc hold resolved paths, so the program's path is resolved too before the
  // two are compared.
  std::error_code error;
  const fs::path program = fs::canonical(SiblingProgram(program_name), error);
  if (error) return -1;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The links of other users' processes may be unreadable; the error code turns that into a
    // skipped entry instead of an exception.
    if (fs::read_symlink(entry.path() / "exe", error) == program && !error && belongs(entry.path())) {
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return -1;
}

}  // namespace

pid_t Spawn(const std::vector<std::string>& words) {
  return zun::win::StartProgram(words.front(), words);
}

void End(pid_t pid) {
  // kill treats 0 and negative numbers as process groups, and -1 as all processes it may signal,
  // so a failed Spawn must stop here.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // The fields after the command name, which is in parentheses and may hold spaces:
  // state is field 3, utime field 14 and stime field 15.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  // Two characters past the parenthesis is field 3. The loop reads fields 3 to 13, which leaves
  // utime and stime next in line.
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  for (int number = 3; number < 14; ++number) fields >> field;
  unsigned long long user = 0, system = 0;
  if (!(fields >> user >> system)) return -1;
  // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool VirtualScreenInstalled(const char* benchmark) {
  if (fs::exists(kXvfb)) return true;
  std::printf("%s: no virtual X server (Xvfb); nothing to run the TV program on\n", benchmark);
  return false;
}

VirtualScreen::VirtualScreen() {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = Spawn({kXvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
  // With this copy of the write end closed, the read below meets the end of the pipe if Xvfb exits
  // without giving a number; otherwise it would wait forever.
  close(fds[1]);
  std::string number;
  // Xvfb writes the display number it chose and a newline, so this also waits until the server has
  // got that far.
  for (char c = 0; read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
  close(fds[0]);
  if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
  ready_ = !number.empty();
}

VirtualScreen::~VirtualScreen() {
  End(pid_);
}

TvRun::TvRun(const std::string& name, const std::vector<std::string>& options)
    : folder_(fs::temp_directory_path() / ("zun-bench-" + name + "-" + std::to_string(getpid()))),
      log_(folder_.string() + ".log") {
  // Two levels up from the program: /b/bin/ZunTVDVBT gives /b.
  const fs::path build = SiblingProgram("ZunTVDVBT").parent_path().parent_path();
  const fs::path script = fs::path(ZUN_SOURCE_DIR) / "tools" / "run-main.sh";
  setenv("ZUN_RUN_DIR", folder_.c_str(), 1);
  // This process reaches the run's windows as its programs do.
  setenv("ZUN_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // In the shell's words "sh" is $0 and the log is $1; after the shift "$@" is the script with its
  // arguments. exec replaces the shell, so pid_ is the script itself and waiting for it is waiting
  // for the run.
  std::vector<std::string> words{"/bin/sh",     "-c",          "log=$1; shift; exec \"$@\" >\"$log\" 2>&1",
                                 "sh",          log_.string(), script.string(),
                                 build.string()};
  words.insert(words.end(), options.begin(), options.end());
  pid_ = Spawn(words);
}

TvRun::~TvRun() {
  Close();
  fs::remove_all(folder_);
  fs::remove(log_);
}

void TvRun::Close() {
  // Close sets pid_ to -1, so the destructor's call after an explicit Close does nothing.
  if (pid_ <= 0) return;
  if (const HWND tv = FindWindow(nullptr, kTvTitle)) PostMessage(tv, WM_ZUN_CLOSE_TV, 0, 0);
  // Polls without blocking for about 15 s, to leave the run time to shut down by itself; after
  // that End sends SIGTERM.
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

pid_t TvRun::TvProcess() const {
  std::error_code error;
  // Resolved because the cwd link is compared with it; the result is -1 while the folder does not
  // exist.
  const fs::path install = fs::canonical(folder_ / "c" / "ZunTVDVBT", error);
  if (error) return -1;
  return ProcessOf("ZunTVDVBT", [&install](const fs::path& proc) {
    std::error_code unreadable;
    return fs::read_symlink(proc / "cwd", unreadable) == install && !unreadable;
  });
}

pid_t TvRun::DeviceHostProcess() const {
  const std::string runtime = "ZUN_RUNTIME_DIR=" + (folder_ / "runtime").string();
  return ProcessOf("devicehost", [&runtime](const fs::path& proc) {
    std::ifstream environment(proc / "environ", std::ios::binary);
    // The entries of environ end in null bytes. Comparing the whole entry keeps a longer path with
    // the same beginning from matching.
    for (std::string variable; std::getline(environment, variable, '\0');) {
      if (variable == runtime) return true;
    }
    return false;
  });
}

HWND StartedTvWindow() {
  const auto deadline = std::chrono::steady_clock::now() + kStartTime;
  while (std::chrono::steady_clock::now() < deadline) {
    // Tried in each round, as the box may appear at any time before the window. Enter is sent only
    // if the search finds the box, and the anchors demand its exact title.
    Run("xdotool search --name '^" + std::string(kNoSoundCardBox) +
        "$' >/dev/null 2>&1 && xdotool key Return >/dev/null 2>&1");
    if (Run("xdotool search --onlyvisible --name '^" + std::string(kTvTitle) + "$' >/dev/null 2>&1")) {
      return FindWindow(nullptr, kTvTitle);
    }
    std::this_thread::sleep_for(500ms);
  }
  return nullptr;
}

}  // namespace zun::bench
