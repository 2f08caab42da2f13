// Conversions between the Windows values the drawing calls take and Qt's: colours,
// rectangles and a failure with its last error.
#pragma once

#include <QColor>
#include <QRect>
#include <cstdlib>

#include "ui/gdi.h"

namespace zun::ui::detail {

inline BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

inline QColor ColorOf(COLORREF color) {
  return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}
inline QRect QRectOf(const RECT& rect) {
  return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}
inline RECT RectOf(const QRect& rect) {
  return RECT{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

// The rectangle a position and a signed size cover: a negative width or height extends
// left or up from the position.
inline QRect NormalizedTarget(int x, int y, int width, int height) {
  return QRect(width < 0 ? x + width + 1 : x, height < 0 ? y + height + 1 : y, std::abs(width), std::abs(height));
}

}  // namespace zun::ui::detail
