/*
 * Finds the suite's programs by window title, asks before closing them, asks again before deleting
 * data, and then starts the command stored in the registry. RunUninstall drives the helpers in
 * that order, and the list of programs it builds carries the window handles on to ClosePrograms.
 * Cancelling the first question ends the run, while cancelling the second skips only the deletion.
 * File and registry errors are not reported; the step concerned just does less.
 */
#include "uninstall/uninstaller.h"

#include <array>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "title/title.h"
#include "ui/message_loop.h"
#include "ui/program_messages.h"
#include "ui/window.h"
#include "win/clock.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/process.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/suite_settings.h"

namespace zun::uninstall {
namespace fs = std::filesystem;

namespace {

constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZunTV DVB-T\\";
// Names relative to the install folder, deleted one by one; other files there are left alone.
constexpr std::array<const char*, 6> kDataFiles = {"AllCHChanvault.tbl", "GroupTable.lst", "Schdata.dat",
                                                   "Chanvault.tbl",      "Image.dat",      "Image.idx"};
constexpr std::array<const char*, 2> kThumbnailCache = {"Image.idx", "Image.dat"};

// One of the suite's programs that the uninstaller closes.
struct Program {
  // Serves both as the search key for FindWindow and as the name shown in the warning. A null
  // window means the program was not running.
  std::string title;
  UINT close_message;
  HWND window;
};

std::string TitleOf(int (*get)(int, char*, int)) {
  char buffer[MAX_PATH] = {};
  get(TITLE_KIND_TERRESTRIAL, buffer, sizeof buffer);
  return buffer;
}

std::string AlbumTitle() {
  char buffer[MAX_PATH] = {};
  GetAlbumBrowserTitle(buffer, sizeof buffer);
  return buffer;
}

// `format` with its "%s" replaced by `value` (the value is never read as a format).
std::string Format(std::string format, const std::string& value) {
  // Only the first "%s" is replaced and the inserted value is not scanned again, so a path that
  // itself contains "%s" comes through unchanged.
  if (const auto at = format.find("%s"); at != std::string::npos) format.replace(at, 2, value);
  return format;
}

// Closes the programs that were found (tray program, TV program, album, in this order) and
// waits a bounded time for their windows to go; warns about the ones that stay.
void ClosePrograms(std::vector<Program>& programs, const Options& options) {
  // SendMessage returns only after the program has handled the message, so each one is done with
  // its close message before the next is told.
  for (const Program& program : programs) {
    if (program.window != nullptr) SendMessage(program.window, program.close_message, 0, 0);
  }
  // The elapsed time is an unsigned difference, which stays right when the tick count wraps to
  // zero during the wait.
  const DWORD start = GetTickCount();
  std::vector<std::string> staying;
  for (;;) {
    // Starts afresh each round, so the warning names only programs still open at the last look.
    staying.clear();
    for (const Program& program : programs) {
      if (program.window != nullptr && IsWindow(program.window)) staying.push_back(program.title);
    }
    // Looking before waiting means that programs already gone cost no delay. With the defaults of
    // 10000 and 100 ms there are about 100 rounds at most.
    if (staying.empty() || GetTickCount() - start >= options.close_wait_ms) break;
    zun::ui::DispatchFor(options.close_poll_ms);
  }
  if (staying.empty()) return;
  std::string list;
  for (const auto& title : staying) list += (list.empty() ? "" : "\n") + title;
  MessageBox(nullptr, Format(Text(9), list).c_str(), Text(2).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

bool IsRecycleFolderName(const std::string& name) {
  return zun::win::EqualsIgnoreCase(name, "RECYCLED");
}

// Whether the pictures folder holds an entry worth asking about: not a folder, not hidden,
// not the recycle entry.
bool HoldsPictures(const fs::path& folder) {
  std::error_code ec;
  // With the error code, a missing folder gives an empty range instead of an exception, so no
  // question is asked.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.' || IsRecycleFolderName(name)) continue;
    if (entry.is_directory(ec)) continue;
    return true;
  }
  return false;
}

// Everything in the folder, hidden entries and sub-folders too; the folder itself stays.
void DeleteFolderFiles(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> entries;
  // Paths are collected first because removing entries during the iteration would leave it
  // unspecified what the iterator still visits.
  for (const auto& entry : fs::directory_iterator(folder, ec)) entries.push_back(entry.path());
  for (const auto& path : entries) fs::remove_all(path, ec);
}

void DeleteDataFiles() {
  char path[MAX_PATH] = {};
  GetPrivateProfileString("APP_PATH", "Path", "C:\\ZunTVDVBT", path, sizeof path, zun::win::kSuiteSettingsFile);
  const std::string install = path;
  const std::string pictures = install + "\\My Pictures";
  const fs::path pictures_folder = zun::win::HostPath(pictures);
  if (HoldsPictures(pictures_folder)) {
    const std::string question = Format(Text(8), pictures + "?");
    // Any answer but Yes keeps the pictures, yet the data files below are still deleted.
    if (MessageBox(nullptr, question.c_str(), Text(7).c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES) {
      DeleteFolderFiles(pictures_folder);
    }
  }
  std::error_code ec;
  // The error code is ignored on purpose of the loop: a file that is missing or cannot be removed
  // does not stop the rest.
  for (const char* name : kDataFiles) fs::remove(zun::win::HostPath(install + "\\" + name), ec);
  // The album keeps its thumbnail cache in its own data folder, not in the install folder.
  for (const char* name : kThumbnailCache) fs::remove(AlbumDataFolder() / name, ec);
}

void RunUninstallCommand(const Options& options) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  char command[MAX_PATH] = {};
  // One byte less than the zeroed buffer, so a value stored without a terminator still ends in
  // one. A value over 259 bytes makes the read fail, and nothing is started.
  DWORD size = sizeof command - 1;
  DWORD type = REG_NONE;
  const LONG read = RegQueryValueEx(key, "UninstallString", nullptr, &type, reinterpret_cast<LPBYTE>(command), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || command[0] == '\0') return;
  // main passes empty options, so the program itself takes the WinExec branch.
  if (options.run_command) {
    options.run_command(command);
  } else {
    WinExec(command, SW_SHOWNORMAL);
  }
}

}  // namespace

fs::path AlbumDataFolder() {
  fs::path data;
  // An empty XDG_DATA_HOME counts as unset. With HOME=/home/user the result is then
  // /home/user/.local/share/zun/ZunAlbum.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr) {
    data = fs::path(home) / ".local" / "share";
  }
  return data / "zun" / "ZunAlbum";
}

void RunUninstall(StatusView& status, const Options& options) {
  std::vector<Program> programs = {
      {TitleOf(GetRemoteTitle), WM_ZUN_REMOTE_QUIT, nullptr},
      {TitleOf(GetDVBTitle), WM_ZUN_CLOSE_TV, nullptr},
      {AlbumTitle(), WM_ZUN_ALBUM_QUIT, nullptr},
  };
  bool any_running = false;
  for (Program& program : programs) {
    // The search happens once, before any question, so a program started later is neither closed
    // nor waited for.
    program.window = FindWindow(nullptr, program.title.c_str());
    any_running = any_running || program.window != nullptr;
  }
  status.SetTitle(Text(2));

  if (any_running) {
    if (MessageBox(nullptr, Text(1).c_str(), Text(2).c_str(), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
    status.Show(Text(3));
    // Dispatches messages instead of sleeping, so the status window can be drawn while its text is
    // up.
    zun::ui::DispatchFor(options.status_ms);
    status.Hide();
    ClosePrograms(programs, options);
  }

  // Asked whether or not programs stayed open, since ClosePrograms only warns about them.
  if (MessageBox(nullptr, Text(4).c_str(), Text(2).c_str(), MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
    status.Show(Text(5));
    zun::ui::DispatchFor(options.status_ms);
    status.Close();
    DeleteDataFiles();
  }

  RunUninstallCommand(options);
}

}  // namespace zun::uninstall
