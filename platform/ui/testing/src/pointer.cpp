// The pointer's picture read from the X server (ui/testing/pointer.h).
#include "ui/testing/pointer.h"

// X11 last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace zun::ui::testing {

QImage PointerImage() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  QImage image;
  int event = 0;
  int error = 0;
  if (XFixesQueryExtension(display, &event, &error)) {
    if (XFixesCursorImage* cursor = XFixesGetCursorImage(display)) {
      image = QImage(cursor->width, cursor->height, QImage::Format_ARGB32_Premultiplied);
      for (int y = 0; y < cursor->height; ++y) {
        for (int x = 0; x < cursor->width; ++x) {
          // One 32-bit ARGB pixel in each long.
          image.setPixel(x, y, static_cast<QRgb>(cursor->pixels[y * cursor->width + x] & 0xFFFFFFFFu));
        }
      }
      XFree(cursor);
    }
  }
  XCloseDisplay(display);
  return image;
}

int PointerInk(const QImage& pointer) {
  int count = 0;
  for (int y = 0; y < pointer.height(); ++y) {
    for (int x = 0; x < pointer.width(); ++x) count += qAlpha(pointer.pixel(x, y)) > 0 ? 1 : 0;
  }
  return count;
}

}  // namespace zun::ui::testing
