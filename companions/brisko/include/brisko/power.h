// Around the computer's power: the "Auto power off" countdown that ends in a power-off,
// and the card's re-initialisation after the computer resumed from standby.
#pragma once

#include <string>

#include "brisko/ports.h"
#include "ui/dialog.h"

namespace zun::brisko {

// The countdown: ten seconds in 50 ms ticks.
class Countdown {
 public:
  static constexpr int kTicks = 200;
  static constexpr int kTicksPerSecond = 20;
  static constexpr int kProgressPerTick = 5;

  // One tick; true when the countdown has run out.
  bool Tick();
  int Seconds() const { return seconds_; }
  int Progress() const { return ticks_ * kProgressPerTick; }
  // The text the dialog shows (string 12 with the seconds left).
  std::string Text() const;

 private:
  int ticks_ = 0;
  int seconds_ = 10;
};

// Places a window of `width` x `height` pixels in the middle of the screen: the tray
// program's dialogs are owned by its hidden frame, which stands off the screen.
void CentreOnScreen(HWND window, int width, int height);

// Dialog 109 "Auto power off": the countdown with a progress bar, OK (power off now) and
// Exit (cancel).
class CAutoPowerOffDlg : public zun::ui::Dialog {
 public:
  static constexpr int kProgress = 1002;
  static constexpr int kOk = 1003;
  static constexpr int kExit = 1004;
  static constexpr int kIcon = 1010;
  static constexpr int kText = 1011;
  static constexpr UINT_PTR kTickTimer = 9;
  static constexpr UINT kTickMs = 50;

  CAutoPowerOffDlg();
  ~CAutoPowerOffDlg() override;
  bool Cancelled() const { return cancelled_; }
  const Countdown& State() const { return countdown_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  Countdown countdown_;
  bool cancelled_ = false;
};

// Shuts the computer down: the login manager powers it off (forced, as the power-off
// with EWX_POWEROFF | EWX_FORCE); nothing more when it refuses.
bool ShutdownComputer(Power& power);

// The hidden command lines that reset the card's capture function after standby: the
// device tool (ZunDVBT.ini [REMOTE_CONTROL] DeviceTool, "devcon" by default) with
// "disable" and then "enable" of the capture chip's hardware id.
std::string DeviceToolCommand(const std::string& verb);

}  // namespace zun::brisko
