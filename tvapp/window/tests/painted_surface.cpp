/*
 * Paints on an off-screen bitmap first flooded with a marker colour, which remains wherever
 * `paint` draws nothing.
 */
#include "painted_surface.h"

namespace zun::tvwindow {

QImage PaintedOver(int width, int height, const std::function<void(HDC)>& paint) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ previous = SelectObject(dc, surface);
  // Red and blue are equal here, so COLORREF's reversed channel order still matches kUntouched.
  HBRUSH fill = CreateSolidBrush(RGB(0xFF, 0x00, 0xFF));
  const RECT all{0, 0, width, height};
  FillRect(dc, &all, fill);
  DeleteObject(fill);
  paint(dc);
  QImage image = zun::ui::ImageOf(dc);
  SelectObject(dc, previous);
  DeleteObject(surface);
  DeleteDC(dc);
  return image;
}

}  // namespace zun::tvwindow
