// Screen saver, display power and suspend (ui/power.h): what the process asked for, turned
// into the inhibitions it holds.
#include "ui/power.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QMetaObject>
#include <memory>
#include <mutex>

#include "inhibitors.h"
#include "ui/messages.h"
#include "ui/user.h"
#include "visible.h"
#include "window_hooks.h"

namespace zun::ui::detail {
namespace {

// What the process asked for. The switches are the system's in Windows; here they are
// what this process wants, held through the desktop's inhibitors.
class PowerRequests {
 public:
  BOOL Parameter(UINT action, UINT value, PVOID out) {
    std::lock_guard lock(mutex_);
    bool* target = nullptr;
    bool setting = false;
    switch (action) {
      case SPI_GETSCREENSAVEACTIVE:
      case SPI_SETSCREENSAVEACTIVE:
        target = &screen_saver_;
        setting = action == SPI_SETSCREENSAVEACTIVE;
        break;
      case SPI_GETLOWPOWERACTIVE:
      case SPI_SETLOWPOWERACTIVE:
        target = &low_power_;
        setting = action == SPI_SETLOWPOWERACTIVE;
        break;
      case SPI_GETPOWEROFFACTIVE:
      case SPI_SETPOWEROFFACTIVE:
        target = &power_off_;
        setting = action == SPI_SETPOWEROFFACTIVE;
        break;
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!setting) {
      if (out == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      *static_cast<BOOL*>(out) = *target ? TRUE : FALSE;
      return TRUE;
    }
    *target = value != FALSE;
    Apply();
    return TRUE;
  }

  EXECUTION_STATE Execution(EXECUTION_STATE state) {
    constexpr EXECUTION_STATE kKnown = ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED;
    if ((state & ~kKnown) != 0) return 0;
    std::lock_guard lock(mutex_);
    const EXECUTION_STATE previous = execution_;
    // Without ES_CONTINUOUS the request only resets the idle timers once: nothing is held.
    if ((state & ES_CONTINUOUS) != 0) execution_ = state;
    Apply();
    return previous;
  }

  void Refuse(bool refusing) {
    std::lock_guard lock(mutex_);
    refusing_ = refusing;
    Apply();
  }

 private:
  void Apply() {
    if (!inhibitors_) inhibitors_ = MakeDBusInhibitors();
    const bool display = (execution_ & ES_DISPLAY_REQUIRED) != 0;
    inhibitors_->Hold(Inhibition::kScreenSaver, !screen_saver_ || display);
    inhibitors_->Hold(Inhibition::kIdle, !low_power_ || !power_off_ || display);
    inhibitors_->Hold(Inhibition::kSleep, (execution_ & ES_SYSTEM_REQUIRED) != 0 || refusing_);
  }

  std::mutex mutex_;
  bool screen_saver_ = true;
  bool low_power_ = true;
  bool power_off_ = true;
  EXECUTION_STATE execution_ = ES_CONTINUOUS;
  bool refusing_ = false;
  std::unique_ptr<Inhibitors> inhibitors_;
};

PowerRequests& Requests() {
  static auto* requests = new PowerRequests;
  return *requests;
}

}  // namespace

void PowerWindowsChanged() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || !SystemBusMayExist()) return;
  // Asked once the change is over, so no window is asked while it is being made or torn down.
  QMetaObject::invokeMethod(
      app,
      [] {
        // Only a desktop with a login manager's bus can be kept awake: elsewhere the
        // windows are not asked.
        if (!SystemBusMayExist() || !QDBusConnection::systemBus().isConnected()) return;
        bool refusing = false;
        for (HWND hwnd : TopLevelWindows()) {
          if (IsWindowVisible(hwnd) &&
              SendMessage(hwnd, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0) == BROADCAST_QUERY_DENY) {
            refusing = true;
          }
        }
        Requests().Refuse(refusing);
      },
      Qt::QueuedConnection);
}

}  // namespace zun::ui::detail

BOOL SystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT /*fWinIni*/) {
  return zun::ui::detail::Requests().Parameter(action, uiParam, pvParam);
}

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE state) {
  return zun::ui::detail::Requests().Execution(state);
}
