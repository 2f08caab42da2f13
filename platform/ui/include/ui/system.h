// What a program asks of the display beyond its windows: the display's capabilities
// (GetDeviceCaps), a window's class cursor (SetClassLong with GCL_HCURSOR) and the caret.
#pragma once

#include "ui/gdi.h"
#include "ui/user.h"

// What a context draws on: the display's size in pixels (HORZRES, VERTRES), its colour
// depth (BITSPIXEL: the surfaces' 32 bits on a display of 24 or more, else the display's),
// PLANES (1) and its pixels per logical inch (LOGPIXELSX, LOGPIXELSY: 96). 0 for a stale
// context or another index.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
int GetDeviceCaps(HDC hdc, int index);

// The window's class cursor (each window has a class of its own here): the shape shown over
// its client area when WM_SETCURSOR reaches DefWindowProc; set while the mouse is over the
// window, it shows at once. GCL_HCURSOR is the only index (0 and ERROR_INVALID_PARAMETER
// otherwise); the value is a whole handle, as with the Ptr forms.
inline constexpr int GCL_HCURSOR = -12;
inline constexpr int GCLP_HCURSOR = -12;
ULONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value);
ULONG_PTR GetClassLongPtr(HWND hwnd, int index);
inline ULONG_PTR SetClassLong(HWND hwnd, int index, LONG_PTR value) {
  return SetClassLongPtr(hwnd, index, value);
}
inline ULONG_PTR GetClassLong(HWND hwnd, int index) {
  return GetClassLongPtr(hwnd, index);
}

// The caret: the one blinking mark of the thread's window that takes text. CreateCaret
// makes it hidden (a bitmap gives its picture, (HBITMAP)1 a grey bar, null a black bar of
// `width` x `height`, a height of 0 the font's); SetCaretPos places it in the window's
// client area; HideCaret and ShowCaret count, and it shows while the count is back at zero.
// It goes with DestroyCaret or with its window.
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(LPPOINT point);
BOOL HideCaret(HWND hwnd);
BOOL ShowCaret(HWND hwnd);
UINT GetCaretBlinkTime();
