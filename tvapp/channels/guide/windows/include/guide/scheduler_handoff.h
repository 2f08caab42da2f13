// The EPG dialog's hand-off of an event to the outside recording scheduler: the scheduler's
// window is found by its title, or the scheduler is started and awaited (its
// WM_ZUN_SCHED_READY, at most 10 s on the process clock, while the dialog's messages are
// served); then WM_ZUN_SCHED_ADD and the 40-byte name in WM_COPYDATA go to it.
#pragma once

#include <string>

#include "guide/epg_rows.h"
#include "ui/window.h"

namespace zun::guide {

inline constexpr DWORD kSchedulerWaitMs = 10000;

class SchedulerHandOff {
 public:
  // `epg`: the dialog's window, which receives WM_ZUN_SCHED_READY and sends the data.
  explicit SchedulerHandOff(HWND epg) : epg_(epg) {}
  // The dialog's WM_ZUN_SCHED_READY.
  void OnReady() { ready_ = true; }
  bool Ready() const { return ready_; }
  // Sends the appointment; false when nothing was sent (no position, or no scheduler
  // window after the start and the bounded wait).
  bool Send(const SchedulerAppointment& appointment, int position);

 private:
  HWND FindScheduler() const;

  HWND epg_;
  bool ready_ = false;
};

}  // namespace zun::guide
