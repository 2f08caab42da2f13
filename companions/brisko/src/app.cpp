/*
 * Brings the tray program up in a fixed order, with the running-copy check first, then working
 * folder, card and frame, and returns the step that stopped it.
 */
#include "brisko/app.h"

#include <filesystem>

#include "brisko/strings.h"
#include "title/title.h"
#include "ui/window.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/profile.h"
#include "win/suite_settings.h"

namespace zun::brisko {

StartUp StartTrayProgram(CRemoteFrame& frame, Board& board) {
  char title[MAX_PATH] = {};
  GetRemoteTitle(1, title, sizeof title);
  if (FindWindow(nullptr, title) != nullptr) return StartUp::kAlreadyRunning;
  std::error_code ignored;
  // With the error code overload a folder that cannot be entered does not throw; the start goes on
  // in the old one.
  std::filesystem::current_path(zun::win::HostPath(InstallFolder(FolderUse::kStartUp)), ignored);
  if (board.HWInit() != 1) {
    MessageBox(nullptr, Text(kTextNoCard).c_str(), nullptr, MB_ICONSTOP);
    return StartUp::kNoCard;
  }
  WritePrivateProfileString("HW_INFO", "Initializing", "0", zun::win::kSuiteSettingsFile);
  return frame.Create() ? StartUp::kRunning : StartUp::kNoFrame;
}

}  // namespace zun::brisko
