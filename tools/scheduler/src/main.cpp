// Scheduler: the stand-in of the outside recording scheduler for tests and runs without
// the real one. It serves the scheduler's window and messages and records what it
// receives, one line each, on standard output or in the file given with --log.
//   Scheduler [--log FILE]
#include <cstdio>
#include <fstream>
#include <string>

#include "scheduler/scheduler_window.h"
#include "ui/message_loop.h"

int main(int argc, char** argv) {
  std::ofstream log_file;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--log" && i + 1 < argc) {
      log_file.open(argv[++i], std::ios::app);
      if (!log_file) {
        std::fprintf(stderr, "Scheduler: cannot open the log %s\n", argv[i]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: Scheduler [--log FILE]\n");
      return 2;
    }
  }
  zun::scheduler::SchedulerWindow window(zun::scheduler::InstalledScheduleFile(), [&](const std::string& line) {
    if (log_file.is_open()) {
      log_file << line << std::endl;
    } else {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
  });
  if (!window.Create()) return 1;
  return zun::ui::RunMessageLoop();
}
