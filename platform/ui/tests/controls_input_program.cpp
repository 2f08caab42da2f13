// Controls driven as a person drives them, on the display it is given (a virtual X server in
// the tests): real clicks and keys through the X test extension, then what the screen shows,
// kept as screenshots and checked by pixel probes.
//   ui_test_controls <output folder> look   a dialog that colours itself, a static and an
//                                           edit with a font of its own; a name typed into
//                                           the edit shows in that font and those colours
//   ui_test_controls <output folder> combo  a drop-down list opened and closed with clicks,
//                                           then with Escape, and a choice made with keys
//   ui_test_controls <output folder> tabs   a sheet without Apply whose page's check box
//                                           disables and enables another page's tab
//   ui_test_controls <output folder> list   list views opened with a second click on a
//                                           selected item, with and without pictures in
//                                           their sub-items
// Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/gdi.h"
#include "ui/property_sheet.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "ui/window.h"

namespace {

using zun::ui::testing::ColourNear;
using zun::ui::testing::UserInput;
using zun::ui::testing::UserScript;

// Prints the outcome and hands it back, so a caller can fold it into a running result. Callers put
// the call on the left of &&, because on the right an earlier failure would skip it and its line
// would be missing from the output.
bool Check(bool good, const char* what) {
  std::printf("%s: %s\n", what, good ? "yes" : "NO");
  return good;
}

// The rectangle is in screen coordinates, the same ones the screenshot probes use, with right and
// bottom just outside the window.
RECT WindowRect(HWND hwnd) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  return rect;
}

// The pixels of `area` (screen coordinates) within `tolerance` of `colour`.
int CountNear(const QImage& shot, const RECT& area, QColor colour, int tolerance = 40) {
  int count = 0;
  // The area is clipped to the picture, so a window partly off the screen is counted by its
  // visible part and one wholly outside gives 0 instead of reading beyond the image.
  for (LONG y = std::max<LONG>(area.top, 0); y < std::min<LONG>(area.bottom, shot.height()); ++y) {
    for (LONG x = std::max<LONG>(area.left, 0); x < std::min<LONG>(area.right, shot.width()); ++x) {
      const QColor seen = shot.pixelColor(static_cast<int>(x), static_cast<int>(y));
      // Each channel is compared by itself. With the default of 40, a probe for red 250, green
      // 220, blue 40 takes red from 210, green from 180 and blue up to 80, which leaves room for
      // smoothed edges but shuts out white.
      if (std::abs(seen.red() - colour.red()) <= tolerance && std::abs(seen.green() - colour.green()) <= tolerance &&
          std::abs(seen.blue() - colour.blue()) <= tolerance) {
        ++count;
      }
    }
  }
  return count;
}

// The rows of `area` that hold a pixel near `colour`: the height of what is written there.
int RowsWith(const QImage& shot, const RECT& area, QColor colour) {
  int rows = 0;
  // Each row is probed as a strip one pixel high. Rows with a gap between them add up as well, so
  // the result is the height of the writing only when it is a single line without gaps.
  for (LONG y = area.top; y < area.bottom; ++y) {
    if (CountNear(shot, RECT{area.left, y, area.right, y + 1}, colour) > 0) ++rows;
  }
  return rows;
}

constexpr int kLevelStatic = 1001;
constexpr int kNameEdit = 1002;
constexpr int kNoteEdit = 1003;
constexpr int kChoice = 1004;

// These repeat the RGB values that LookDialog gives its brushes and text colours. Change both
// together, or the probes look for colours nobody draws.
const QColor kDialogGreen(40, 140, 60);
const QColor kStaticYellow(250, 220, 40);
const QColor kStaticRed(220, 0, 0);
const QColor kEditBlue(0, 0, 140);
const QColor kEditWhite(255, 255, 255);

// A dialog that colours its background, its static and its name edit, and gives the name
// edit a large font.
class LookDialog : public zun::ui::Dialog {
 public:
  // The template is built by a lambda called on the spot, because the base class needs it before
  // any member of this class exists. The lambda therefore captures nothing.
  LookDialog()
      : Dialog([] {
          zun::ui::DialogTemplate dialog;
          dialog.caption = "Look";
          dialog.width = 220;
          dialog.height = 110;
          dialog.controls = {
              {zun::ui::ControlKind::Static, kLevelStatic, "Level: HIGH", 7, 9, 80, 12},
              {zun::ui::ControlKind::Edit, kNameEdit, "", 7, 26, 206, 28, WS_TABSTOP},
              {zun::ui::ControlKind::Edit, kNoteEdit, "", 7, 60, 206, 14, WS_TABSTOP},
              {zun::ui::ControlKind::DefPushButton, IDOK, "OK", 163, 89, 50, 14, WS_TABSTOP},
          };
          return dialog;
        }()) {}
  // The dialog owns these objects: a brush returned from a WM_CTLCOLOR message or a font given
  // with WM_SETFONT still belongs to the one who made it. They have to last as long as the
  // controls may paint, so they go with the dialog object and not when a message has been
  // answered.
  ~LookDialog() override {
    DeleteObject(dialog_brush_);
    DeleteObject(static_brush_);
    DeleteObject(edit_brush_);
    DeleteObject(font_);
  }
  HFONT font_ = nullptr;
  std::vector<HWND> asked_for;  // the controls the questions named
  // Holds the answer of the latest WM_CTLCOLORDLG: true when the window named in it was the dialog
  // itself.
  bool dialog_asked = false;
  HFONT got_font = nullptr;
  LOGFONT note_font{};
  // What GetObject returned for the note edit's font: the size of a LOGFONT when the handle was a
  // real font, 0 when it was not. Look tests it together with the height.
  int note_font_size = 0;

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // These two readings of the parameters hold for the WM_CTLCOLOR messages only. In the other
    // cases wParam and lParam mean something else, so the two names must not be used there.
    const auto dc = reinterpret_cast<HDC>(wParam);
    const auto control = reinterpret_cast<HWND>(lParam);
    switch (message) {
      case WM_INITDIALOG: {
        LOGFONT logical{};
        // A negative height asks for the size of the characters without the extra space above
        // them. Capitals in Arial take roughly seven tenths of it, so 30 gives about 21 rows of
        // pixels, comfortably over the 18 that Look asks for.
        logical.lfHeight = -30;
        logical.lfWeight = FW_BOLD;
        std::snprintf(logical.lfFaceName, sizeof logical.lfFaceName, "Arial");
        font_ = CreateFontIndirect(&logical);
        SendDlgItemMessage(Handle(), kNameEdit, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
        // Read back at once and kept, since Look compares it with font_ after the dialog has
        // closed and the edit can no longer be asked.
        got_font = reinterpret_cast<HFONT>(SendDlgItemMessage(Handle(), kNameEdit, WM_GETFONT, 0, 0));
        // A control without a font of its own answers with the one it draws with.
        const auto note = reinterpret_cast<HFONT>(SendDlgItemMessage(Handle(), kNoteEdit, WM_GETFONT, 0, 0));
        note_font_size = GetObject(note, sizeof note_font, &note_font);
        break;
      }
      // The answers to the colour questions are returned directly. WM_INITDIALOG leaves the switch
      // instead, so that the base class still does its own part of the start.
      case WM_CTLCOLORDLG:
        dialog_asked = control == Handle();
        return reinterpret_cast<INT_PTR>(dialog_brush_);
      case WM_CTLCOLORSTATIC:
        // A control other than the named one falls through to the base class and keeps its usual
        // colours. The edit case below does the same, and Look relies on it when it expects no
        // blue in the note edit.
        if (GetDlgCtrlID(control) != kLevelStatic) break;
        asked_for.push_back(control);
        SetTextColor(dc, RGB(220, 0, 0));
        // Without this the text would be drawn on a box of the device context's background colour,
        // white by default, on top of the yellow brush. Look checks for exactly that by counting
        // nearly white pixels.
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<INT_PTR>(static_brush_);
      case WM_CTLCOLOREDIT:
        if (GetDlgCtrlID(control) != kNameEdit) break;
        asked_for.push_back(control);
        SetTextColor(dc, RGB(255, 255, 255));
        // The edit fills its empty area with the brush but the cells behind its text with this
        // colour, so both have to be the same blue.
        SetBkColor(dc, RGB(0, 0, 140));
        return reinterpret_cast<INT_PTR>(edit_brush_);
      default:
        break;
    }
    return Dialog::DialogProc(message, wParam, lParam);
  }

 private:
  HBRUSH dialog_brush_ = CreateSolidBrush(RGB(40, 140, 60));
  HBRUSH static_brush_ = CreateSolidBrush(RGB(250, 220, 40));
  HBRUSH edit_brush_ = CreateSolidBrush(RGB(0, 0, 140));
};

// Runs the dialog and the script that drives it, and returns 0 when every check held, 3 when one
// failed and 2 when no input could be sent. DoModal returns only once the dialog has closed, so
// the script is set up before it. The script uses the dialog by reference, so the dialog is
// declared first and goes last.
int Look(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  LookDialog dialog;
  bool good = true;
  UserScript script([&] {
    const HWND shown = user.WaitForWindow("Look");
    if (shown == nullptr) return false;
    user.Click(user.ControlCentre(shown, kNameEdit));
    // Capitals without descenders, so the rows counted later are the height of a capital letter
    // and nothing else.
    user.Type("MWM");
    user.Pause(500);
    const QImage shot = user.Screenshot(folder, "xvfb_control_colours_and_font.png");
    const RECT client_outer = WindowRect(shown);
    const RECT level = WindowRect(GetDlgItem(shown, kLevelStatic));
    const RECT name = WindowRect(GetDlgItem(shown, kNameEdit));
    const RECT note = WindowRect(GetDlgItem(shown, kNoteEdit));
    // The point lies in the gap under the note edit: in the template the edit ends at 60 + 14 = 74
    // and the button starts at 89, so only the dialog's own background can be there.
    bool seen = Check(ColourNear(shot, POINT{note.left + 4, note.bottom + 6}, kDialogGreen),
                      "the dialog shows the background its procedure chose");
    // More than half the area is enough, as the letters and their smoothed edges cover part of the
    // brush.
    seen = Check(CountNear(shot, level, kStaticYellow) > (level.right - level.left) * (level.bottom - level.top) / 2,
                 "the static shows the brush its parent chose") &&
           seen;
    // The tolerance is wider because thin letters are mostly smoothed edges. Even so green may
    // reach only 60, far from the brush's 220, so the yellow cannot be counted as text.
    seen = Check(CountNear(shot, level, kStaticRed, 60) > 10, "the static's text is in the chosen colour") && seen;
    seen = Check(CountNear(shot, level, QColor(255, 255, 255), 10) == 0,
                 "the static's text lies on its brush, not on a background of its own") &&
           seen;
    // Three pixels are left out on each side, so that the edit's frame counts neither as
    // background nor as writing.
    const RECT inside{name.left + 3, name.top + 3, name.right - 3, name.bottom - 3};
    seen = Check(CountNear(shot, inside, kEditBlue) > (inside.right - inside.left) * (inside.bottom - inside.top) / 2,
                 "the edit shows the chosen background") &&
           seen;
    const int rows = RowsWith(shot, inside, kEditWhite);
    std::printf("the typed name is %d pixels high\n", rows);
    seen = Check(rows >= 18, "the typed name shows in white in the edit's own large font") && seen;
    const RECT note_inside{note.left + 3, note.top + 3, note.right - 3, note.bottom - 3};
    seen = Check(CountNear(shot, note_inside, kEditBlue) == 0, "an edit its parent does not colour keeps its look") &&
           seen;
    (void)client_outer;
    char typed[32] = {};
    GetDlgItemText(shown, kNameEdit, typed, sizeof typed);
    seen = Check(std::string(typed) == "MWM", "the edit holds what was typed") && seen;
    user.Click(user.ControlCentre(shown, IDOK));
    // The wait stands before seen, so the script stays until the dialog has gone even when a probe
    // has failed.
    return user.WaitFor([&] { return !IsWindowVisible(shown); }) && seen;
  });
  const INT_PTR result = dialog.DoModal(nullptr);
  // Finish comes first in the condition, so the script is always waited for, whatever DoModal
  // returned. Only after that are the fields the dialog filled looked at.
  good = script.Finish() && result == IDOK;
  good = Check(dialog.got_font == dialog.font_, "WM_GETFONT answers the font WM_SETFONT gave") && good;
  good = Check(dialog.note_font_size == static_cast<int>(sizeof(LOGFONT)) && dialog.note_font.lfHeight != 0,
               "a control without a font of its own answers a font") &&
         good;
  good = Check(dialog.dialog_asked, "the dialog asked itself WM_CTLCOLORDLG") && good;
  good = Check(!dialog.asked_for.empty(), "the controls asked their parent") && good;
  return good ? 0 : 3;
}

// A dialog with a drop-down list that keeps its notifications.
class ComboDialog : public zun::ui::Dialog {
 public:
  ComboDialog()
      : Dialog([] {
          zun::ui::DialogTemplate dialog;
          dialog.caption = "Choice";
          dialog.width = 200;
          dialog.height = 120;
          dialog.controls = {
              {zun::ui::ControlKind::ComboBox, kChoice, "", 7, 7, 120, 80, CBS_DROPDOWNLIST | WS_TABSTOP},
              {zun::ui::ControlKind::DefPushButton, IDOK, "OK", 143, 99, 50, 14, WS_TABSTOP},
          };
          return dialog;
        }()) {}
  // The notification codes of the combo box in the order they came. The script empties the list
  // before a new round, so each copy it takes holds one round only.
  std::vector<WORD> codes;

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_INITDIALOG) {
      for (const char* item : {"Channel 21", "Channel 34", "Channel 56"}) {
        SendDlgItemMessage(Handle(), kChoice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
      }
      // The selection starts at index 0, so two presses of Down lead to index 2. Setting it by
      // message sends no CBN_SELCHANGE, which keeps the start out of the recorded codes.
      SendDlgItemMessage(Handle(), kChoice, CB_SETCURSEL, 0, 0);
    }
    if (message == WM_COMMAND && LOWORD(wParam) == kChoice) {
      codes.push_back(HIWORD(wParam));
    }
    return Dialog::DialogProc(message, wParam, lParam);
  }
};

// Plays the rounds one after another in one dialog, copying the codes after each. The results live
// outside the script so that they can be checked and printed once the dialog has closed. The exit
// codes are those of Look.
int Combo(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  ComboDialog dialog;
  std::vector<WORD> opened_codes;
  bool open_seen = false;
  bool closed_seen = false;
  std::vector<WORD> escape_codes;
  std::vector<WORD> key_codes;
  LRESULT chosen = CB_ERR;
  UserScript script([&] {
    const HWND shown = user.WaitForWindow("Choice");
    if (shown == nullptr) return false;
    const HWND combo = GetDlgItem(shown, kChoice);
    const RECT box = WindowRect(combo);
    const POINT arrow{box.right - 8, (box.top + box.bottom) / 2};
    // Taken before the first click, to be compared with the picture of the open list.
    const QImage closed = user.Screenshot();
    // Open with a click on the box, close with a click on it again.
    user.Click(arrow);
    open_seen = user.WaitFor([&] { return SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0) != FALSE; }, 3000);
    user.Pause();
    const QImage open = user.Screenshot(folder, "xvfb_combo_open.png");
    // Looks at the 40 pixels right under the box, where the list drops. The state the control
    // reports and the change on the screen must both hold, since either could be right without the
    // other.
    open_seen =
        Check(zun::ui::testing::AreaChanged(closed, open, RECT{box.left, box.bottom, box.right, box.bottom + 40}),
              "the list shows under the box") &&
        open_seen;
    // Copied before the closing click, because the check expects CBN_DROPDOWN alone and the
    // closing adds a code of its own.
    opened_codes = dialog.codes;
    user.Click(arrow);
    closed_seen = user.WaitFor([&] { return SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0) == FALSE; }, 3000);
    user.Pause();
    // Open again and leave with Escape: the list closes, the dialog stays.
    dialog.codes.clear();
    user.Click(arrow);
    user.WaitFor([&] { return SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0) != FALSE; }, 3000);
    user.Pause();
    // In a dialog Escape normally means Cancel. Here the open list has to take the key, or the
    // dialog would close and the next round would have no combo box to click.
    user.Key("Escape");
    user.WaitFor([&] { return SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0) == FALSE; }, 3000);
    user.Pause();
    escape_codes = dialog.codes;
    const bool dialog_stayed = Check(IsWindowVisible(shown) != FALSE, "Escape in the open list leaves the dialog");
    // Open once more and choose the third item with the keys.
    dialog.codes.clear();
    user.Click(arrow);
    user.WaitFor([&] { return SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0) != FALSE; }, 3000);
    user.Pause();
    user.Key("Down");
    user.Key("Down");
    user.Key("Return");
    user.WaitFor([&] { return SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0) == FALSE; }, 3000);
    user.Pause();
    key_codes = dialog.codes;
    // Asked while the dialog is still there. If the script stops early, chosen keeps CB_ERR and
    // the check for index 2 fails.
    chosen = SendMessage(combo, CB_GETCURSEL, 0, 0);
    user.Click(user.ControlCentre(shown, IDOK));
    return user.WaitFor([&] { return !IsWindowVisible(shown); }) && dialog_stayed;
  });
  const INT_PTR result = dialog.DoModal(nullptr);
  bool good = script.Finish() && result == IDOK;
  good = Check(open_seen, "a click opens the list and the box says it is dropped") && good;
  good = Check(opened_codes == std::vector<WORD>{CBN_DROPDOWN}, "the parent heard CBN_DROPDOWN") && good;
  good = Check(closed_seen, "a second click closes the list") && good;
  // The whole sequence is compared, so a CBN_SELCHANGE among the codes would fail here: leaving
  // with Escape must not count as a choice.
  good =
      Check(escape_codes == std::vector<WORD>{CBN_DROPDOWN, CBN_CLOSEUP}, "Escape: CBN_DROPDOWN, then CBN_CLOSEUP") &&
      good;
  // The selection and the closing may come in either order.
  for (const WORD code : key_codes) std::printf("after the keys: notification %u\n", code);
  std::printf("chosen: %ld\n", static_cast<long>(chosen));
  good = Check(std::find(key_codes.begin(), key_codes.end(), CBN_SELCHANGE) != key_codes.end() &&
                   std::find(key_codes.begin(), key_codes.end(), CBN_CLOSEUP) != key_codes.end() && chosen == 2,
               "keys chose the third item, and the list closed") &&
         good;
  return good ? 0 : 3;
}

// All the pages use this same id. That works because each page is a window of its own and the
// control is looked up from the page's handle.
constexpr int kLockCheck = 1100;

// A page with a check box that locks the sheet's third page.
class LockPage : public zun::ui::PropertyPage {
 public:
  LockPage(const char* caption, zun::ui::PropertySheet& sheet)
      : PropertyPage([&] {
          zun::ui::DialogTemplate page;
          page.caption = caption;
          page.width = 210;
          page.height = 90;
          page.controls = {{zun::ui::ControlKind::CheckBox, kLockCheck, "Lock the channel list", 10, 10, 150, 10,
                            BS_AUTOCHECKBOX | WS_TABSTOP}};
          return page;
        }()),
        sheet_(sheet) {}

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && LOWORD(wParam) == kLockCheck && HIWORD(wParam) == BN_CLICKED) {
      // An automatic check box changes its state before it sends BN_CLICKED, so BM_GETCHECK gives
      // the new state. A click that sets the mark calls EnablePage(2, false), the next one
      // EnablePage(2, true). The index is fixed, so a LockPage that is itself the third page locks
      // its own tab.
      sheet_.EnablePage(2, SendDlgItemMessage(Handle(), kLockCheck, BM_GETCHECK, 0, 0) != BST_CHECKED);
      return TRUE;
    }
    return PropertyPage::DialogProc(message, wParam, lParam);
  }

 private:
  // Not owned. Tabs lets the sheet go before the pages, so from then on a page must not touch
  // this, not even in a destructor.
  zun::ui::PropertySheet& sheet_;
};

// The screen point at the middle of a sheet's tab.
POINT TabCentre(HWND sheet, int index) {
  const auto tabs = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETTABCONTROL, 0, 0));
  RECT tab{};
  SendMessage(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&tab));
  POINT centre{(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2};
  // TCM_GETITEMRECT answers in the tab control's own coordinates, while the clicks need screen
  // coordinates.
  ClientToScreen(tabs, &centre);
  return centre;
}

int Tabs(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  // The sheet keeps its pages until it goes, so it is let go before them.
  auto owned_sheet = std::make_unique<zun::ui::PropertySheet>("Setup", PSH_NOAPPLYNOW);
  zun::ui::PropertySheet& sheet = *owned_sheet;
  LockPage general("General", sheet);
  LockPage channels("Channels", sheet);
  LockPage lock("Lock", sheet);
  // The order of these calls gives the pages the indexes 0, 1 and 2 that EnablePage, TabCentre and
  // ActiveIndex work with below.
  sheet.AddPage(general);
  sheet.AddPage(channels);
  sheet.AddPage(lock);
  sheet.EnablePage(2, false);
  std::vector<int> active;
  bool no_apply = false;
  bool buttons_right = false;
  UserScript script([&] {
    const HWND shown = user.WaitForWindow("Setup");
    if (shown == nullptr) return false;
    no_apply = GetDlgItem(shown, zun::ui::ID_APPLY_NOW) == nullptr;
    RECT client{};
    GetClientRect(shown, &client);
    POINT cancel_right{WindowRect(GetDlgItem(shown, IDCANCEL)).right, 0};
    ScreenToClient(shown, &cancel_right);
    // If room were still kept for an Apply button, Cancel would end a button's width further left.
    // Both edges are compared in client coordinates, so the window frame plays no part.
    buttons_right = client.right - cancel_right.x <= 10;
    user.Click(TabCentre(shown, 2));  // disabled: nothing happens
    user.Pause();
    user.Screenshot(folder, "xvfb_sheet_tab_disabled.png");
    active.push_back(sheet.ActiveIndex());
    user.Click(TabCentre(shown, 1));
    // The result of the wait is not used: if the page never changes, the index stored next is the
    // old one and the comparison at the end fails.
    user.WaitFor([&] { return sheet.ActiveIndex() == 1; }, 3000);
    active.push_back(sheet.ActiveIndex());
    // The check box on the second page unlocks the third tab, which then takes the click.
    user.Click(user.ControlCentre(channels.Handle(), kLockCheck));  // checks: stays locked
    // The third page was disabled from the start while this box began unmarked, so the first click
    // only brings the two into line. It takes the second click to unlock the tab.
    user.Pause();
    user.Click(user.ControlCentre(channels.Handle(), kLockCheck));  // unchecks: unlocked
    user.Pause();
    user.Click(TabCentre(shown, 2));
    user.WaitFor([&] { return sheet.ActiveIndex() == 2; }, 3000);
    user.Screenshot(folder, "xvfb_sheet_tab_enabled.png");
    active.push_back(sheet.ActiveIndex());
    // Locked again from the third page: its tab greys while the page stays shown.
    user.Click(user.ControlCentre(lock.Handle(), kLockCheck));
    user.Pause();
    // The first page is shown again before the locked tab is tried. With the third page still
    // active, a click on its tab would leave the index at 2 whether it was taken or not.
    user.Click(TabCentre(shown, 0));
    user.WaitFor([&] { return sheet.ActiveIndex() == 0; }, 3000);
    user.Click(TabCentre(shown, 2));
    user.Pause();
    active.push_back(sheet.ActiveIndex());
    user.Click(user.ControlCentre(shown, IDOK));
    return user.WaitFor([&] { return !IsWindowVisible(shown); });
  });
  const INT_PTR result = sheet.DoModal(nullptr);
  bool good = script.Finish() && result == IDOK;
  good = Check(no_apply && buttons_right, "PSH_NOAPPLYNOW: OK and Cancel alone, at the right") && good;
  // The indexes in turn: 0 after the click on the disabled tab, 1 after the second tab, 2 once the
  // third is unlocked, and 0 again when it is locked and clicked from the first page.
  good = Check(active == std::vector<int>{0, 1, 2, 0},
               "a disabled tab takes no click; enabled by the page's check box it does") &&
         good;
  // The pointer was declared before the pages, so without this line the sheet would be destroyed
  // after them.
  owned_sheet.reset();
  return good ? 0 : 3;
}

constexpr int kPictureList = 1200;
constexpr int kPlainList = 1201;

// Two report lists: the first opens an item with a second click and shows pictures in its
// sub-items, the second does neither.
class ListDialog : public zun::ui::Dialog {
 public:
  ListDialog()
      : Dialog([] {
          zun::ui::DialogTemplate dialog;
          dialog.caption = "Programs";
          dialog.width = 260;
          dialog.height = 150;
          dialog.controls = {
              {zun::ui::ControlKind::ListView, kPictureList, "", 7, 7, 120, 110, LVS_REPORT | LVS_SINGLESEL},
              {zun::ui::ControlKind::ListView, kPlainList, "", 133, 7, 120, 110, LVS_REPORT | LVS_SINGLESEL},
              {zun::ui::ControlKind::DefPushButton, IDOK, "OK", 203, 129, 50, 14, WS_TABSTOP},
          };
          return dialog;
        }()) {}
  ~ListDialog() override { ImageList_Destroy(images_); }
  // The items opened (LVN_ITEMACTIVATE) in the first list, the double clicks in the second.
  std::vector<int> activated;
  std::vector<int> plain_activated;

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_INITDIALOG) Fill();
    if (message == WM_NOTIFY) {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Every notification starts with an NMHDR, but only some codes carry the longer structure,
      // so the code is tested before lParam is read as NMITEMACTIVATE.
      if (header->code == LVN_ITEMACTIVATE) {
        const auto* info = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        (header->idFrom == kPictureList ? activated : plain_activated).push_back(info->iItem);
      }
    }
    return Dialog::DialogProc(message, wParam, lParam);
  }

 private:
  void Fill() {
    images_ = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP picture = CreateCompatibleBitmap(memory, 16, 16);
    HGDIOBJ was = SelectObject(memory, picture);
    HBRUSH red = CreateSolidBrush(RGB(230, 0, 0));
    const RECT all{0, 0, 16, 16};
    FillRect(memory, &all, red);
    // The bitmap is taken out of the device context before it goes to the image list and is
    // deleted, as a selected bitmap can be neither read elsewhere nor deleted. The image list
    // keeps a copy.
    SelectObject(memory, was);
    ImageList_Add(images_, picture, nullptr);
    DeleteObject(red);
    DeleteObject(picture);
    DeleteDC(memory);
    for (const int id : {kPictureList, kPlainList}) {
      const HWND list = GetDlgItem(Handle(), id);
      // Both lists get the same image list and the same items, so what differs on the screen comes
      // from these styles alone. The mask of 0 in the message below sets all extended styles at
      // once.
      const DWORD pictures = id == kPictureList ? LVS_EX_SUBITEMIMAGES | LVS_EX_TWOCLICKACTIVATE : 0;
      SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | pictures);
      SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_));
      for (int column = 0; column < 2; ++column) {
        char title[] = "Column";
        // RowPoint counts on this width of 80 to find a column, so the two must change together.
        LVCOLUMN info{LVCF_TEXT | LVCF_WIDTH, 0, 80, title, 0, column};
        SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
      }
      for (int row = 0; row < 3; ++row) {
        // A string that can be written to, since LVITEM takes a plain char pointer. It has to live
        // until LVM_INSERTITEM has returned.
        std::string name = "Program " + std::to_string(row + 1);
        LVITEM item{LVIF_TEXT, row, 0, 0, 0, name.data(), 0, 0, 0};
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
        // The second column holds a picture and no text.
        LVITEM picture_item{LVIF_IMAGE, row, 1, 0, 0, nullptr, 0, 0, 0};
        // LVM_INSERTITEM makes a row with its first column only, so the sub-item is filled in
        // afterwards. Its image index is 0, the red square.
        SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&picture_item));
      }
    }
  }
  HIMAGELIST images_ = nullptr;
};

// The screen point at a list view's row, in its column.
POINT RowPoint(HWND list, int row, int column) {
  // LVM_GETITEMRECT reads left as the part of the item that is wanted, and 0 asks for the whole
  // row, so the rectangle must be zeroed before the call.
  RECT rect{};
  SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  // Column 0 gives a point 30 pixels into the row and column 1 one at 80 + 30 = 110, each inside
  // its own column.
  POINT point{rect.left + 80 * column + 30, (rect.top + rect.bottom) / 2};
  ClientToScreen(list, &point);
  return point;
}

int Lists(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  ListDialog dialog;
  std::vector<std::vector<int>> after;
  int red_in_pictures = 0;
  int red_in_plain = 0;
  UserScript script([&] {
    const HWND shown = user.WaitForWindow("Programs");
    if (shown == nullptr) return false;
    const HWND pictures = GetDlgItem(shown, kPictureList);
    const HWND plain = GetDlgItem(shown, kPlainList);
    user.Pause();
    const QImage shot = user.Screenshot(folder, "xvfb_list_view_subitem_pictures.png");
    for (int row = 0; row < 3; ++row) {
      const POINT in_pictures = RowPoint(pictures, row, 1);
      const POINT in_plain = RowPoint(plain, row, 1);
      // Adds 1 for each row that shows the picture. The probe runs from 80 to 150 pixels into the
      // row, so the first column is left out. It is 12 pixels high, so a 16 pixel wide square can
      // give up to 192 red ones, and 30 leaves room for clipping.
      red_in_pictures +=
          CountNear(shot, RECT{in_pictures.x - 30, in_pictures.y - 6, in_pictures.x + 40, in_pictures.y + 6},
                    QColor(230, 0, 0)) > 30;
      red_in_plain += CountNear(shot, RECT{in_plain.x - 30, in_plain.y - 6, in_plain.x + 40, in_plain.y + 6},
                                QColor(230, 0, 0)) > 0;
    }
    // A first click selects; a second one on the selected item opens it; a click on
    // another item selects that one only.
    user.Click(RowPoint(pictures, 1, 0));
    // Long enough that the next click on the same item is a click of its own and not the second
    // half of a double click.
    user.Pause(900);
    after.push_back(dialog.activated);
    user.Click(RowPoint(pictures, 1, 0));
    user.WaitFor([&] { return !dialog.activated.empty(); }, 3000);
    // Waits on after the item has opened, so that a second activation from the same click would
    // also be caught, as {1, 1} in place of {1}.
    user.Pause(900);
    after.push_back(dialog.activated);
    user.Click(RowPoint(pictures, 2, 0));
    user.Pause(900);
    after.push_back(dialog.activated);
    // The plain list opens an item with a double click only.
    user.Click(RowPoint(plain, 0, 0));
    user.Pause(900);
    user.Click(RowPoint(plain, 0, 0));
    user.Pause(900);
    const bool plain_clicks = Check(dialog.plain_activated.empty(), "two slow clicks open no item of the plain list");
    // Uses another row than the slow clicks did, so the recorded index 2 can only come from the
    // double click.
    user.DoubleClick(RowPoint(plain, 2, 0));
    user.WaitFor([&] { return !dialog.plain_activated.empty(); }, 3000);
    user.Click(user.ControlCentre(shown, IDOK));
    return user.WaitFor([&] { return !IsWindowVisible(shown); }) && plain_clicks;
  });
  const INT_PTR result = dialog.DoModal(nullptr);
  bool good = script.Finish() && result == IDOK;
  good = Check(red_in_pictures == 3, "LVS_EX_SUBITEMIMAGES: each sub-item shows its picture") && good;
  good = Check(red_in_plain == 0, "without it sub-items show none") && good;
  good = Check(after == std::vector<std::vector<int>>{{}, {1}, {1}},
               "LVS_EX_TWOCLICKACTIVATE: the second click on a selected item opens it, a first click does not") &&
         good;
  good = Check(dialog.plain_activated == std::vector<int>{2}, "a double click opens an item of the plain list") && good;
  return good ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // Output is not buffered, so the results printed so far are kept even if the program crashes or
  // is stopped. This has to come before anything is printed.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // The application object must exist before any window, and the pump is made after it and goes
  // before it. Qt may take its own options out of argv, and the folder and the scene are read
  // after that.
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  const std::string scene = argv[2];
  if (scene == "look") return Look(argv[1]);
  if (scene == "combo") return Combo(argv[1]);
  if (scene == "tabs") return Tabs(argv[1]);
  if (scene == "list") return Lists(argv[1]);
  // An unknown scene gives the same 2 as a wrong number of arguments, apart from the 3 of a failed
  // check.
  return 2;
}
