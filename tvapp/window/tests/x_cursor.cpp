#include "x_cursor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace {

// The window's title: _NET_WM_NAME in UTF-8, else WM_NAME.
std::string TitleOf(Display* display, Window window) {
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
    if (!title.empty()) return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

std::optional<XPlace> Find(Display* display, Window root, Window window, const std::string& title, int depth) {
  XWindowAttributes attributes{};
  if (window != root && XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable &&
      TitleOf(display, window) == title) {
    int x = 0;
    int y = 0;
    Window child = None;
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    return XPlace{x, y, attributes.width, attributes.height};
  }
  if (depth == 0) return std::nullopt;
  Window parent = None;
  Window top = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &top, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<XPlace> found;
  for (unsigned int i = 0; i < count && !found; ++i) found = Find(display, root, children[i], title, depth - 1);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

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

std::optional<XPlace> XWindowPlace(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  std::optional<XPlace> found = Find(display, root, root, title, 2);
  XCloseDisplay(display);
  return found;
}
