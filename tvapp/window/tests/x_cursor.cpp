#include "x_cursor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

bool XCursorHidden() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  bool hidden = false;
  if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
    hidden = true;
    for (int i = 0; i < image->width * image->height; ++i) {
      if ((image->pixels[i] & 0xFF000000UL) != 0) hidden = false;
    }
    XFree(image);
  }
  XCloseDisplay(display);
  return hidden;
}
