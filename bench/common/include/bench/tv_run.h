// The TV program on the simulated card as `./zun run` starts it, for the benchmarks that
// measure it as a whole process: a virtual X server of 1024 x 768 on a display number it
// picks itself, and the run's job (device host with the shipped broadcast, tray program, TV
// program) in a run folder of its own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ui/window.h"

namespace zun::bench {

// Starts `words` (the program first) as a process of its own; -1 when it cannot.
pid_t Spawn(const std::vector<std::string>& words);
// Asks the process to end (SIGTERM) and waits for it.
void End(pid_t pid);

// A process's processor time, user and system, all its threads, in seconds (from
// /proc/PID/stat); -1 when the process is gone.
double ProcessCpuSeconds(pid_t pid);

// Whether Xvfb is installed; when not, `benchmark` says it has nothing to run the TV
// program on.
bool VirtualScreenInstalled(const char* benchmark);

// Xvfb on a free display, which DISPLAY names while it lives.
class VirtualScreen {
 public:
  VirtualScreen();
  ~VirtualScreen();
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// ./zun run's job (with the options of run-main.sh `options`) in the folder
// /tmp/zun-bench-NAME-PID, removed when it goes; what it prints goes to a log beside the
// folder.
class TvRun {
 public:
  explicit TvRun(const std::string& name, const std::vector<std::string>& options = {});
  ~TvRun();
  TvRun(const TvRun&) = delete;
  TvRun& operator=(const TvRun&) = delete;

  // Closes the TV program as the uninstaller does and waits for the run's end.
  void Close();
  const std::filesystem::path& log() const { return log_; }
  // The TV program of this run (its program file, started in the run's install folder).
  pid_t TvProcess() const;
  // The device host of this run (its program file, with the run's runtime folder).
  pid_t DeviceHostProcess() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
};

// The TV window once it shows (within 90 s), null otherwise. The notice that the machine
// has no sound card, a message box the TV program shows before its window, is answered
// with Enter.
HWND StartedTvWindow();

}  // namespace zun::bench
