/*
 * Runs shell commands for the benchmarks and hands back their status, output or time taken. Run
 * and Capture both go through RunCommandStatus, and the two timed variants wrap Capture. A
 * benchmark then picks its figure out of the captured text with NumberAfter.
 */
#include "bench/process.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>

#include "zun/testing/run_command.h"

namespace zun::bench {

std::string Quote(const std::filesystem::path& path) {
  std::string quoted(1, '\'');
  quoted.append(path.string()).push_back('\'');
  return quoted;
}

bool Run(const std::string& command) {
  return zun::testing::RunCommandStatus(command).status == 0;
}

std::string Capture(const std::string& command) {
  return zun::testing::RunCommandStatus(command + " 2>&1").output;
}

double TimedCapture(const std::string& command, std::string& output) {
  const auto start = std::chrono::steady_clock::now();
  output = Capture(command);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The kernel adds a child's processor time to RUSAGE_CHILDREN once that child has ended and been
// waited for, so the difference around Capture is the command's own share.
double CpuTimedCapture(const std::string& command, std::string& output) {
  auto childrenSeconds = [] {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
  };
  const double before = childrenSeconds();
  output = Capture(command);
  return childrenSeconds() - before;
}

// The last occurrence of the key counts, and atof stops at the first character that is no number:
// "rtime=0.25s" gives 0.25.
double NumberAfter(const std::string& text, const std::string& key) {
  const size_t at = text.rfind(key);
  return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + key.size());
}

std::filesystem::path SiblingProgram(const std::string& name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

bool HaveFfmpeg() {
  return Run("ffmpeg -version > /dev/null 2>&1");
}

bool SmokeRun() {
  const char* smoke = std::getenv("ZUN_BENCH_SMOKE");
  return smoke != nullptr && smoke[0] != '\0';
}

}  // namespace zun::bench
