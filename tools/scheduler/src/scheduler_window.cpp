/*
 * Runs a window that takes appointments in two steps and files them in the schedule.
 * WM_ZUN_SCHED_ADD only unpacks the numbers into pending_; the WM_COPYDATA that follows brings the
 * name and makes AddAppointment read the file, fill the first unused record, write the file back
 * and tell the tray window which slot to arm. The plan is not held in memory, so each add and
 * reload reads the file afresh. Outcomes are reported as text lines through record_.
 */
#include "scheduler/scheduler_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "title/title.h"
#include "ui/message_loop.h"
#include "ui/program_messages.h"
#include "win/paths.h"
#include "win/profile.h"
#include "win/suite_settings.h"

namespace zun::scheduler {
namespace {

std::string TitleFrom(int (*get)(char*, int)) {
  char buffer[MAX_PATH] = {};
  get(buffer, sizeof buffer);
  return buffer;
}

std::string RemoteTitle() {
  char buffer[MAX_PATH] = {};
  GetRemoteTitle(TITLE_KIND_TERRESTRIAL, buffer, sizeof buffer);
  return buffer;
}

}  // namespace

// The bytes of `when` from the top are day, hour, minute and second. `what` holds the record flag
// in bit 31, the program in bits 12 to 30 and the minutes in the low 12 bits, so at most 4095:
// 0x8000305A gives record, program 3, 90 minutes. Cutting to 32 bits first drops the sign
// extension of a 64-bit LPARAM.
Appointment UnpackAppointment(WPARAM when, LPARAM what) {
  const auto w = static_cast<std::uint32_t>(when);
  const auto l = static_cast<std::uint32_t>(what);
  return Appointment{static_cast<int>(w >> 24),
                     static_cast<int>((w >> 16) & 0xFF),
                     static_cast<int>((w >> 8) & 0xFF),
                     static_cast<int>(w & 0xFF),
                     (l >> 31) != 0,
                     static_cast<int>((l >> 12) & 0x7FFFF),
                     static_cast<int>(l & 0xFFF)};
}

std::filesystem::path InstalledScheduleFile() {
  char install[MAX_PATH] = {};
  GetPrivateProfileString("APP_PATH", "Path", "C:\\ZunTV DVBT", install, sizeof install, zun::win::kSuiteSettingsFile);
  return zun::win::HostPath(std::string(install) + "\\Schdata.dat");
}

SchedulerWindow::SchedulerWindow(std::filesystem::path schedule_file, Recorder record)
    : schedule_file_(std::move(schedule_file)), record_(std::move(record)) {}

// Destroying the window here, while the object is still a SchedulerWindow, lets WM_DESTROY reach
// this class's WindowProc; from the base destructor the override would no longer be called.
SchedulerWindow::~SchedulerWindow() {
  Destroy();
}

bool SchedulerWindow::Create() {
  if (!Window::Create(TitleFrom(GetSchedulerTitle))) return false;
  if (HWND epg = FindWindow(nullptr, TitleFrom(GetEPGTitle).c_str())) {
    PostMessage(epg, WM_ZUN_SCHED_READY, 0, 0);
    record_("ready sent");
  }
  return true;
}

LRESULT SchedulerWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  char line[160];
  switch (message) {
    case WM_ZUN_SCHED_ADD:
      pending_ = UnpackAppointment(wParam, lParam);
      return 0;
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (data == nullptr) return 0;
      std::string name(static_cast<const char*>(data->lpData), data->lpData != nullptr ? data->cbData : 0);
      // The block may be padded, so 40 bytes holding "Film" shrink to 4 characters; without a NUL
      // the whole block is kept.
      name = name.substr(0, name.find('\0'));
      if (!pending_) {
        std::snprintf(line, sizeof line, "copydata tag=%lu bytes=%lu", static_cast<unsigned long>(data->dwData),
                      static_cast<unsigned long>(data->cbData));
        record_(line);
        return 0;
      }
      AddAppointment(*pending_, name);
      // The appointment is used up even when the add was refused, and the 1 returned means that
      // the name was taken, not that a record was written.
      pending_.reset();
      return 1;
    }
    case WM_ZUN_SCHED_RELOAD: {
      const auto schedule = ReadSchedule(schedule_file_);
      if (!schedule) {
        record_("reload failed, the schedule cannot be read");
        return 0;
      }
      const auto used = std::count_if(schedule->begin(), schedule->end(), [](const auto& r) { return !r.Unused(); });
      std::snprintf(line, sizeof line, "reload %ld in use", static_cast<long>(used));
      record_(line);
      return 0;
    }
    case WM_ZUN_SCHED_TV_CLOSED:
      record_("tv closed");
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      if (message >= WM_USER) {
        std::snprintf(line, sizeof line, "message %u %lu %ld", message, static_cast<unsigned long>(wParam),
                      static_cast<long>(lParam));
        record_(line);
      }
      return Window::WindowProc(message, wParam, lParam);
  }
}

void SchedulerWindow::AddAppointment(const Appointment& appointment, const std::string& name) {
  char line[200];
  const auto read = ReadSchedule(schedule_file_);
  if (!read) {
    std::snprintf(line, sizeof line, "add refused, the schedule cannot be read: %s", name.c_str());
    record_(line);
    return;
  }
  Schedule schedule = *read;
  const auto slot = std::find_if(schedule.begin(), schedule.end(), [](const auto& r) { return r.Unused(); });
  if (slot == schedule.end()) {
    std::snprintf(line, sizeof line, "add refused, schedule full: %s", name.c_str());
    record_(line);
    return;
  }
  ScheduleRecord& record = *slot;
  // An unused record may still hold old texts and numbers, since a negative day or minute is all
  // that marks it. The reset clears them and zeroes the name, so copying at most 39 characters
  // below leaves it NUL-terminated.
  record = ScheduleRecord{};
  record.tag = 0;
  record.action = appointment.record ? kActionRecord : kActionWatch;
  record.program = appointment.program;
  record.source = kSourceDvbt;
  record.day = appointment.day;
  record.hour = appointment.hour;
  record.minute = appointment.minute;
  record.length = appointment.minutes;
  record.repeat = kRepeatOnce;
  std::strncpy(record.name.data(), name.c_str(), record.name.size() - 1);
  const auto index = static_cast<int>(slot - schedule.begin());
  const DWORD written = WriteSchedule(schedule_file_, schedule);
  std::snprintf(line, sizeof line, "add %s program %d day %d %02d:%02d:%02d for %d min \"%s\" slot %d%s",
                appointment.record ? "record" : "watch", appointment.program, appointment.day, appointment.hour,
                appointment.minute, appointment.second, appointment.minutes, name.c_str(), index,
                written == ERROR_SUCCESS ? "" : " (not written)");
  record_(line);
  if (written != ERROR_SUCCESS) return;
  // The slot is announced only after a successful write, so the index already names a filled
  // record in the file.
  if (HWND tray = FindWindow(nullptr, RemoteTitle().c_str())) SendMessage(tray, WM_ZUN_REMOTE_SCHED_SLOT, 1, index);
}

}  // namespace zun::scheduler
