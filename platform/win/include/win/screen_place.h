// Where a window shows whole on the screen.
#pragma once

#include <algorithm>

#include "win/bitmap.h"

namespace zun::win {

// The top-left corner `place` of a window of `width` x `height`, moved as little as needed
// to show the window whole on a screen of `screen_width` x `screen_height` (its top-left
// corner on the screen when it is larger than the screen).
constexpr POINT WholeOnScreen(POINT place, LONG width, LONG height, LONG screen_width, LONG screen_height) {
  return POINT{std::max<LONG>(0, std::min<LONG>(place.x, screen_width - width)),
               std::max<LONG>(0, std::min<LONG>(place.y, screen_height - height))};
}

}  // namespace zun::win
