/*
 * Runs the hidden window behind the tray icon and turns tray clicks, menu commands, timers and
 * messages from other programs into actions. Create() builds the schedule runner, then the window,
 * whose WM_CREATE makes the remote key handler and starts the timers; the icon is added last. From
 * then on WindowProc passes each event to the schedules, the remote keys or a command method, and
 * those two call back into the frame for timers, launching and shutdown. Settings come from the
 * suite's ini file, while start with the session is kept in both a registry value and a desktop
 * autostart entry. All routes out end in WM_DESTROY, which frees the board.
 */
#include "brisko/tray_frame.h"

#include <cstdlib>
#include <cstring>

#include "brisko/power.h"
#include "brisko/strings.h"
#include "title/title.h"
#include "ui/dialog.h"
#include "ui/gdi.h"
#include "ui/program_messages.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/suite_settings.h"

namespace zun::brisko {
namespace {

// The About box, in the middle of the screen rather than over the hidden frame.
class AboutDialog final : public zun::ui::Dialog {
 public:
  using Dialog::Dialog;

 protected:
  // Width and height are taken from the window's own rectangle, so centring changes only the
  // position. WM_INITDIALOG still goes on to the base class, as do all other messages.
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_INITDIALOG) {
      RECT frame{};
      GetWindowRect(Handle(), &frame);
      CentreOnScreen(Handle(), frame.right - frame.left, frame.bottom - frame.top);
    }
    return Dialog::DialogProc(message, wParam, lParam);
  }
};

constexpr const char* kIni = zun::win::kSuiteSettingsFile;
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "Brisko";
constexpr const char* kAppPathKey = "SoftWare\\Quillorex\\APP_PATH";
// A Run value that does not fit in this many bytes makes the query in IsAutoStartEnabled() fail,
// which counts as off.
constexpr DWORD kRegistryTextBytes = MAX_PATH;
constexpr DWORD kResumePauseMs = 200;
constexpr int kAboutDialog = 101;
constexpr int kTrayIconSize = 16;

// The defaults of [APP_PATH] Path, one for each use, as the program has always had them.
constexpr const char* kFolderDefaults[] = {
    "C:\\Program Files\\ZunTV DVBT",  // start-up
    "C:\\ZunTV DVB-T",                // starting the TV program
    "c:\\ZunTV DVBT",                 // the manual
    "C:\\ZunTV DVBT",                 // everything else
};

// Adds a backslash only where the folder lacks one: "C:\ZunTV DVBT" and "C:\ZunTV DVBT\" both give
// "C:\ZunTV DVBT\Brisko.exe". An empty folder gives "\Brisko.exe".
std::string Joined(const std::string& folder, const char* name) {
  std::string path = folder;
  if (path.empty() || path.back() != '\\') path.append("\\");
  return path.append(name);
}

// Adapts the title getters that take a leading number to a std::string; the zeroed buffer yields
// an empty title if the getter writes nothing.
std::string TitleOf(int (*get)(int, char*, int)) {
  char buffer[MAX_PATH] = {};
  get(1, buffer, sizeof buffer);
  return buffer;
}

// Separate from TitleOf() because this getter has no leading number and so does not fit its
// function pointer.
std::string SchedulerTitle() {
  char buffer[MAX_PATH] = {};
  GetSchedulerTitle(buffer, sizeof buffer);
  return buffer;
}

// The tray icon's picture: a small remote control.
HICON MakeTrayIcon() {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kTrayIconSize;
  info.bmiHeader.biHeight = -kTrayIconSize;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The bitmap owns the memory that bits points to, so the pixels must be written before
  // DeleteObject below.
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  auto* pixels = static_cast<std::uint32_t*>(bits);
  for (int y = 0; y < kTrayIconSize; ++y) {
    for (int x = 0; x < kTrayIconSize; ++x) {
      // Later tests paint over earlier ones, so their order matters: pixel (6,2) is first body,
      // then power key, and (6,6) is first body, then key.
      std::uint32_t colour = 0x00FFFFFF;                                             // background
      if (x >= 4 && x <= 11 && y >= 1 && y <= 14) colour = 0x00303848;               // the body
      if (x >= 6 && x <= 9 && y >= 2 && y <= 3) colour = 0x00E03030;                 // the power key
      if ((x == 6 || x == 9) && (y == 6 || y == 9 || y == 12)) colour = 0x00C0C8D0;  // keys
      // A row of 32-bit pixels has no padding, so (6,2) is simply element 2 * 16 + 6 = 38.
      pixels[y * kTrayIconSize + x] = colour;
    }
  }
  HICON icon = CreateIconFromBitmap(bitmap);
  DeleteObject(bitmap);
  return icon;
}

// Follows the XDG rule that an empty XDG_CONFIG_HOME counts as unset. With HOME=/home/user the
// result is then /home/user/.config/autostart/Brisko.desktop; without HOME it is relative to the
// current folder.
std::filesystem::path AutostartEntry() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path base = config != nullptr && *config != '\0'
                                   ? std::filesystem::path(config)
                                   : std::filesystem::path(home ? home : ".") / ".config";
  return base / "autostart" / "Brisko.desktop";
}

// An empty text still writes one byte, the terminator, so the value stays present but empty, which
// IsAutoStartEnabled() reads as off.
bool WriteRunValue(const std::string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                     nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The text with its terminator, no more.
  const LONG result = RegSetValueEx(key, kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                    static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

}  // namespace

// The use matters only while [APP_PATH] Path is not set; once it is, each use gets that same
// folder. The enum value is the index into kFolderDefaults, so the two must keep the same order.
std::string InstallFolder(FolderUse use) {
  char folder[MAX_PATH] = {};
  GetPrivateProfileString("APP_PATH", "Path", kFolderDefaults[static_cast<int>(use)], folder, sizeof folder, kIni);
  return folder;
}

// A missing key, a missing value and an empty value all mean off. Only the Run value is consulted,
// not the desktop entry.
bool IsAutoStartEnabled() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  char text[kRegistryTextBytes] = {};
  DWORD size = sizeof text;
  DWORD type = 0;
  const LONG result = RegQueryValueEx(key, kRunValue, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && text[0] != '\0';
}

bool SetAutoStart(bool on) {
  // The desktop session starts what the user's autostart folder lists; an entry that is
  // off stays, hidden, as the Run value stays empty. The entry is replaced whole (a full
  // disk leaves the old one) and written first, so a failure changes neither.
  std::error_code error;
  const std::filesystem::path entry = AutostartEntry();
  // The error is not looked at here: if the folder could not be made, replacing the file below
  // fails and reports it.
  std::filesystem::create_directories(entry.parent_path(), error);
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  std::string text = "[Desktop Entry]\nType=Application\nName=Brisko ZunTV DVB-T\nExec=\"";
  // The quotes keep a program path with blanks together as one argument. Exec names the binary now
  // running, while the Run value is built from the install folder.
  text.append(self.string()).append("\"\nHidden=").append(on ? "false" : "true").append("\n");
  if (zun::win::ReplaceFileContents(entry, text) != ERROR_SUCCESS) return false;
  const std::string program = on ? Joined(InstallFolder(FolderUse::kOther), "Brisko.exe") : std::string();
  return WriteRunValue(program);
}

// Copies the install folder from the ini file, or its default, to the user's registry at each
// start. A failure is passed over and does not stop the frame from opening.
void WriteAppPathKey() {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kAppPathKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                     nullptr) != ERROR_SUCCESS) {
    return;
  }
  const std::string folder = InstallFolder(FolderUse::kOther);
  RegSetValueEx(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                static_cast<DWORD>(folder.size() + 1));
  RegCloseKey(key);
}

// The frame borrows what the parts point to and deletes none of it, so the board and launcher must
// outlive it; the board is still used in WM_DESTROY.
CRemoteFrame::CRemoteFrame(FrameParts parts) : parts_(parts) {}

CRemoteFrame::~CRemoteFrame() {
  // Must run here, while WindowProc is still this class's own; from the base destructor WM_DESTROY
  // would no longer reach it and the board would not be freed.
  Destroy();
  if (menu_ != nullptr) DestroyMenu(menu_);
  if (icon_ != nullptr) DestroyIcon(icon_);
}

bool CRemoteFrame::Create() {
  // Made before the window because OnCreate() starts the schedule timer, whose handler uses
  // schedules_ without a null check.
  schedules_ = std::make_unique<ScheduleRunner>(
      static_cast<ScheduleHost&>(*this), zun::win::HostPath(Joined(InstallFolder(FolderUse::kOther), "Schdata.dat")));
  start_with_session_ = IsAutoStartEnabled();
  // An overlapped frame that is never shown; its title lets the other programs find it.
  zun::ui::WindowParams params;
  params.title = TitleOf(GetRemoteTitle);
  params.style = WS_OVERLAPPEDWINDOW;
  if (!Window::Create(params)) return false;
  icon_ = MakeTrayIcon();
  // Zeroed first, so the tip keeps a terminator in its 64th byte when strncpy fills all 63 before
  // it.
  NOTIFYICONDATA data{};
  data.cbSize = sizeof data;
  data.hWnd = Handle();
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = icon_;
  // The tip field of the tray holds 64 bytes.
  std::strncpy(data.szTip, Text(kTextTip).c_str(), 63);
  // A tray that refuses the icon does not fail the start; the flag tells Quit() whether there is
  // one to remove.
  icon_added_ = Shell_NotifyIcon(NIM_ADD, &data) != FALSE;
  return true;
}

LRESULT CRemoteFrame::OnCreate() {
  WriteAppPathKey();
  // Only the value 1, also the default, starts the schedule timer. If the timer cannot be had, -1
  // makes the window creation fail.
  if (GetPrivateProfileInt("PRODUCTINFO", "Remote", 1, kIni) == 1 &&
      SetTimer(Handle(), kScheduleTimer, kScheduleMs) == 0) {
    MessageBox(Handle(), Text(kTextRemoteWillNotWork).c_str(), Text(kTextError).c_str(), MB_ICONSTOP);
    return -1;
  }
  remote_ = std::make_unique<RemoteKeys>(*parts_.board, parts_.pointer, static_cast<RemoteHost&>(*this),
                                         GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  // Set only after remote_ exists: WindowProc drops ticks until then, including any that arrive
  // while the message box above is open.
  timers_enabled_ = true;
  // With RemoteMode 0 the receiver is not polled, though remote_ exists; OnResume() starts this
  // timer without asking the setting.
  if (GetPrivateProfileInt("REMOTE_CONTROL", "RemoteMode", 1, kIni) != 0) SetTimer(Handle(), kPollTimer, kPollMs);
  return 0;
}

LRESULT CRemoteFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_TIMER:
      if (!timers_enabled_) return 0;
      if (wParam == kScheduleTimer) schedules_->Check();
      if (wParam == kStartWaitTimer) schedules_->OnStartWait();
      if (wParam == kPollTimer) remote_->OnPoll();
      if (wParam == kPowerArmTimer) remote_->OnPowerArmTick();
      if (wParam == kClickTimer) remote_->OnClickTick();
      return 0;
    case kTrayMessage:
      OnTrayNotify(lParam);
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return 0;
    case WM_ZUN_REMOTE_QUIT:
      Quit();
      // The 1 tells a sender using SendMessage that the frame took the request; this route asks no
      // question.
      return 1;
    case WM_ZUN_REMOTE_SCHED_SLOT:
      schedules_->OnSlot(wParam, lParam);
      return 0;
    case WM_ZUN_REMOTE_RESTRICT:
      // Another program can find the window by its title before OnCreate() has made remote_, hence
      // the check.
      if (remote_) remote_->SetRestricted(true);
      return 0;
    case WM_ZUN_REMOTE_RELEASE:
      if (remote_) remote_->SetRestricted(false);
      return 0;
    case WM_POWERBROADCAST:
      if (wParam == kResumeAutomatic) OnResume();
      return Window::WindowProc(message, wParam, lParam);
    case WM_DESTROY:
      parts_.board->Free();
      PostQuitMessage(0);
      return 0;
    default:
      return Window::WindowProc(message, wParam, lParam);
  }
}

// The menu is built once and kept until the destructor; only the ticks and greyed items are
// refreshed on each opening.
HMENU CRemoteFrame::TrayMenu() {
  if (menu_ == nullptr) {
    menu_ = CreatePopupMenu();
    AppendMenu(menu_, MF_STRING, kCommandTv, "ZunTV DVB-T");
    AppendMenu(menu_, MF_STRING, kCommandScheduler, "Scheduler");
    AppendMenu(menu_, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu_, MF_STRING, kCommandStartWithSession, "Start with Windows");
    AppendMenu(menu_, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu_, MF_STRING, kCommandHelp, "Help");
    AppendMenu(menu_, MF_STRING, kCommandAbout, "About ...");
    AppendMenu(menu_, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu_, MF_STRING, kCommandQuit, "Quit");
  }
  EnableMenuItem(menu_, kCommandHelp, manual_exists_ ? MF_ENABLED : MF_GRAYED);
  CheckMenuItem(menu_, kCommandStartWithSession, start_with_session_ ? MF_CHECKED : MF_UNCHECKED);
  const bool about_open = about_open_ || FindWindow(nullptr, Text(kTextAboutTitle).c_str()) != nullptr;
  EnableMenuItem(menu_, kCommandAbout, about_open ? MF_GRAYED : MF_ENABLED);
  return menu_;
}

void CRemoteFrame::OnTrayNotify(LPARAM mouse_message) {
  if (mouse_message == WM_RBUTTONUP) {
    // Windows needs the owner in the foreground, or the popup would stay open when the user clicks
    // elsewhere.
    SetForegroundWindow(Handle());
    POINT cursor{};
    GetCursorPos(&cursor);
    manual_exists_ =
        std::filesystem::exists(zun::win::HostPath(Joined(InstallFolder(FolderUse::kManual), "manual.PDF")));
    // No return flag is asked for, so the choice comes back as WM_COMMAND and goes through
    // OnCommand().
    TrackPopupMenu(TrayMenu(), TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, Handle(), nullptr);
  } else if (mouse_message == WM_LBUTTONDBLCLK) {
    LaunchTvApp();
  } else {
    return;
  }
  manual_exists_ = std::filesystem::exists(zun::win::HostPath(Joined(InstallFolder(FolderUse::kManual), "manual.PDF")));
}

void CRemoteFrame::OnCommand(UINT id) {
  switch (id) {
    case kCommandTv:
      LaunchTvApp();
      break;
    case kCommandScheduler:
      OnScheduler();
      break;
    case kCommandHelp:
      OnHelp();
      break;
    case kCommandAbout:
      OnAbout();
      break;
    case kCommandStartWithSession:
      OnStartWithSession();
      break;
    case kCommandQuit:
      if (MessageBox(Handle(), Text(kTextQuit).c_str(), Text(kTextWarning).c_str(), MB_OKCANCEL | MB_ICONEXCLAMATION) ==
          IDOK) {
        Quit();
      }
      break;
    default:
      break;
  }
}

void CRemoteFrame::LaunchTvApp() {
  parts_.launcher->Open(Joined(InstallFolder(FolderUse::kTvProgram), "ZunTVDVB-T.exe"));
}

void CRemoteFrame::OnScheduler() {
  if (FindWindow(nullptr, SchedulerTitle().c_str()) != nullptr) return;
  parts_.launcher->Open(Joined(InstallFolder(FolderUse::kOther), "Scheduler.exe"));
}

// Only a missing association for the PDF is reported; other results show nothing.
void CRemoteFrame::OnHelp() {
  const INT_PTR result = parts_.launcher->Open(Joined(InstallFolder(FolderUse::kManual), "manual.PDF"));
  if (result == SE_ERR_NOASSOC) MessageBox(Handle(), Text(kTextInstallReader).c_str(), nullptr, MB_OK);
}

void CRemoteFrame::OnAbout() {
  if (FindWindow(nullptr, Text(kTextAboutTitle).c_str()) != nullptr) return;
  using zun::ui::ControlKind;
  zun::ui::DialogTemplate about;
  about.id = kAboutDialog;
  about.caption = Text(kTextAboutTitle);
  about.width = 180;
  about.height = 62;
  about.controls = {
      {ControlKind::Static, IDC_STATIC, "Brisko ZunTV DVB-T", 12, 10, 160, 10},
      {ControlKind::Static, IDC_STATIC, "Version 1.0", 12, 24, 160, 10},
      {ControlKind::DefPushButton, IDOK, "OK", 120, 40, 50, 14, WS_TABSTOP},
  };
  AboutDialog dialog(about);
  // DoModal runs its own message loop, so the tray menu can open meanwhile; the flag greys its
  // About item.
  about_open_ = true;
  dialog.DoModal(Handle());
  about_open_ = false;
}

// Only switching off asks first, and any answer but Yes leaves everything as it was.
void CRemoteFrame::OnStartWithSession() {
  if (start_with_session_ && MessageBox(Handle(), Text(kTextStopAutoStart).c_str(), Text(kTextWarning).c_str(),
                                        MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
    return;
  }
  // The flag follows only what was written.
  if (SetAutoStart(!start_with_session_)) start_with_session_ = !start_with_session_;
}

void CRemoteFrame::Quit() {
  // The icon is known by window handle and id, so it must go before the window is destroyed.
  if (icon_added_) {
    NOTIFYICONDATA data{};
    data.cbSize = sizeof data;
    data.hWnd = Handle();
    data.uID = kTrayIconId;
    Shell_NotifyIcon(NIM_DELETE, &data);
    icon_added_ = false;
  }
  DestroyWindow(Handle());
}

HWND CRemoteFrame::FindTvWindow() {
  return FindWindow(nullptr, TitleOf(GetDVBTitle).c_str());
}

void CRemoteFrame::StartTimer(UINT_PTR id, UINT elapse_ms) {
  SetTimer(Handle(), id, elapse_ms);
}

void CRemoteFrame::StopTimer(UINT_PTR id) {
  KillTimer(Handle(), id);
}

// True means go on with the power off; Exit in the dialog turns it into false.
bool CRemoteFrame::RunPowerOffCountdown() {
  CAutoPowerOffDlg dialog;
  dialog.DoModal(Handle());
  return !dialog.Cancelled();
}

void CRemoteFrame::ShutdownComputer() {
  // The qualifier is needed: the member of the same name hides the free function.
  if (parts_.power != nullptr) brisko::ShutdownComputer(*parts_.power);
}

// A step that fails gets its own message and the next still runs, so a missing tool shows two
// boxes.
void CRemoteFrame::ResetCaptureDevice() {
  for (const char* verb : {"disable", "enable"}) {
    if (!parts_.launcher->RunHidden(DeviceToolCommand(verb), parts_.device_tool_timeout_ms)) {
      MessageBox(Handle(), Text(kTextNoDeviceTool).c_str(), nullptr, MB_OK);
    }
  }
}

// The ini flag is 1 for the whole sequence. Polling stops before the board is freed, so no tick
// reads a closed board, and the board is freed before its device is switched off and on.
void CRemoteFrame::OnResume() {
  WritePrivateProfileString("HW_INFO", "Initializing", "1", kIni);
  KillTimer(Handle(), kPollTimer);
  parts_.board->Free();
  Sleep(kResumePauseMs);
  ResetCaptureDevice();
  // The board may need a moment after the reset: it is opened again a few times before
  // the failure is shown.
  bool opened = false;
  for (int attempt = 0; attempt < parts_.reopen_tries && !opened; ++attempt) {
    // Pauses fall between tries only: three tries make two pauses, and a first success waits for
    // none.
    if (attempt > 0) Sleep(parts_.reopen_pause_ms);
    opened = parts_.board->HWInit() == 1;
  }
  if (!opened) MessageBox(Handle(), Text(kTextNoCard).c_str(), Text(kTextWarning).c_str(), MB_ICONSTOP);
  // Reached after a failed reopening too, once the message is closed, so polling and the ini flag
  // are restored either way.
  SetTimer(Handle(), kPollTimer, kPollMs);
  WritePrivateProfileString("HW_INFO", "Initializing", "0", kIni);
}

}  // namespace zun::brisko
