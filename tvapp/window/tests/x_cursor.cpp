/*
 * Asks the X server directly about the pointer, the shown windows and the keyboard focus, and
 * raises or focuses a window found by its title. Each public call opens its own display connection
 * and closes it before returning, so results are plain copies and no window id outlives the call.
 * The title-based calls share one path: WithShownWindows collects the matches through Find, then a
 * callback copies their places or acts on the first one. Xlib's error handler is process-wide
 * state, replaced only for the span of a call.
 */
#include "x_cursor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace {

// The programs' windows come and go while they are looked at: an error about a window that
// is already gone ends no test (Xlib's own handler would end the process).
int IgnoreError(Display* /*display*/, XErrorEvent* /*error*/) {
  return 0;
}

// Installs IgnoreError for a scope and puts the earlier handler back at its end. It is declared
// before the display is opened, so it still stands while the connection closes. Copying is deleted
// because a second destructor would restore the handler again.
class IgnoredErrors {
 public:
  IgnoredErrors() : previous_(XSetErrorHandler(IgnoreError)) {}
  ~IgnoredErrors() { XSetErrorHandler(previous_); }
  IgnoredErrors(const IgnoredErrors&) = delete;
  IgnoredErrors& operator=(const IgnoredErrors&) = delete;

 private:
  XErrorHandler previous_;
};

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
    // The title stays empty when the property is missing, empty or not of type UTF8_STRING, and
    // WM_NAME is then tried. The length 1024 counts 32-bit units, so at most 4096 bytes are read.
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

// Whether the window's _NET_WM_STATE holds _NET_WM_STATE_ABOVE.
bool KeptAbove(Display* display, Window window) {
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    // Xlib hands out 32-bit format items as an array of longs, also where a long has 64 bits, so
    // reading them as Atom is the matching stride.
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == above;
    XFree(data);
  }
  return found;
}

struct Found {
  Window window;
  XPlace place;
};

// `stacking` is the place among the root's children of the top-level window being searched.
void Find(Display* display, Window root, Window window, const std::string& title, int depth, int stacking,
          std::vector<Found>& found) {
  XWindowAttributes attributes{};
  if (window != root && XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable &&
      TitleOf(display, window) == title) {
    int x = 0;
    int y = 0;
    Window child = None;
    // The attributes give a position relative to the parent, so the origin is translated to the
    // root. A window at 4,24 inside a frame at 100,50 is reported at 104,74.
    if (XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) != 0) {
      found.push_back(
          Found{window, XPlace{x, y, attributes.width, attributes.height, stacking, KeptAbove(display, window)}});
    }
    // A match ends the descent, so a titled window and a child with the same title count once.
    return;
  }
  if (depth == 0) return;
  Window parent = None;
  Window top = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &top, &parent, &children, &count) == 0) return;
  for (unsigned int i = 0; i < count; ++i) {
    // XQueryTree lists children bottom first, so under the root the index is the stacking place.
    // Deeper windows inherit the place of their top-level ancestor.
    Find(display, root, children[i], title, depth - 1, window == root ? static_cast<int>(i) : stacking, found);
  }
  if (children != nullptr) XFree(children);
}

// The top-level window (the root's child) that holds `window`.
Window TopLevelOf(Display* display, Window root, Window window) {
  for (;;) {
    Window parent = None;
    Window top = None;
    Window* children = nullptr;
    unsigned int count = 0;
    // A failed query, as for a window that has just gone, ends the climb with the last window
    // reached.
    if (XQueryTree(display, window, &top, &parent, &children, &count) == 0) return window;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == None) return window;
    window = parent;
  }
}

// Opens the display, finds every shown window titled `title` (bottom first) and hands them
// to `use` before the display closes; false without a display.
template <typename Use>
bool WithShownWindows(const std::string& title, Use use) {
  const IgnoredErrors ignored;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Window root = DefaultRootWindow(display);
  std::vector<Found> found;
  // Depth 2 tests the root's children and their children, which reaches a program's window inside
  // a window manager's frame, but nothing deeper.
  Find(display, root, root, title, 2, 0, found);
  use(display, root, found);
  // Waits until the server has handled the requests made by `use`, so their errors arrive while
  // IgnoreError is installed.
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

// Runs `act` on the first shown window titled `title`; false when none shows.
bool WithWindow(const std::string& title, void (*act)(Display*, Window root, Window window)) {
  bool shown = false;
  WithShownWindows(title, [&](Display* display, Window root, const std::vector<Found>& found) {
    shown = !found.empty();
    // The matches come bottom first, so among several windows with the same title the lowest one
    // is acted on.
    if (shown) act(display, root, found.front().window);
  });
  return shown;
}

}  // namespace

bool XCursorHidden() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  bool hidden = false;
  if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
    hidden = true;
    for (int i = 0; i < image->width * image->height; ++i) {
      // The top byte of each ARGB pixel is its alpha; a single pixel with a nonzero alpha makes
      // the cursor count as visible.
      if ((image->pixels[i] & 0xFF000000UL) != 0) hidden = false;
    }
    XFree(image);
  }
  XCloseDisplay(display);
  return hidden;
}

// The list is empty both when nothing matches and when no display opens.
std::vector<XPlace> XWindowPlaces(const std::string& title) {
  std::vector<XPlace> places;
  WithShownWindows(title, [&](Display*, Window, const std::vector<Found>& found) {
    for (const Found& each : found) places.push_back(each.place);
  });
  return places;
}

std::string Where(const XPlace& place) {
  return std::to_string(place.left) + "," + std::to_string(place.top) + " " + std::to_string(place.width) + "x" +
         std::to_string(place.height);
}

std::optional<XPlace> XWindowPlace(const std::string& title) {
  const std::vector<XPlace> found = XWindowPlaces(title);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::optional<XPlace> XPopupAt(int x, int y) {
  const IgnoredErrors ignored;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  std::optional<XPlace> popup;
  Window parent = None;
  Window top = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &top, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a{};
      // Menus and tips set override_redirect, which keeps the window manager from placing them. As
      // children of the root, their attributes are already screen coordinates.
      if (XGetWindowAttributes(display, children[i], &a) == 0 || a.map_state != IsViewable || !a.override_redirect) {
        continue;
      }
      // For the point 200,100 the corner must lie within 170..200 and 70..100: a 120x200 popup at
      // 175,90 matches, one at 165,90 does not.
      if (a.x <= x && a.y <= y && a.x >= x - 30 && a.y >= y - 30 && x < a.x + a.width && y < a.y + a.height) {
        // Later children lie higher, so the topmost match replaces earlier ones.
        popup = XPlace{a.x, a.y, a.width, a.height, static_cast<int>(i), false};
      }
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return popup;
}

std::string XFocusedTitle() {
  const IgnoredErrors ignored;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  Window window = None;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  const Window root = DefaultRootWindow(display);
  std::string title;
  // The focus may be in a window inside the top-level one: its ancestors are asked in turn.
  while (window != None && window != PointerRoot && window != root && title.empty()) {
    title = TitleOf(display, window);
    Window parent = None;
    Window top = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &top, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    window = parent;
  }
  XCloseDisplay(display);
  return title;
}

bool XRaise(const std::string& title) {
  return WithWindow(title, [](Display* display, Window root, Window window) {
    // Stacking order holds among siblings, so the root's child is raised; raising a window inside
    // a frame would leave the frame where it is.
    XRaiseWindow(display, TopLevelOf(display, root, window));
  });
}

// True tells that a shown window was found and the request sent; a refusal by the server is
// swallowed by IgnoreError.
bool XFocus(const std::string& title) {
  return WithWindow(title, [](Display* display, Window, Window window) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
  });
}

void XFocusAway() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  // With the focus on the root, XFocusedTitle stops before reading a title and returns an empty
  // string.
  XSetInputFocus(display, DefaultRootWindow(display), RevertToParent, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}
