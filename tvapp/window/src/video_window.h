// CVideoWnd: the TV window on the window layer. A borderless popup with a sizing frame
// that paints its skinned frame, hands its messages, keys, timers and mouse input to the
// TV window's logic, opens menu 156 and answers the logic's frame port.
#pragma once

#include <functional>

#include "frame_painter.h"
#include "picture_painter.h"
#include "tvcore/skin/skin_loader.h"
#include "tvcore/window/lifecycle.h"
#include "tvcore/window/ports.h"
#include "tvcore/window/tv_window_logic.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace zun::tvwindow {

class CVideoWnd final : public zun::ui::Window, public zun::tvcore::FramePort {
 public:
  CVideoWnd();
  ~CVideoWnd() override;
  void Attach(zun::tvcore::TvWindowLogic& logic, zun::tvcore::TvLifecycle& lifecycle) {
    logic_ = &logic;
    lifecycle_ = &lifecycle;
  }
  // Loads the skin [MAINFRM_INFO] SHELL_FILE names (blue.skn when it cannot, the name it
  // replaced in `replaced`) and repaints; without a loadable skin the bitmaps stay as they
  // were and the result is false.
  bool LoadSkin(const zun::tvcore::SkinLoader& loader, std::string* replaced = nullptr);
  // Runs at WM_DESTROY before the shutdown, while the graph still exists.
  std::function<void()> on_destroying;
  // Runs after WM_DESTROY's shutdown: the program's loop ends there.
  std::function<void()> on_destroyed;

  // FramePort; the window is made on the first call of Handle.
  HWND Handle() override;
  void MoveWindow(int x, int y, int width, int height) override;
  void SetRegion(int width, int height, const RECT* cut_ellipse) override;
  void SetTopmost(bool topmost) override;
  void SetFramed(bool framed) override;
  void Show(bool shown) override;
  void Minimize() override;
  void Repaint() override;
  void ShowCursor(bool shown) override;
  POINT CursorPosition() override;
  void NotifyVideoWindow(HWND video_child, LPARAM position) override;
  void SetMenuItem(UINT command, bool enabled, bool checked) override;
  void Destroy() override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint();
  void OnMouseMove(POINT point);
  void SetLook(zun::tvcore::FrameButton button, ButtonLook look);
  // The tool tip over the bottom bar, its rectangle following the client size; its text is
  // that of the button under the pointer.
  void UpdateTips();
  LRESULT OnNotify(LPARAM lParam);
  zun::tvcore::TvWindowLogic* logic_ = nullptr;
  zun::tvcore::TvLifecycle* lifecycle_ = nullptr;
  zun::tvcore::SkinBitmaps skin_;
  PicturePainter pictures_;
  // The first paint shows the current program's number.
  bool painted_ = false;
  HMENU menu_ = nullptr;
  HMENU popup_ = nullptr;
  zun::tvcore::FrameButton look_button_ = zun::tvcore::FrameButton::kNone;
  ButtonLook look_ = ButtonLook::kNormal;
  bool sizing_ = false;
  bool tracking_leave_ = false;
  zun::ui::ToolTip tips_{TTS_ALWAYSTIP};
  bool tips_made_ = false;
  std::string tip_text_;
};

}  // namespace zun::tvwindow
