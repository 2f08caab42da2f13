// The TV window as its volume display sees it: the display's "gone" calls and relayed keys
// reach the window's logic, and the display sits over the video child window (the TV
// window itself in the audio-only banner mode), or over the whole screen as a topmost
// popup with [HW_INFO] ParentIsDesktop.
#pragma once

#include "pages/volume_osd.h"
#include "tvcore/window/tv_window_logic.h"

namespace zun::tvwindow {

class WindowOsdOwner final : public zun::pages::OsdOwner {
 public:
  void Attach(zun::tvcore::TvWindowLogic& logic) { logic_ = &logic; }
  void ShowOsd(int kind) override;
  void RelayKeyDown(UINT virtual_key, LPARAM key_data) override;
  void RelayKeyUp(UINT virtual_key) override;
  zun::tvcore::VideoSource VideoSource() override;
  HWND OsdParent() override;
  RECT OsdArea() override;

 private:
  zun::tvcore::TvWindowLogic* logic_ = nullptr;
};

}  // namespace zun::tvwindow
