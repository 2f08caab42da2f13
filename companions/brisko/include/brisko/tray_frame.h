// The tray program's hidden main frame: titled so the other programs find it, with the tray
// icon and its menu, the remote control's poll, the schedule checks and the card's
// re-initialisation after standby.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "brisko/ports.h"
#include "brisko/remote_keys.h"
#include "brisko/schedules.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace zun::brisko {

// The tray icon's notification message, its id, and the commands of its menu.
inline constexpr UINT kTrayMessage = WM_USER + 100;
inline constexpr UINT kTrayIconId = 32517;
inline constexpr UINT kCommandTv = 40001;
inline constexpr UINT kCommandQuit = 40009;
inline constexpr UINT kCommandScheduler = 40010;
inline constexpr UINT kCommandHelp = 40012;
inline constexpr UINT kCommandAbout = 40015;
inline constexpr UINT kCommandStartWithSession = 40016;
// The event of WM_POWERBROADCAST after a resume from standby.
inline constexpr WPARAM kResumeAutomatic = 18;

// The install folder ([APP_PATH] Path of ZunDVBT.ini) and its defaults for each use.
enum class FolderUse { kStartUp, kTvProgram, kManual, kOther };
std::string InstallFolder(FolderUse use);

// What the frame is made with.
struct FrameParts {
  Board* board = nullptr;
  Pointer* pointer = nullptr;  // may be null
  Power* power = nullptr;
  Launcher* launcher = nullptr;
  // How long a device-tool command may run before the re-initialisation goes on.
  DWORD device_tool_timeout_ms = 30000;
  // How often and how far apart the board is opened again after the re-initialisation.
  int reopen_tries = 3;
  DWORD reopen_pause_ms = 500;
};

class CRemoteFrame : public zun::ui::Window, private RemoteHost, private ScheduleHost {
 public:
  explicit CRemoteFrame(FrameParts parts);
  ~CRemoteFrame() override;

  // Creates the hidden frame under the tray program's title, with its tray icon.
  bool Create();

  // The tray menu as it shows now (states brought up to date), for the tray and the tests.
  HMENU TrayMenu();
  bool StartsWithSession() const { return start_with_session_; }
  bool ManualExists() const { return manual_exists_; }
  RemoteKeys& Remote() { return *remote_; }
  ScheduleRunner& Schedules() { return *schedules_; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // RemoteHost and ScheduleHost.
  HWND FindTvWindow() override;
  void LaunchTvApp() override;
  void StartTimer(UINT_PTR id, UINT elapse_ms) override;
  void StopTimer(UINT_PTR id) override;
  bool RunPowerOffCountdown() override;
  void ShutdownComputer() override;

  LRESULT OnCreate();
  void OnTrayNotify(LPARAM mouse_message);
  void OnCommand(UINT id);
  void OnScheduler();
  void OnHelp();
  void OnAbout();
  void OnStartWithSession();
  void Quit();
  void OnResume();
  void ResetCaptureDevice();

  FrameParts parts_;
  std::unique_ptr<RemoteKeys> remote_;
  std::unique_ptr<ScheduleRunner> schedules_;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  bool icon_added_ = false;
  bool manual_exists_ = false;
  bool start_with_session_ = false;
  bool timers_enabled_ = false;
  bool about_open_ = false;
};

// Start with the desktop session: the Run value "Brisko" (HKLM ...\CurrentVersion\Run) and
// the XDG autostart entry Brisko.desktop in the user's autostart folder.
bool IsAutoStartEnabled();
// Writes both; true when both were written. The autostart entry is written first and
// replaced whole: when it cannot be written, neither changes.
bool SetAutoStart(bool on);

// Copies the install folder to HKCU "SoftWare\Quillorex\APP_PATH" value "Path".
void WriteAppPathKey();

}  // namespace zun::brisko
