// A client area of the TV window painted off the screen, for the painters' tests: filled
// with a colour no painter uses, then painted, and read back.
#pragma once

#include <QImage>
#include <functional>

#include "ui/gdi.h"

namespace zun::tvwindow {

// The colour of the pixels no painter touched.
inline constexpr QRgb kUntouched = 0xFF00FF;

// A `width` x `height` surface filled with kUntouched and then painted by `paint`.
QImage PaintedOver(int width, int height, const std::function<void(HDC)>& paint);

}  // namespace zun::tvwindow
