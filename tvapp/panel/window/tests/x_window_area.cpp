#include "x_window_area.h"

// Xlib's macros (Bool, Status, None) clash with Qt's headers: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zun::panel::testing {
namespace {

// The programs' windows come and go while they are listed: a window gone between its
// listing and a question about it is passed over instead of ending the test (Xlib's own
// handler exits the process).
int PassOver(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

std::optional<QRect> XWindowArea(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  const auto before = XSetErrorHandler(PassOver);
  std::optional<QRect> area;
  ::Window root = DefaultRootWindow(display);
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
    // Top first: the last child is the top of the stacking order.
    for (unsigned i = count; i-- > 0 && !area;) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
      const bool match = title == name;
      XFree(name);
      XWindowAttributes attributes{};
      if (!match || XGetWindowAttributes(display, children[i], &attributes) == 0 ||
          attributes.map_state != IsViewable) {
        continue;
      }
      int x = 0;
      int y = 0;
      ::Window child = 0;
      XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
      area = QRect(x, y, attributes.width, attributes.height);
    }
    if (children != nullptr) XFree(children);
  }
  XSync(display, False);
  XSetErrorHandler(before);
  XCloseDisplay(display);
  return area;
}

}  // namespace zun::panel::testing
