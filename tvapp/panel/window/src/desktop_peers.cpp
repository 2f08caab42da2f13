/*
 * Reaches other programs on the desktop through Win32: it finds a top-level window by its title,
 * hands such a window a picture's path by WM_COPYDATA, and has the shell start programs or open
 * documents. A missing window makes the send a silent no-op.
 */
#include "panel/desktop_peers.h"

#include "album/frame_logic.h"
#include "ui/window.h"
#include "win/process.h"

namespace zun::panel {
namespace {

// ShellExecute's results above 32 mean success.
constexpr INT_PTR kShellSuccess = 32;

}  // namespace

bool DesktopPeers::WindowExists(const std::string& title) {
  return FindWindow(nullptr, title.c_str()) != nullptr;
}

void DesktopPeers::SendPicture(const std::string& title, const std::string& path) {
  HWND album = FindWindow(nullptr, title.c_str());
  if (album == nullptr) return;
  std::string bytes = path;
  // The size counts the closing NUL, so a path of 10 characters goes out as 11 bytes.
  COPYDATASTRUCT data{zun::album::CDS_PICTURE_DVBT, static_cast<DWORD>(bytes.size() + 1), bytes.data()};
  const HWND sender = sender_ ? sender_() : nullptr;
  // SendMessage returns only once the message is handled, so the locals data and bytes outlive
  // their use.
  SendMessage(album, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&data));
}

bool DesktopPeers::StartProgram(const std::string& path, const std::string& argument) {
  const auto result = reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", path.c_str(),
                                                             argument.empty() ? nullptr : argument.c_str(), nullptr,
                                                             argument.empty() ? SW_SHOW : SW_SHOWNOACTIVATE));
  return result > kShellSuccess;
}

int DesktopPeers::OpenDocument(const std::string& target) {
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > kShellSuccess ? 0 : static_cast<int>(result);
}

}  // namespace zun::panel
