// Where an owned dialog or property sheet opens.
#pragma once

#include "ui/window.h"
#include "win/screen_place.h"

namespace zun::ui::detail {

// The top-left corner of a window of `width` x `height` centred over `owner`'s window,
// moved as little as needed to show whole on the screen (its top-left corner on it when
// it is larger than the screen).
inline POINT CentredOver(HWND owner, LONG width, LONG height) {
  RECT over{};
  GetWindowRect(owner, &over);
  const LONG screen_width = GetSystemMetrics(SM_CXSCREEN);
  const LONG screen_height = GetSystemMetrics(SM_CYSCREEN);
  const LONG x = (over.left + over.right - width) / 2;
  const LONG y = (over.top + over.bottom - height) / 2;
  return zun::win::WholeOnScreen(POINT{x, y}, width, height, screen_width, screen_height);
}

}  // namespace zun::ui::detail
