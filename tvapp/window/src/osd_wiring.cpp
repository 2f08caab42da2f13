/*
 * Answers the volume display's questions about the TV window and passes its calls on to the
 * window's logic. OsdArea builds on OsdParent, so both follow the same choice between a window and
 * the whole screen. Before Attach, calls are dropped and the display is placed on the screen.
 */
#include "osd_wiring.h"

#include "ui/user.h"

namespace zun::tvwindow {
namespace {

// The display leaves the bottom 36 pixels of its parent free.
constexpr int kOsdBottomMargin = 36;

}  // namespace

void WindowOsdOwner::ShowOsd(int kind) {
  if (logic_ != nullptr) logic_->picture.ShowOsd(kind);
}

void WindowOsdOwner::RelayKeyDown(UINT virtual_key, LPARAM key_data) {
  if (logic_ != nullptr) logic_->router.OnKeyDown(virtual_key, key_data);
}

void WindowOsdOwner::RelayKeyUp(UINT virtual_key) {
  if (logic_ != nullptr) logic_->router.OnKeyUp(virtual_key);
}

zun::tvcore::VideoSource WindowOsdOwner::VideoSource() {
  return logic_ != nullptr ? logic_->state.video_source : zun::tvcore::VideoSource::kDvbt;
}

HWND WindowOsdOwner::OsdParent() {
  // Null means no parent; OsdArea then measures the screen instead of a client area.
  if (logic_ == nullptr || logic_->state.parent_is_desktop != 0) return nullptr;
  const zun::tvcore::WindowState& s = logic_->state;
  if (s.audio_only || s.video_child == nullptr) return logic_->ports.frame.Handle();
  return s.video_child;
}

RECT WindowOsdOwner::OsdArea() {
  const HWND parent = OsdParent();
  RECT area{};
  if (parent != nullptr) {
    GetClientRect(parent, &area);
  } else {
    area.right = GetSystemMetrics(SM_CXSCREEN);
    area.bottom = GetSystemMetrics(SM_CYSCREEN);
  }
  // On a screen 1080 pixels high the area ends at 1044.
  area.bottom -= kOsdBottomMargin;
  return area;
}

}  // namespace zun::tvwindow
