// Menus, accelerators, tooltips and the tray icon.
//
// A menu is a list of items (strings with command ids, separators, submenus) with check
// marks and grey items; a menu bar shows on a top-level window, a popup menu is tracked at
// a point with TrackPopupMenu (a Qt menu run modally; the chosen command comes back or is
// sent as WM_COMMAND). Accelerator tables turn key messages into commands. Tooltips show a
// text per rectangle of a window, fixed or asked for at run time. The tray icon sends its
// window a callback message with the mouse message in lParam, from the desktop's tray or,
// where the desktop has none, from a small window of its own.
#pragma once

#include <optional>
#include <string>

#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/user.h"

struct HMENU__;
using HMENU = HMENU__*;

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
// With MF_POPUP, `id` is the submenu (the menu owns it afterwards).
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// The previous state (MF_CHECKED or 0; MF_GRAYED...), -1 when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags);
// A menu bar on a top-level window; its commands reach the window as WM_COMMAND.
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);

inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;
// Shows the popup menu at (x, y) on the screen until the user chooses or dismisses it,
// while the windows keep getting their messages. With TPM_RETURNCMD returns the command
// (0 when none); otherwise sends it to `owner` as WM_COMMAND and returns nonzero.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* ignored);

// Accelerators.
struct HACCEL__;
using HACCEL = HACCEL__*;
inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;
struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// A key message that matches an entry is sent to `hwnd` as WM_COMMAND (high word 1);
// returns TRUE then, so the loop does not dispatch the key.
int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);

namespace zun::ui {

// The accelerator table of a window's message loop: each key pressed in the window or its
// child windows goes through TranslateAccelerator(window, table) before it is delivered (Qt
// delivers keys without the loop a program would call it from). Null removes the table; the
// table stays the caller's and must outlive its use.
bool SetWindowAccelerators(HWND window, HACCEL table);

}  // namespace zun::ui

// Tooltips.
inline constexpr DWORD TTS_ALWAYSTIP = 0x01;
inline constexpr DWORD TTS_NOPREFIX = 0x02;
inline constexpr DWORD TTS_BALLOON = 0x40;
inline constexpr UINT TTF_SUBCLASS = 0x0010;
inline const LPSTR LPSTR_TEXTCALLBACK = reinterpret_cast<LPSTR>(static_cast<LONG_PTR>(-1));
struct TOOLINFO {
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  LPSTR lpszText;
};
struct NMTTDISPINFO {
  NMHDR hdr;
  LPSTR lpszText;
  char szText[80];
};
inline constexpr UINT TTN_FIRST = 0u - 520u;
inline constexpr UINT TTN_GETDISPINFO = TTN_FIRST - 0;

namespace zun::ui {

// Tooltips over rectangles of windows. A tool with LPSTR_TEXTCALLBACK asks its window for
// the text each time with WM_NOTIFY TTN_GETDISPINFO. The style's TTS_BALLOON shows each tip
// as a balloon whose stem points just below the pointer, kept while the pointer stays in its
// tool and following the tool's text when it changes; TTS_ALWAYSTIP shows tips over windows
// that are not active too. Texts show as given: neither style processes '&' prefixes
// (TTS_NOPREFIX is accepted as such).
class ToolTip {
 public:
  explicit ToolTip(DWORD style = 0);
  ~ToolTip();
  ToolTip(const ToolTip&) = delete;
  ToolTip& operator=(const ToolTip&) = delete;

  bool AddTool(const TOOLINFO& tool);
  void DelTool(HWND hwnd, UINT_PTR id);
  void UpdateTipText(HWND hwnd, UINT_PTR id, const std::string& text);
  void NewToolRect(HWND hwnd, UINT_PTR id, const RECT& rect);
  // Shows at once the tip of the tool under the pointer, as a hover there would after its
  // delay (TTM_POPUP): for a tool whose text the user's own action has just changed.
  void Popup();
  // The widest a tip grows, in pixels (TTM_SETMAXTIPWIDTH): a longer line of its text wraps
  // at a word break (within a word longer than the width), and the text's own line breaks
  // stay. -1 (the start) lets a plain tip's lines be as long as they are.
  void SetMaxTipWidth(int pixels);
  // The text the tooltip shows over `point` of the window's client area (nothing when no
  // tool covers it); this is what a hover shows.
  std::optional<std::string> TextAt(HWND hwnd, POINT point);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zun::ui

// The tray icon.
inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 0x0001;
inline constexpr UINT NIF_ICON = 0x0002;
inline constexpr UINT NIF_TIP = 0x0004;
struct NOTIFYICONDATA {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  char szTip[128];
};
BOOL Shell_NotifyIcon(DWORD message, NOTIFYICONDATA* data);

namespace zun::ui {

// A picture before the text of the menu item at `position` (null takes it away), as a menu
// drawn by its program shows its toolbar's images; the icon stays the caller's and must
// outlive the menu. False when there is no such item.
bool SetMenuItemIcon(HMENU menu, int position, HICON icon);

// Where the tray icon shows: the desktop's tray when it has one (Auto), or always one of
// the two.
enum class TrayPlace { Auto, DesktopTray, OwnWindow };
void SetTrayPlace(TrayPlace place);
// The window that stands in for the tray (null while the icon is in the desktop's tray or
// there is none), so a program (and a test) can click it.
HWND TrayFallbackWindow(HWND owner, UINT id);
// Acts as a click on the tray icon: the owner gets its callback message with `mouse_message`.
bool ClickTrayIcon(HWND owner, UINT id, UINT mouse_message);

}  // namespace zun::ui
