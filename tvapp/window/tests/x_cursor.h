// The X server's pointer as a person sees it, read apart from the Qt headers (Xlib's macros
// clash with them).
#pragma once

// The pointer shows no pixel: the program under it hid the cursor. False without a display.
bool XCursorHidden();
