/*
 * Passes a recording appointment from the guide to the separate scheduler program through window
 * messages. Send looks the scheduler up by its window title, starts it if it is not running, and
 * waits for ready_ while still pumping messages. It then sends the packed appointment first and
 * the event's name second.
 */
#include "guide/scheduler_handoff.h"

#include "title/title.h"
#include "ui/message_loop.h"
#include "ui/program_messages.h"
#include "win/clock.h"
#include "win/process.h"
#include "win/profile.h"

namespace zun::guide {

HWND SchedulerHandOff::FindScheduler() const {
  char title[MAX_PATH] = {};
  GetSchedulerTitle(title, sizeof title);
  return FindWindow(nullptr, title);
}

bool SchedulerHandOff::Send(const SchedulerAppointment& appointment, int position) {
  if (position == 0) return false;
  HWND scheduler = FindScheduler();
  if (scheduler == nullptr) {
    ready_ = false;
    char folder[MAX_PATH] = {};
    GetPrivateProfileString("APP_PATH", "Path", "C:\\", folder, sizeof folder, "ZunDVBT.ini");
    std::string program = folder;
    // "C:\" becomes "C:", so the joined path has a single backslash.
    if (!program.empty() && program.back() == '\\') program.pop_back();
    program += "\\Scheduler.exe";
    if (reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", program.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) >
        32) {
      // The dialog keeps serving its messages until the scheduler says it is ready.
      const DWORD start = GetTickCount();
      // Unsigned subtraction keeps the elapsed time right when the tick count wraps to zero.
      while (!ready_ && GetTickCount() - start < kSchedulerWaitMs) {
        zun::ui::PumpMessages();
        if (!ready_) Sleep(10);
      }
    }
    scheduler = FindScheduler();
    if (scheduler == nullptr) return false;
  }
  SendMessage(scheduler, WM_ZUN_SCHED_ADD, appointment.wparam, appointment.lparam);
  // The name is not copied here; SendMessage returns after the receiver has handled it.
  COPYDATASTRUCT data{0, static_cast<DWORD>(appointment.name.size()), const_cast<char*>(appointment.name.data())};
  SendMessage(scheduler, WM_COPYDATA, reinterpret_cast<WPARAM>(epg_), reinterpret_cast<LPARAM>(&data));
  return true;
}

}  // namespace zun::guide
