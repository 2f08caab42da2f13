// The X server's pointer and windows as a person sees them, and what a window manager does
// with them, apart from the Qt headers (Xlib's macros clash with them).
#pragma once

#include <optional>
#include <string>
#include <vector>

// The pointer shows no pixel: the program under it hid the cursor. False without a display.
bool XCursorHidden();

// A shown top-level window's place on the screen, and in the stacking order: `stacking`
// counts from the bottom among the screen's windows, `above` says whether its program asked
// to keep it above the others (_NET_WM_STATE_ABOVE, always on top).
struct XPlace {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int stacking = 0;
  bool above = false;
  bool operator==(const XPlace&) const = default;
};

// The place as "left,top widthxheight", for what a test tells when it fails.
std::string Where(const XPlace& place);

// The shown window titled `title` (the programs' windows are other processes': the window
// layer places them only for their own process); none when no such window shows.
std::optional<XPlace> XWindowPlace(const std::string& title);

// Every shown window titled `title`, in the X server's stacking order (bottom first).
std::vector<XPlace> XWindowPlaces(const std::string& title);

// The shown popup (a window its program places itself, as a menu or a tip) that opened at
// the screen point (x, y): its top-left corner at most 30 pixels left of and above the point,
// and the point inside it; none while no such popup shows.
std::optional<XPlace> XPopupAt(int x, int y);

// The title of the window that holds the keyboard's focus (the focus window's, or that of
// the nearest of its ancestors that has one); empty when no window has it.
std::string XFocusedTitle();

// What a window manager does on a click into the shown window titled `title`: raises it
// over the other windows (XRaise), then gives it the keyboard focus (XFocus). False when
// no such window shows.
bool XRaise(const std::string& title);
bool XFocus(const std::string& title);

// The keyboard focus goes to the screen's root window, away from every program's windows
// (as a click on the desktop gives it).
void XFocusAway();
