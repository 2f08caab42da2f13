// The stand-in of the outside recording scheduler: a window titled "Scheduler" that takes
// the suite's appointments (WM_ZUN_SCHED_ADD followed by the 40-byte event name in
// WM_COPYDATA), keeps them in Schdata.dat, arms their slot in the tray program, and records
// every message it receives as one line of text.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "scheduler/schedule_file.h"
#include "ui/window.h"

namespace zun::scheduler {

// An appointment as the EPG dialog packs it.
struct Appointment {
  int day, hour, minute, second;
  bool record;  // else watch
  int program;  // 1-based row of the program list
  int minutes;
};
Appointment UnpackAppointment(WPARAM when, LPARAM what);

class SchedulerWindow : public zun::ui::Window {
 public:
  using Recorder = std::function<void(const std::string& line)>;
  SchedulerWindow(std::filesystem::path schedule_file, Recorder record);
  ~SchedulerWindow() override;
  // Opens the window under the scheduler's title and tells a waiting EPG dialog that the
  // scheduler is ready.
  bool Create();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void AddAppointment(const Appointment& appointment, const std::string& name);

  std::filesystem::path schedule_file_;
  Recorder record_;
  std::optional<Appointment> pending_;
};

// The schedule file of the installed suite: [APP_PATH] Path of ZunDVBT.ini + "\Schdata.dat".
std::filesystem::path InstalledScheduleFile();

}  // namespace zun::scheduler
