// Scheduled starts: once a second the tray program reads Schdata.dat (the outside
// scheduler's plan), compares every record with the local time and, when one is due,
// prepares the TV program's settings, starts the TV program when it is not running, waits
// until it is up and posts it the watch or record command.
#pragma once

#include <array>
#include <deque>
#include <filesystem>

#include "scheduler/schedule_file.h"
#include "ui/user.h"
#include "win/clock.h"

namespace zun::brisko {

inline constexpr UINT_PTR kScheduleTimer = 1;
inline constexpr UINT_PTR kStartWaitTimer = 2;
inline constexpr UINT kScheduleMs = 1000;
inline constexpr UINT kStartWaitMs = 1000;

using zun::scheduler::Schedule;
using zun::scheduler::ScheduleRecord;

// The watch command's lParam: (second tag << 24) | ((tag & 0xFF) << 16) | (program & 0xFFFF).
LPARAM PackScheduleParam(const ScheduleRecord& record);
// The record command's wParam: (length << 21) | (source & 3).
WPARAM PackCaptureParam(const ScheduleRecord& record);
// Whether the record falls due at `now` (seconds aside).
bool IsDue(const ScheduleRecord& record, const SYSTEMTIME& now);

// What the schedule checks need of the tray frame.
class ScheduleHost {
 public:
  virtual ~ScheduleHost() = default;
  virtual HWND FindTvWindow() = 0;
  virtual void LaunchTvApp() = 0;
  virtual void StartTimer(UINT_PTR id, UINT elapse_ms) = 0;
  virtual void StopTimer(UINT_PTR id) = 0;
};

class ScheduleRunner {
 public:
  ScheduleRunner(ScheduleHost& host, std::filesystem::path schedule_file);

  // Timer 1: reads the file and starts what is due now.
  void Check();
  // Timer 2: once the TV program is up, posts the command of the record being started.
  void OnStartWait();
  // WM_ZUN_REMOTE_SCHED_SLOT: arms or removes record positions.
  void OnSlot(WPARAM which, LPARAM position);

  const Schedule& Records() const { return records_; }
  int UsableCount() const { return count_; }
  bool Armed(std::size_t position) const { return armed_[position]; }
  // The records waiting for their command, the one being started first.
  const std::deque<std::size_t>& Pending() const { return pending_; }

 private:
  bool LoadScheduleFile();
  // Writes the settings of the record and starts the TV program when it is not running.
  void Prepare(std::size_t index, bool tv_running);

  ScheduleHost& host_;
  std::filesystem::path file_;
  Schedule records_{};
  int count_ = 0;
  std::array<bool, scheduler::kScheduleRecordCount> armed_{};
  std::deque<std::size_t> pending_;
};

}  // namespace zun::brisko
