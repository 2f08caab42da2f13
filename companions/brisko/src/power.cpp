/*
 * Shows the power-off countdown and builds the commands for the card's device tool. The dialog's
 * timer drives a Countdown, which counts ticks and turns them into remaining seconds, a text and a
 * progress position. The dialog ends with IDOK when the ticks run out or OK is pressed, and with
 * IDCANCEL when the user backs out. It does not switch anything off itself; ShutdownComputer does
 * that as a separate step.
 */
#include "brisko/power.h"

#include <cstdio>

#include "brisko/strings.h"
#include "ui/resources.h"
#include "win/profile.h"
#include "win/suite_settings.h"

namespace zun::brisko {
namespace {

constexpr int kExtraHeight = 22;
// The capture chip's audio function, as the device tool names it.
constexpr const char* kCaptureHardwareId = "PCI\\VEN_109E&DEV_0878";

zun::ui::DialogTemplate PowerOffTemplate() {
  using zun::ui::ControlKind;
  zun::ui::DialogTemplate dialog;
  dialog.id = 109;
  dialog.caption = "Auto power off";
  dialog.width = 220;
  dialog.height = 96;
  dialog.controls = {
      {ControlKind::StaticIcon, CAutoPowerOffDlg::kIcon, "", 12, 12, 21, 20, SS_ICON},
      {ControlKind::Static, CAutoPowerOffDlg::kText, "After 10 seconds, your computer will be shut down!", 42, 14, 170,
       10},
      {ControlKind::Progress, CAutoPowerOffDlg::kProgress, "", 42, 32, 166, 10},
      {ControlKind::Static, IDC_STATIC, "To do this now, press 'OK'. To cancel, press 'Exit'.", 12, 52, 200, 10},
      {ControlKind::DefPushButton, CAutoPowerOffDlg::kOk, "OK", 52, 72, 50, 14, WS_TABSTOP},
      {ControlKind::PushButton, CAutoPowerOffDlg::kExit, "Exit", 118, 72, 50, 14, WS_TABSTOP},
  };
  return dialog;
}

}  // namespace

void CentreOnScreen(HWND window, int width, int height) {
  MoveWindow(window, (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width,
             height, TRUE);
}

// Counts every tick but takes a second off only at each whole multiple of kTicksPerSecond, so the
// progress can move more finely than the text. True from the last tick on.
bool Countdown::Tick() {
  ++ticks_;
  if (ticks_ % kTicksPerSecond == 0) --seconds_;
  return ticks_ >= kTicks;
}

std::string Countdown::Text() const {
  char text[128];
  // The text from the string table is the format itself, so each language variant needs exactly
  // one integer placeholder. Longer results are cut to 127 characters.
  std::snprintf(text, sizeof text, brisko::Text(kTextCountdown).c_str(), seconds_);
  return text;
}

CAutoPowerOffDlg::CAutoPowerOffDlg() : Dialog(PowerOffTemplate()) {}

CAutoPowerOffDlg::~CAutoPowerOffDlg() {
  // Done here because virtual calls made from the base destructor would no longer reach this
  // class's DialogProc.
  Destroy();
}

INT_PTR CAutoPowerOffDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      KillTimer(Handle(), kTickTimer);
      // The window gets its client area's width and 22 pixels more than its height, centred.
      RECT client{};
      GetClientRect(Handle(), &client);
      const int width = client.right - client.left;
      const int height = client.bottom - client.top + kExtraHeight;
      CentreOnScreen(Handle(), width, height);
      SendDlgItemMessage(Handle(), kIcon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIcon(nullptr, IDI_WARNING)), 0);
      // The state is set anew at each initialisation, so an earlier cancel or a half-run countdown
      // does not carry over.
      cancelled_ = false;
      countdown_ = Countdown{};
      SendDlgItemMessage(Handle(), kProgress, PBM_SETRANGE32, 0, Countdown::kTicks * Countdown::kProgressPerTick);
      SendDlgItemMessage(Handle(), kProgress, PBM_SETSTEP, 1, 0);
      SendDlgItemMessage(Handle(), kProgress, PBM_SETPOS, 0, 0);
      SetTimer(Handle(), kTickTimer, kTickMs);
      return TRUE;
    }
    case WM_TIMER:
      if (wParam != kTickTimer) return FALSE;
      {
        // The seconds are compared before and after the tick so that the text is set only when its
        // number changes; the progress bar moves on every tick.
        const int seconds = countdown_.Seconds();
        const bool done = countdown_.Tick();
        if (countdown_.Seconds() != seconds) SetDlgItemText(Handle(), kText, countdown_.Text().c_str());
        SendDlgItemMessage(Handle(), kProgress, PBM_SETPOS, static_cast<WPARAM>(countdown_.Progress()), 0);
        if (done) {
          KillTimer(Handle(), kTickTimer);
          End(IDOK);
        }
      }
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kOk) {
        // The timer is stopped before the dialog ends, so no late tick can end it a second time.
        KillTimer(Handle(), kTickTimer);
        End(IDOK);
        return TRUE;
      }
      // IDCANCEL is what a dialog gets for the Escape key; it counts as a cancel just like the
      // Exit button.
      if (LOWORD(wParam) == kExit || LOWORD(wParam) == IDCANCEL) {
        cancelled_ = true;
        KillTimer(Handle(), kTickTimer);
        End(IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return Dialog::DialogProc(message, wParam, lParam);
  }
}

bool ShutdownComputer(Power& power) {
  // Forced, which Login1Power turns into a call that does not ask the user for authentication.
  return power.PowerOff(true);
}

// Joins tool, verb and quoted hardware id. With no DeviceTool setting, the verb "disable" gives:
// devcon disable "PCI\VEN_109E&DEV_0878".
std::string DeviceToolCommand(const std::string& verb) {
  char tool[MAX_PATH] = {};
  GetPrivateProfileString("REMOTE_CONTROL", "DeviceTool", "devcon", tool, sizeof tool, zun::win::kSuiteSettingsFile);
  std::string command = tool;
  command.append(" ").append(verb).append(" \"").append(kCaptureHardwareId).append("\"");
  return command;
}

}  // namespace zun::brisko
