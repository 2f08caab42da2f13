// What the tray program reaches outside itself, each behind a small interface so the tests
// can stand in for it: the card's board library, the mouse pointer, the computer's power
// and the programs it starts.
#pragma once

#include <memory>
#include <string>

#include "ui/user.h"
#include "win/types.h"

namespace zun::brisko {

// The board library's calls the tray program makes (ZunDTV).
class Board {
 public:
  virtual ~Board() = default;
  virtual int HWInit() = 0;
  virtual void Free() = 0;
  virtual BYTE GetRemoteData() = 0;
  virtual BYTE GetRemoteFlag() = 0;
  virtual int SetRemoteFlag(unsigned flag) = 0;
};

// ZunDTV on the card (through the device host).
class ZunDtvBoard final : public Board {
 public:
  int HWInit() override;
  void Free() override;
  BYTE GetRemoteData() override;
  BYTE GetRemoteFlag() override;
  int SetRemoteFlag(unsigned flag) override;
};

// The mouse pointer of the desktop.
class Pointer {
 public:
  virtual ~Pointer() = default;
  virtual POINT Position() = 0;
  virtual void MoveTo(POINT point) = 0;
  virtual void LeftButton(bool down) = 0;
};

// The pointer of the X display through the XTest extension; null when there is no X
// display or it lacks the extension.
std::unique_ptr<Pointer> OpenXTestPointer();

// The computer's power: the login manager is asked to power off.
class Power {
 public:
  virtual ~Power() = default;
  // Asks for the power-off; `force` also when other sessions or inhibitors would object.
  // False when the request was refused or could not be made.
  virtual bool PowerOff(bool force) = 0;
};

// The login manager on the system bus (org.freedesktop.login1).
std::unique_ptr<Power> OpenLogin1Power();

// The programs the tray program starts.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // "open" of a program or document; the shell's result (above 32 on success).
  virtual INT_PTR Open(const std::string& file) = 0;
  // Runs `command_line` without a window and waits for its end, at most `timeout_ms`;
  // false when it could not be started.
  virtual bool RunHidden(const std::string& command_line, DWORD timeout_ms) = 0;
};

// ShellExecute and CreateProcess of the Win32 base.
class ShellLauncher final : public Launcher {
 public:
  INT_PTR Open(const std::string& file) override;
  bool RunHidden(const std::string& command_line, DWORD timeout_ms) override;
};

}  // namespace zun::brisko
