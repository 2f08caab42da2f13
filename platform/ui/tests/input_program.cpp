// Windows driven as a person drives them, on the display it is given (a virtual X server in
// the tests): real clicks and keys through the X test extension, then what the screen
// shows, kept as screenshots and checked by pixel probes.
//   ui_test_input <output folder> modal   an owned modal dialog: typed into and ended with
//                                         OK, then Cancel, then Escape
//   ui_test_input <output folder> sheet   an owned modal property sheet: a tab clicked, then
//                                         OK, Cancel and Escape
//   ui_test_input <output folder> menu    a window's menu bar above its bars, a menu opened
//                                         and an item chosen with the mouse; then the
//                                         window's accelerators
//   ui_test_input <output folder> sizing  a popup's sizing border dragged below its smallest
//                                         size
//   ui_test_input <output folder> fullscreen
//                                         F11 toggles a sizing popup to full screen and back
//   ui_test_input <output folder> balloon balloon tooltips over a window that is not active,
//                                         hovered with the pointer
// Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <QToolTip>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ui/dialog.h"
#include "ui/menu.h"
#include "ui/property_sheet.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "ui/window.h"

namespace {

using zun::ui::testing::AreaChanged;
using zun::ui::testing::AreaDrawn;
using zun::ui::testing::ColourNear;
using zun::ui::testing::UserInput;
using zun::ui::testing::UserScript;

constexpr int kNameEdit = 1001;

bool Check(bool good, const char* what) {
  std::printf("%s: %s\n", what, good ? "yes" : "NO");
  return good;
}

// A plain top-level window that owns the dialogs.
class Owner : public zun::ui::Window {
 public:
  ~Owner() override { Destroy(); }
  bool Make(const char* title) {
    zun::ui::WindowParams params;
    params.title = title;
    params.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    params.x = 40;
    params.y = 40;
    params.width = 560;
    params.height = 420;
    params.background = RGB(0, 96, 160);
    if (!Create(params)) return false;
    InvalidateRect(Handle(), nullptr, TRUE);
    return true;
  }
};

zun::ui::DialogTemplate NameDialogTemplate() {
  zun::ui::DialogTemplate dialog;
  dialog.caption = "Name";
  dialog.width = 180;
  dialog.height = 70;
  dialog.controls = {
      {zun::ui::ControlKind::Static, IDC_STATIC, "Name:", 7, 9, 30, 8},
      {zun::ui::ControlKind::Edit, kNameEdit, "", 40, 7, 133, 14, WS_TABSTOP},
      {zun::ui::ControlKind::DefPushButton, IDOK, "OK", 66, 49, 50, 14, WS_TABSTOP},
      {zun::ui::ControlKind::PushButton, IDCANCEL, "Cancel", 123, 49, 50, 14, WS_TABSTOP},
  };
  return dialog;
}

// Keeps what the edit holds when OK ends the dialog.
class NameDialog : public zun::ui::Dialog {
 public:
  NameDialog() : Dialog(NameDialogTemplate()) {}
  std::string name;

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
      char text[128] = {};
      GetDlgItemText(Handle(), kNameEdit, text, sizeof text);
      name = text;
    }
    return Dialog::DialogProc(message, wParam, lParam);
  }
};

// Runs `dialog` modally over `owner` while `act` (on the user's thread) ends it; true when
// the dialog came up enabled over a disabled owner and DoModal returned `expected`.
bool RunModal(UserInput& user, HWND owner, const std::string& title, const std::function<INT_PTR(HWND)>& run,
              const std::function<bool(HWND)>& act, INT_PTR expected, const char* what) {
  bool enabled = false;
  bool owner_disabled = false;
  UserScript script([&] {
    const HWND dialog = user.WaitForWindow(title);
    if (dialog == nullptr) return false;
    enabled = IsWindowEnabled(dialog) != FALSE;
    owner_disabled = IsWindowEnabled(owner) == FALSE;
    if (act(dialog) && user.WaitFor([&] { return !IsWindowVisible(dialog); })) return true;
    // The input did not end it: close it without input, so the program ends and reports.
    PostMessage(dialog, WM_CLOSE, 0, 0);
    return false;
  });
  const INT_PTR result = run(owner);
  const bool acted = script.Finish();
  std::printf("%s: result %ld\n", what, static_cast<long>(result));
  return Check(enabled, "the dialog takes input") & Check(owner_disabled, "its owner is disabled meanwhile") &
         Check(acted && result == expected, what) &
         Check(IsWindowEnabled(owner) != FALSE, "the owner is enabled again");
}

int ModalDialog(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  Owner owner;
  if (!owner.Make("Dialog Owner")) return 2;
  zun::ui::testing::Settle(300);
  NameDialog dialog;
  auto run = [&](HWND over) { return dialog.DoModal(over); };
  bool good = RunModal(
      user, owner.Handle(), "Name", run,
      [&](HWND shown) {
        RECT edit{};
        GetWindowRect(GetDlgItem(shown, kNameEdit), &edit);
        const QImage before = user.Screenshot();
        user.Click(user.ControlCentre(shown, kNameEdit));
        user.Type("Holiday 07");
        user.Pause();
        const QImage typed = user.Screenshot(folder, "xvfb_owned_dialog_typed.png");
        if (!Check(zun::ui::testing::AreaChanged(before, typed, edit), "the typed name shows in the edit"))
          return false;
        user.Click(user.ControlCentre(shown, IDOK));
        return true;
      },
      IDOK, "OK clicked ends the dialog with IDOK");
  good = Check(dialog.name == "Holiday 07", "the dialog read the typed name") && good;
  good = RunModal(
             user, owner.Handle(), "Name", run,
             [&](HWND shown) {
               user.Click(user.ControlCentre(shown, IDCANCEL));
               return true;
             },
             IDCANCEL, "Cancel clicked ends the dialog with IDCANCEL") &&
         good;
  good = RunModal(
             user, owner.Handle(), "Name", run,
             [&](HWND shown) {
               user.Click(user.ControlCentre(shown, kNameEdit));
               user.Key("Escape");
               return true;
             },
             IDCANCEL, "Escape ends the dialog with IDCANCEL") &&
         good;
  return good ? 0 : 3;
}

class Page : public zun::ui::PropertyPage {
 public:
  explicit Page(const char* caption)
      : PropertyPage([&] {
          zun::ui::DialogTemplate page;
          page.caption = caption;
          page.width = 200;
          page.height = 90;
          page.controls = {{zun::ui::ControlKind::CheckBox, 1100, caption, 10, 10, 120, 10, WS_TABSTOP}};
          return page;
        }()) {}
  int applied = 0;
  bool OnApply() override {
    ++applied;
    return true;
  }
};

int ModalSheet(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  Owner owner;
  if (!owner.Make("Sheet Owner")) return 2;
  zun::ui::testing::Settle(300);
  Page first("General");
  Page second("Advanced");
  int active_after_click = -1;
  auto run = [&](HWND over) {
    zun::ui::PropertySheet sheet("Settings");
    sheet.AddPage(first);
    sheet.AddPage(second);
    const INT_PTR result = sheet.DoModal(over);
    return result;
  };
  bool good = RunModal(
      user, owner.Handle(), "Settings", run,
      [&](HWND shown) {
        // The second tab lies right of the first, at the top of the sheet.
        POINT tab = user.ClientPoint(shown, 90, 18);
        user.Click(tab);
        user.Pause();
        active_after_click = IsWindowVisible(second.Handle()) ? 1 : 0;
        user.Screenshot(folder, "xvfb_owned_sheet.png");
        user.Click(user.ControlCentre(shown, IDOK));
        return true;
      },
      IDOK, "OK clicked ends the sheet with IDOK");
  good = Check(active_after_click == 1, "a click on the second tab shows its page") && good;
  good = Check(first.applied == 1 && second.applied == 1, "OK applied both pages") && good;
  good = RunModal(
             user, owner.Handle(), "Settings", run,
             [&](HWND shown) {
               user.Click(user.ControlCentre(shown, IDCANCEL));
               return true;
             },
             IDCANCEL, "Cancel clicked ends the sheet with IDCANCEL") &&
         good;
  good = RunModal(
             user, owner.Handle(), "Settings", run,
             [&](HWND shown) {
               user.Click(user.ClientPoint(shown, 60, 80));
               user.Key("Escape");
               return true;
             },
             IDCANCEL, "Escape ends the sheet with IDCANCEL") &&
         good;
  return good ? 0 : 3;
}

// A window that keeps the messages it gets, with a background colour.
class Recorder : public zun::ui::Window {
 public:
  ~Recorder() override { Destroy(); }
  std::vector<UINT> messages;
  std::function<bool(UINT, WPARAM, LPARAM)> handler;
  bool Got(UINT message) const { return std::find(messages.begin(), messages.end(), message) != messages.end(); }
  int Count(UINT message) const { return static_cast<int>(std::count(messages.begin(), messages.end(), message)); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    messages.push_back(message);
    if (handler && handler(message, wParam, lParam)) return 0;
    return Window::WindowProc(message, wParam, lParam);
  }
};

RECT WindowRect(HWND hwnd) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  return rect;
}

POINT ClientOrigin(HWND hwnd) {
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  return origin;
}

// A window with a menu bar and a bar (a child at the top of its client area): the menu bar
// lies above the bar, and a menu opens and runs its command with the mouse.
int MenuBar(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  Recorder window;
  zun::ui::WindowParams params;
  params.title = "Menu Owner";
  params.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  params.x = 60;
  params.y = 50;
  params.width = 500;
  params.height = 360;
  params.background = RGB(0, 128, 0);
  std::vector<WPARAM> commands;
  window.handler = [&](UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND) commands.push_back(wParam);
    return false;
  };
  if (!window.Create(params)) return 2;
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, 201, "&Open Picture");
  AppendMenu(file, MF_STRING, 202, "E&xit");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  if (!SetMenu(window.Handle(), bar)) return 2;
  Recorder tool_bar;
  zun::ui::WindowParams child;
  child.style = WS_CHILD | WS_VISIBLE;
  child.parent = window.Handle();
  child.width = 500;
  child.height = 30;
  child.background = RGB(200, 40, 40);
  if (!tool_bar.Create(child)) return 2;
  InvalidateRect(window.Handle(), nullptr, TRUE);
  InvalidateRect(tool_bar.Handle(), nullptr, TRUE);
  bool good = true;
  UserScript script([&] {
    if (user.WaitForWindow("Menu Owner") == nullptr) return false;
    const RECT outer = WindowRect(window.Handle());
    const POINT client = ClientOrigin(window.Handle());
    const QImage shot = user.Screenshot(folder, "xvfb_menu_bar_above_bars.png");
    bool placed = Check(outer.top == 50 && client.y > outer.top, "the client area starts below the menu bar");
    placed = Check(ColourNear(shot, POINT{client.x + 200, client.y + 5}, QColor(200, 40, 40)),
                   "the bar shows right below the menu bar") &&
             placed;
    placed = Check(!ColourNear(shot, POINT{client.x + 200, outer.top + 3}, QColor(200, 40, 40)),
                   "the menu bar shows above the bar") &&
             placed;
    // Open "File" with a click on its title, then click its first item.
    user.Click(POINT{outer.left + 18, (outer.top + client.y) / 2});
    user.Pause(500);
    const QImage open = user.Screenshot(folder, "xvfb_menu_bar_open.png");
    placed =
        Check(zun::ui::testing::AreaChanged(shot, open, RECT{outer.left, client.y, outer.left + 120, client.y + 40}),
              "the menu opens under its title") &&
        placed;
    user.Click(POINT{outer.left + 40, client.y + 12});
    return user.WaitFor([&] { return window.Got(WM_COMMAND); }) && placed;
  });
  good = script.Finish() && good;
  good = Check(commands.size() == 1 && commands[0] == 201, "the item's command reached the window") && good;

  // The window's accelerators turn keys into commands (high word 1), wherever its focus is.
  const ACCEL entries[] = {{FVIRTKEY | FCONTROL, 'S', 301}, {FVIRTKEY, VK_F1 + 4, 302}};
  HACCEL table = CreateAcceleratorTable(entries, 2);
  zun::ui::SetWindowAccelerators(window.Handle(), table);
  commands.clear();
  UserScript keys([&] {
    user.Click(user.ClientPoint(window.Handle(), 200, 200));
    user.Key("Control+s");
    user.Key("F5");
    user.Key("s");
    return user.WaitFor([&] { return commands.size() >= 2; });
  });
  good = keys.Finish() && good;
  good = Check(commands == std::vector<WPARAM>{MAKEWPARAM(301, 1), MAKEWPARAM(302, 1)},
               "Ctrl+S and F5 became their commands, a plain S none") &&
         good;
  zun::ui::SetWindowAccelerators(window.Handle(), nullptr);
  DestroyAcceleratorTable(table);
  return good ? 0 : 3;
}

// A popup with a sizing border (as the TV window has), sized by a drag on its corner to
// below its smallest size: the border stops there.
int SizingFrame(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  Recorder window;
  window.handler = [](UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_GETMINMAXINFO) return false;
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    info->ptMinTrackSize = POINT{300, 220};
    return true;
  };
  zun::ui::WindowParams params;
  params.title = "Sizing Frame";
  params.style = WS_POPUP | WS_THICKFRAME | WS_VISIBLE;
  params.x = 100;
  params.y = 100;
  params.width = 400;
  params.height = 300;
  params.background = RGB(0, 128, 0);
  if (!window.Create(params)) return 2;
  InvalidateRect(window.Handle(), nullptr, TRUE);
  bool good = Check(WindowRect(window.Handle()).left == 100 && ClientOrigin(window.Handle()).x == 103,
                    "the window's frame is where it was made, its client area inside the border");
  UserScript script([&] {
    if (user.WaitForWindow("Sizing Frame") == nullptr) return false;
    user.Drag(POINT{499, 399}, POINT{250, 200});
    user.Pause(500);
    const RECT rect = WindowRect(window.Handle());
    std::printf("after the drag: %ld,%ld-%ld,%ld\n", static_cast<long>(rect.left), static_cast<long>(rect.top),
                static_cast<long>(rect.right), static_cast<long>(rect.bottom));
    bool sized = Check(rect.left == 100 && rect.top == 100 && rect.right == 400 && rect.bottom == 320,
                       "the drag stops at the smallest size");
    RECT client{};
    GetClientRect(window.Handle(), &client);
    sized =
        Check(client.right == 294 && client.bottom == 214, "the client area is the window less its border") && sized;
    InvalidateRect(window.Handle(), nullptr, TRUE);
    user.Pause();
    const QImage shot = user.Screenshot(folder, "xvfb_sizing_frame_minimum.png");
    sized = Check(ColourNear(shot, POINT{250, 200}, QColor(0, 128, 0)), "the client area shows inside") && sized;
    sized = Check(!ColourNear(shot, POINT{101, 200}, QColor(0, 128, 0), 40), "the border shows round it") && sized;
    sized =
        Check(!ColourNear(shot, POINT{405, 200}, QColor(0, 128, 0), 40), "nothing shows beyond the border") && sized;
    return sized;
  });
  good = script.Finish() && good;
  good = Check(window.Got(WM_ENTERSIZEMOVE) && window.Count(WM_SIZING) > 0 && window.Got(WM_EXITSIZEMOVE),
               "the drag was announced, stepped and ended") &&
         good;
  return good ? 0 : 3;
}

// A popup with a sizing border that F11 puts to full screen and back, as the TV window
// does: its styles change and the window follows.
int FullScreen(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  Recorder window;
  RECT saved{};
  bool full = false;
  window.handler = [&](UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_KEYDOWN || wParam != VK_F1 + 10) return false;
    const HWND hwnd = window.Handle();
    const LONG style = GetWindowLong(hwnd, GWL_STYLE);
    if (!full) {
      GetWindowRect(hwnd, &saved);
      SetWindowLong(hwnd, GWL_STYLE, style & ~static_cast<LONG>(WS_POPUP | WS_THICKFRAME));
      SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                   SWP_FRAMECHANGED);
    } else {
      SetWindowLong(hwnd, GWL_STYLE, style | static_cast<LONG>(WS_POPUP | WS_THICKFRAME));
      SetWindowPos(hwnd, HWND_NOTOPMOST, saved.left, saved.top, saved.right - saved.left, saved.bottom - saved.top,
                   SWP_FRAMECHANGED);
    }
    full = !full;
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
  };
  zun::ui::WindowParams params;
  params.title = "TV Window";
  params.style = WS_POPUP | WS_THICKFRAME | WS_VISIBLE;
  params.x = 120;
  params.y = 90;
  params.width = 370;
  params.height = 336;
  params.background = RGB(0, 0, 160);
  if (!window.Create(params)) return 2;
  InvalidateRect(window.Handle(), nullptr, TRUE);
  UserScript script([&] {
    if (user.WaitForWindow("TV Window") == nullptr) return false;
    user.Click(POINT{300, 250});
    user.Key("F11");
    bool good = user.WaitFor([&] { return full; }, 3000);
    user.Pause(500);
    RECT client{};
    GetClientRect(window.Handle(), &client);
    const RECT outer = WindowRect(window.Handle());
    good = Check(outer.left == 0 && outer.top == 0 && client.right == 800 && client.bottom == 600,
                 "full screen: the client area covers the screen") &&
           good;
    const QImage shot = user.Screenshot(folder, "xvfb_full_screen.png");
    for (const POINT point : {POINT{0, 0}, POINT{799, 599}, POINT{400, 300}}) {
      good = Check(ColourNear(shot, point, QColor(0, 0, 160)), "the window shows to the screen's edges") && good;
    }
    user.Key("F11");
    good = user.WaitFor([&] { return !full; }, 3000) && good;
    user.Pause(500);
    const RECT back = WindowRect(window.Handle());
    const POINT origin = ClientOrigin(window.Handle());
    good = Check(back.left == 120 && back.top == 90 && back.right == 490 && back.bottom == 426 && origin.x == 123 &&
                     origin.y == 93,
                 "back: the frame where it was, the client area inside its border") &&
           good;
    const QImage framed = user.Screenshot(folder, "xvfb_full_screen_left.png");
    good = Check(ColourNear(framed, POINT{300, 250}, QColor(0, 0, 160)), "back: the client area shows") && good;
    good = Check(!ColourNear(framed, POINT{121, 250}, QColor(0, 0, 160), 40), "back: the border shows") && good;
    good =
        Check(!ColourNear(framed, POINT{50, 50}, QColor(0, 0, 160), 40), "back: the rest of the screen shows") && good;
    return good;
  });
  return script.Finish() ? 0 : 3;
}

// Balloon tooltips over a window that is not the active one: a hover over a tool shows a
// balloon of the tooltip colours below the pointer with its stem pointing up at it; it stays
// while the pointer moves inside the tool, shows a changed text where it stands, moves to
// the next tool with that tool's run-time text and goes when the pointer leaves the tools.
int Balloons(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  Recorder window;
  window.handler = [](UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_NOTIFY) return false;
    auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
    if (info->hdr.code != TTN_GETDISPINFO) return false;
    std::snprintf(info->szText, sizeof info->szText, "Signal Strength is 67 (%d%%)", 33);
    return true;
  };
  zun::ui::WindowParams params;
  params.title = "Balloons";
  params.style = WS_POPUP | WS_VISIBLE;
  params.x = 100;
  params.y = 100;
  params.width = 400;
  params.height = 300;
  params.background = RGB(0, 128, 0);
  if (!window.Create(params)) return 2;
  Recorder other;
  params.title = "Other";
  params.x = 560;
  params.width = 200;
  params.background = RGB(0, 0, 160);
  if (!other.Create(params)) return 2;
  InvalidateRect(window.Handle(), nullptr, TRUE);
  InvalidateRect(other.Handle(), nullptr, TRUE);
  zun::ui::ToolTip tips(TTS_BALLOON | TTS_ALWAYSTIP | TTS_NOPREFIX);
  std::string record = "Record && Play";
  if (!tips.AddTool(TOOLINFO{TTF_SUBCLASS, window.Handle(), 1, {20, 20, 180, 80}, record.data()})) return 2;
  if (!tips.AddTool(TOOLINFO{TTF_SUBCLASS, window.Handle(), 2, {220, 20, 380, 80}, LPSTR_TEXTCALLBACK})) return 2;
  if (user.WaitForWindow("Balloons") == nullptr || user.WaitForWindow("Other") == nullptr) return 2;

  const QColor base = QToolTip::palette().color(QPalette::ToolTipBase);
  const QColor green(0, 128, 0);
  // A balloon's body below a tip at `tip`: its stem's middle, a point of the body, and
  // points beside the stem and at the body's rounded corner, which show what lies beneath.
  auto balloon_at = [&](const QImage& shot, POINT tip) {
    return ColourNear(shot, POINT{tip.x + 3, tip.y + 10}, base, 16) &&
           ColourNear(shot, POINT{tip.x + 20, tip.y + 20}, base, 16) &&
           ColourNear(shot, POINT{tip.x - 10, tip.y + 3}, green, 16) &&
           ColourNear(shot, POINT{tip.x - 18, tip.y + 14}, green, 16);
  };
  auto gone_from = [&](const QImage& shot, POINT tip) {
    return ColourNear(shot, POINT{tip.x + 20, tip.y + 20}, green, 16);
  };
  // The pointer's hot spot is 16 pixels above the tip.
  auto tip_of = [](POINT pointer) { return POINT{pointer.x, pointer.y + 16}; };

  user.Click(POINT{660, 250});
  user.WaitFor([&] { return GetActiveWindow() == other.Handle(); }, 3000);
  bool good = Check(GetActiveWindow() != window.Handle(), "the window with the tools is not the active one");

  const POINT first{160, 150};
  user.MoveTo(first);
  good = Check(user.WaitFor([&] { return balloon_at(user.Screenshot(), tip_of(first)); }, 20000),
               "a hover over the first tool shows its balloon below the pointer") &&
         good;
  QImage shot = user.Screenshot(folder, "xvfb_balloon_first.png");
  const RECT text_area{first.x - 10, first.y + 36, first.x + 90, first.y + 54};
  good = Check(AreaDrawn(shot, text_area), "the balloon shows a text") && good;

  const POINT inside{200, 160};
  user.MoveTo(inside);
  user.Pause(1500);
  good = Check(balloon_at(user.Screenshot(), tip_of(first)), "moving inside the tool keeps the balloon where it is") &&
         good;

  tips.UpdateTipText(window.Handle(), 1, "Pause (Space)");
  good = Check(user.WaitFor([&] { return AreaChanged(shot, user.Screenshot(), text_area); }),
               "a changed text shows in the balloon") &&
         good;
  good = Check(balloon_at(user.Screenshot(folder, "xvfb_balloon_changed.png"), tip_of(first)),
               "the changed balloon stands where it was") &&
         good;

  const POINT second{380, 150};
  user.MoveTo(second);
  good = Check(user.WaitFor(
                   [&] {
                     const QImage now = user.Screenshot();
                     return balloon_at(now, tip_of(second)) && gone_from(now, tip_of(first));
                   },
                   20000),
               "the second tool's balloon replaces the first") &&
         good;
  user.Screenshot(folder, "xvfb_balloon_second.png");
  good = Check(tips.TextAt(window.Handle(), POINT{280, 50}) == "Signal Strength is 67 (33%)",
               "the second tool's text comes from its window") &&
         good;

  const POINT away{300, 330};
  user.MoveTo(away);
  good = Check(user.WaitFor([&] { return gone_from(user.Screenshot(), tip_of(second)); }),
               "leaving the tools takes the balloon away") &&
         good;
  user.Pause(1500);
  good = Check(gone_from(user.Screenshot(folder, "xvfb_balloon_none.png"), tip_of(away)) &&
                   gone_from(user.Screenshot(), tip_of(second)),
               "no balloon shows where no tool is") &&
         good;
  return good ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  const std::string scene = argv[2];
  if (scene == "modal") return ModalDialog(argv[1]);
  if (scene == "sheet") return ModalSheet(argv[1]);
  if (scene == "menu") return MenuBar(argv[1]);
  if (scene == "sizing") return SizingFrame(argv[1]);
  if (scene == "fullscreen") return FullScreen(argv[1]);
  if (scene == "balloon") return Balloons(argv[1]);
  return 2;
}
