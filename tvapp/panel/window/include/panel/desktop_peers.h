// The other programs as the control panel reaches them on the desktop: windows found by
// their titles, the album handed a still picture by WM_COPYDATA, programs started and
// documents or addresses opened through the shell.
#pragma once

#include <functional>
#include <string>

#include "panel/panel_ports.h"
#include "ui/user.h"

namespace zun::panel {

class DesktopPeers final : public PeersPort {
 public:
  // `sender` is the window the hand-off names as its sender (the panel's).
  explicit DesktopPeers(std::function<HWND()> sender) : sender_(std::move(sender)) {}

  bool WindowExists(const std::string& title) override;
  // CDS_PICTURE_DVBT with the path and its NUL; waits for the album's answer.
  void SendPicture(const std::string& title, const std::string& path) override;
  // With an argument the program is shown without activation (the album's "/V" start).
  bool StartProgram(const std::string& path, const std::string& argument) override;
  int OpenDocument(const std::string& target) override;

 private:
  std::function<HWND()> sender_;
};

}  // namespace zun::panel
