// The TV window's ports to the system and the other programs, answered by the platform:
// the system switches and the display, programs started without a shell, the other
// programs' windows by title, the window's timers, Tunelink's lifetime and the tuning's
// view of the graph.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tvcore/tune_graph.h"
#include "tvcore/window/ports.h"
#include "tvcore/window/tv_window_logic.h"

namespace zun::tvwindow {

// The screen saver and power switches are the program's own (the desktop session decides
// its own); the display's depth and size come from the window layer.
class DesktopSystem final : public zun::tvcore::SystemPort {
 public:
  bool SwitchOn(zun::tvcore::SystemSwitch which) override { return on_[static_cast<std::size_t>(which)]; }
  void SetSwitch(zun::tvcore::SystemSwitch which, bool on) override { on_[static_cast<std::size_t>(which)] = on; }
  void Beep(DWORD frequency_hz, DWORD duration_ms) override;
  int DisplayBitsPerPixel() override;
  int ScreenWidth() override;
  int ScreenHeight() override;
  HRESULT InitializeCom() override;

 private:
  std::array<bool, 3> on_{true, true, true};
};

class ProcessStarter final : public zun::tvcore::ProgramPort {
 public:
  bool Start(const std::string& path, const std::vector<std::string>& arguments) override;
  bool RunAndWait(const std::string& path, const std::vector<std::string>& arguments, DWORD timeout_ms) override;
};

class TitledPeers final : public zun::tvcore::PeerPort {
 public:
  bool Exists(const std::string& title) override;
  void Post(const std::string& title, UINT message, WPARAM wparam, LPARAM lparam) override;
  void Send(const std::string& title, UINT message, WPARAM wparam, LPARAM lparam) override;
};

// The timers of the TV window (made on first use).
class WindowTimers final : public zun::tvcore::TimerPort {
 public:
  explicit WindowTimers(zun::tvcore::FramePort& frame) : frame_(frame) {}
  void SetTimer(UINT id, UINT period_ms) override;
  void KillTimer(UINT id) override;

 private:
  zun::tvcore::FramePort& frame_;
};

class TunelinkLife final : public zun::tvcore::TunelinkLifePort {
 public:
  void InitialTunelink() override;
  int InitIo() override;
  void FreeIo() override;
  void FreeLibrary(int which) override;
};

// The tuning stops and runs whichever graph manager the window holds at the time.
class WindowTuneGraph final : public zun::tvcore::TuneGraph {
 public:
  void Attach(zun::tvcore::TvWindowLogic& logic) { logic_ = &logic; }
  int Stop() override;
  int Run() override;
  void CancelWait() override;

 private:
  zun::tvcore::TvWindowLogic* logic_ = nullptr;
};

}  // namespace zun::tvwindow
