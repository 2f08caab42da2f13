// Dialogs from templates, driven by id without a display: each control kind set and read,
// the notifications that injected Qt input sends, enabling and visibility; modal dialogs
// ended from outside; property sheets with a page that vetoes; and the video decoder's
// page against a fake decoder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ui/dialog.h"
#include "ui/property_sheet.h"
#include "ui/testing/qt_app.h"
#include "video_decoder_page.h"

namespace {

using zun::ui::ControlKind;
using zun::ui::Dialog;
using zun::ui::DialogTemplate;

// One message from a control, reduced to the same three fields whatever its kind. The message is
// kept because codes overlap between kinds: BN_CLICKED and SB_LINEUP are both 0, so a test that
// wants WM_COMMAND alone has to filter on it.
struct Notification {
  UINT message;
  int id;
  UINT code;
};

// A dialog that records the notifications of its controls.
class RecordingDialog : public Dialog {
 public:
  using Dialog::Dialog;
  // The window is destroyed here rather than in the base destructor, because at this point the
  // members still exist and virtual calls still reach this class's DialogProc. Once the body has
  // ended, a late message could no longer be recorded.
  ~RecordingDialog() override { Destroy(); }
  std::vector<Notification> seen;
  // Optional answer to WM_NOTIFY. When set, its result is returned in place of the base class's,
  // so a test can refuse a change by returning TRUE, for example to UDN_DELTAPOS or
  // TCN_SELCHANGING.
  std::function<INT_PTR(const NMHDR&)> on_notify;
  bool initialised = false;

  // Looks through everything recorded since `seen` was last cleared, without regard to order or
  // number. It compares id and code but not the message, so a test that checks a second action by
  // the same control has to clear `seen` first.
  bool Saw(int id, UINT code) const {
    return std::any_of(seen.begin(), seen.end(), [&](const Notification& n) { return n.id == id && n.code == code; });
  }

 protected:
  // Each message is recorded before it is handed on, so the record exists even when the handling
  // refuses the change or ends the dialog.
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_INITDIALOG) initialised = true;
    if (message == WM_COMMAND) seen.push_back({message, LOWORD(wParam), HIWORD(wParam)});
    // Scroll messages carry the control's window in lParam, not its id, so the id is looked up
    // from the handle. The low word is the scroll code; the high word, which holds the thumb
    // position, is not recorded.
    if (message == WM_HSCROLL || message == WM_VSCROLL) {
      seen.push_back({message, GetDlgCtrlID(reinterpret_cast<HWND>(lParam)), LOWORD(wParam)});
    }
    if (message == WM_NOTIFY) {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // The id and code come from the NMHDR that lParam points to. The pointer is only good during
      // the call, so the values are copied out instead of keeping the header.
      seen.push_back({message, static_cast<int>(header->idFrom), header->code});
      // An empty std::function throws when called, hence the test. The notification is already in
      // `seen`, so a refused one is still found by Saw.
      if (on_notify) return on_notify(*header);
    }
    return Dialog::DialogProc(message, wParam, lParam);
  }
};

// Built anew on each call and returned by value, so every test starts with fresh controls and may
// fill them without affecting another test.
DialogTemplate AllKinds() {
  DialogTemplate dialog;
  dialog.id = 200;
  dialog.caption = "Kinds";
  dialog.width = 300;
  dialog.height = 240;
  // The order matters. WS_GROUP on 12 opens a radio group that runs to 14, and WS_GROUP on 15
  // opens the next one. The edit 41 stands directly before the spin 42 because UDS_AUTOBUDDY takes
  // the preceding control as buddy. A control inserted between them would change these relations.
  dialog.controls = {
      {ControlKind::PushButton, 10, "Push", 5, 5, 50, 14, WS_TABSTOP},
      {ControlKind::CheckBox, 11, "Check", 60, 5, 50, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
      {ControlKind::RadioButton, 12, "One", 5, 25, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP},
      {ControlKind::RadioButton, 13, "Two", 50, 25, 40, 10, BS_AUTORADIOBUTTON},
      {ControlKind::RadioButton, 14, "Three", 95, 25, 40, 10, BS_AUTORADIOBUTTON},
      {ControlKind::RadioButton, 15, "Other", 140, 25, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP},
      {ControlKind::Edit, 20, "", 5, 40, 80, 14, WS_TABSTOP},
      {ControlKind::Static, 21, "Label", 90, 42, 60, 8, SS_NOTIFY},
      {ControlKind::ListBox, 30, "", 5, 60, 80, 50, LBS_NOTIFY},
      {ControlKind::ComboBox, 31, "", 90, 60, 80, 60, CBS_DROPDOWNLIST},
      {ControlKind::Slider, 40, "", 5, 115, 100, 15},
      {ControlKind::Edit, 41, "0", 110, 115, 30, 14},
      {ControlKind::Spin, 42, "", 140, 115, 10, 14, UDS_AUTOBUDDY | UDS_SETBUDDYINT},
      {ControlKind::Progress, 43, "", 160, 115, 80, 10},
      {ControlKind::ListView, 50, "", 5, 135, 200, 60, LVS_REPORT | LVS_SINGLESEL},
      {ControlKind::Tab, 60, "", 5, 200, 150, 14},
      {ControlKind::GroupBox, 70, "Group", 180, 5, 100, 100},
  };
  return dialog;
}

class Dialogs : public zun::ui::testing::QtApp {
 protected:
  // Presses and releases a mouse button through sendEvent, which delivers at once, so the
  // notifications have been recorded when this returns. A negative x in `at` stands for the middle
  // of the widget.
  void Click(HWND control, QPoint at = QPoint(-1, -1), bool twice = false, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* widget = zun::ui::WidgetOf(control);
    // A failed ASSERT in a helper leaves only the helper; the calling test runs on to its own
    // checks.
    ASSERT_NE(widget, nullptr);
    // Lists and trees receive their mouse events on the viewport, not on the outer widget. From
    // here on `at` is in viewport coordinates, which is also what visualItemRect returns.
    if (auto* view = qobject_cast<QAbstractScrollArea*>(widget)) widget = view->viewport();
    if (at.x() < 0) at = widget->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), button, button, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
    // A real double click reaches Qt as press, release, double click, release. The first pair has
    // been sent above, so a double click here also causes whatever a single click causes.
    if (twice) {
      QMouseEvent dbl(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
      QApplication::sendEvent(widget, &dbl);
      QApplication::sendEvent(widget, &release);
    }
  }
  // Sends a key press without a release. A line edit inserts the event's text rather than the key,
  // so letters need `text`, while keys such as the arrows leave it empty.
  void Key(HWND control, int key, const QString& text = QString()) {
    QWidget* widget = zun::ui::WidgetOf(control);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    // Delivered straight to the widget, so the window need not be active. Qt passes a key that the
    // widget does not accept on to its parents.
    QApplication::sendEvent(widget, &press);
  }
};

TEST_F(Dialogs, ButtonsChecksAndRadioGroupsByIdAndByClick) {
  RecordingDialog dialog(AllKinds());
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  EXPECT_TRUE(dialog.initialised);
  const HWND page = dialog.Handle();

  Click(GetDlgItem(page, 10));
  EXPECT_TRUE(dialog.Saw(10, BN_CLICKED));

  // Set by id: no notification. Clicked: toggled and notified.
  EXPECT_TRUE(CheckDlgButton(page, 11, BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(page, 11), BST_CHECKED);
  EXPECT_FALSE(dialog.Saw(11, BN_CLICKED));
  Click(GetDlgItem(page, 11));
  EXPECT_TRUE(dialog.Saw(11, BN_CLICKED));
  EXPECT_EQ(IsDlgButtonChecked(page, 11), BST_UNCHECKED);

  // Gives the group a known start: 12 checked, 13 and 14 clear. The click on 13 then has to clear
  // 12 as well as set 13.
  ASSERT_TRUE(CheckRadioButton(page, 12, 14, 12));
  Click(GetDlgItem(page, 13));
  EXPECT_TRUE(dialog.Saw(13, BN_CLICKED));
  EXPECT_EQ(IsDlgButtonChecked(page, 12), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(page, 13), BST_CHECKED);
  // Another group keeps its own choice.
  CheckDlgButton(page, 15, BST_CHECKED);
  Click(GetDlgItem(page, 14));
  EXPECT_EQ(IsDlgButtonChecked(page, 13), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(page, 15), BST_CHECKED);

  // Enabling and visibility by id.
  EnableWindow(GetDlgItem(page, 10), FALSE);
  EXPECT_FALSE(zun::ui::WidgetOf(GetDlgItem(page, 10))->isEnabled());
  ShowWindow(GetDlgItem(page, 11), SW_HIDE);
  // isHidden asks about the control itself. isVisible would also be false when only a parent is
  // hidden, so it could not show that SW_HIDE reached this control.
  EXPECT_TRUE(zun::ui::WidgetOf(GetDlgItem(page, 11))->isHidden());
  EXPECT_EQ(GetDlgItem(page, 999), nullptr);
}

TEST_F(Dialogs, EditsAndStaticsTextNumbersLimitsAndFocus) {
  RecordingDialog dialog(AllKinds());
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  const HWND page = dialog.Handle();
  ASSERT_TRUE(SetDlgItemText(page, 20, "Hällo"));
  EXPECT_TRUE(dialog.Saw(20, EN_CHANGE));
  char text[32] = {};
  // Lengths count bytes without the terminator: ä takes two bytes in UTF-8, so five characters
  // give 6. With the buffer of 3 below there is room for two bytes and the terminator; H fits, but
  // ä would need bytes two and three, so only H is returned, with length 1.
  EXPECT_EQ(GetDlgItemText(page, 20, text, sizeof text), 6u);
  EXPECT_STREQ(text, "Hällo");
  // A short buffer never cuts a character in two.
  EXPECT_EQ(GetDlgItemText(page, 20, text, 3), 1u);

  // A failed conversion gives 0, the same value as the text "0", so only `translated` tells the
  // two apart. Negative results come back as their UINT bit pattern, hence the cast of -7.
  struct Case {
    const char* text;
    BOOL is_signed;
    UINT value;
    BOOL translated;
  };
  for (const Case& c : {Case{"42", FALSE, 42, TRUE}, Case{"-7", TRUE, static_cast<UINT>(-7), TRUE},
                        Case{" 12 ", FALSE, 12, TRUE}, Case{"12a", FALSE, 0, FALSE}, Case{"", FALSE, 0, FALSE}}) {
    SetDlgItemText(page, 20, c.text);
    // Neither TRUE nor FALSE, so a call that leaves the flag untouched fails the check below.
    BOOL translated = -1;
    EXPECT_EQ(GetDlgItemInt(page, 20, &translated, c.is_signed), c.value) << c.text;
    EXPECT_EQ(translated, c.translated) << c.text;
  }
  // The value travels as a UINT; the TRUE argument has it read as signed. Without it the same bits
  // would stand for a large positive number.
  SetDlgItemInt(page, 20, static_cast<UINT>(-5), TRUE);
  GetDlgItemText(page, 20, text, sizeof text);
  EXPECT_STREQ(text, "-5");

  // Typing is limited; the focus leaving sends EN_KILLFOCUS.
  HWND edit = GetDlgItem(page, 20);
  // Emptied first because the edit still holds "-5", which would take up part of the limit of
  // three characters.
  SetWindowText(edit, "");
  SendMessage(edit, EM_LIMITTEXT, 3, 0);
  // Qt numbers its letter keys in order, so the offset from 'a' gives the key: "d" is Key_A + 3.
  // The fourth letter goes beyond the limit and has to be dropped.
  for (const char* letter : {"a", "b", "c", "d"}) Key(edit, Qt::Key_A + (letter[0] - 'a'), letter);
  GetWindowText(edit, text, sizeof text);
  EXPECT_STREQ(text, "abc");
  SendMessage(edit, EM_SETSEL, 1, 2);
  DWORD start = 0, end = 0;
  // EM_GETSEL writes both ends through the pointers. The end is exclusive: 1 to 2 selects only the
  // "b" of "abc".
  SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(end, 2u);
  QFocusEvent in(QEvent::FocusIn);
  QFocusEvent out(QEvent::FocusOut);
  // The focus events are sent by hand, so the check does not depend on the window being active, as
  // a real change of focus would.
  QApplication::sendEvent(zun::ui::WidgetOf(edit), &in);
  QApplication::sendEvent(zun::ui::WidgetOf(edit), &out);
  EXPECT_TRUE(dialog.Saw(20, EN_SETFOCUS));
  EXPECT_TRUE(dialog.Saw(20, EN_KILLFOCUS));

  SetDlgItemText(page, 21, "Status");
  GetDlgItemText(page, 21, text, sizeof text);
  EXPECT_STREQ(text, "Status");
  Click(GetDlgItem(page, 21));
  EXPECT_TRUE(dialog.Saw(21, STN_CLICKED));
}

TEST_F(Dialogs, ListAndComboBoxesByIndexAndByUserSelection) {
  RecordingDialog dialog(AllKinds());
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  const HWND page = dialog.Handle();
  for (const char* entry : {"zero", "one", "two"}) {
    SendDlgItemMessage(page, 30, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    SendDlgItemMessage(page, 31, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  }
  EXPECT_EQ(SendDlgItemMessage(page, 30, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendDlgItemMessage(page, 30, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendDlgItemMessage(page, 30, LB_SETCURSEL, 2, 0), 2);
  EXPECT_FALSE(dialog.Saw(30, LBN_SELCHANGE));
  char text[16] = {};
  // LB_GETTEXT is given no buffer size, so the buffer must be large enough for the entry and its
  // terminator. It answers the length, 3 for "one".
  EXPECT_EQ(SendDlgItemMessage(page, 30, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text)), 3);
  EXPECT_STREQ(text, "one");
  SendDlgItemMessage(page, 30, LB_SETITEMDATA, 1, 77);
  EXPECT_EQ(SendDlgItemMessage(page, 30, LB_GETITEMDATA, 1, 0), 77);
  // A start index of -1 searches from the first entry. The whole text has to match but case does
  // not, so "TWO" finds "two" at index 2.
  EXPECT_EQ(SendDlgItemMessage(page, 30, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("TWO")),
            2);

  // The user picks the first row, then double-clicks it.
  HWND list = GetDlgItem(page, 30);
  auto* widget = qobject_cast<QListWidget*>(zun::ui::WidgetOf(list));
  const QPoint row0 = widget->visualItemRect(widget->item(0)).center();
  // Index 2 was selected by message above, so picking row 0 is a real change of selection, and the
  // message itself must not have notified.
  Click(list, row0);
  EXPECT_TRUE(dialog.Saw(30, LBN_SELCHANGE));
  EXPECT_EQ(SendDlgItemMessage(page, 30, LB_GETCURSEL, 0, 0), 0);
  Click(list, row0, true);
  EXPECT_TRUE(dialog.Saw(30, LBN_DBLCLK));

  // A drop-down list: nothing selected at first, the user's choice notifies.
  EXPECT_EQ(SendDlgItemMessage(page, 31, CB_GETCURSEL, 0, 0), CB_ERR);
  SendDlgItemMessage(page, 31, CB_SETCURSEL, 0, 0);
  EXPECT_FALSE(dialog.Saw(31, CBN_SELCHANGE));
  // Index 0 was set by message, so one step down has to arrive at 1, "one".
  Key(GetDlgItem(page, 31), Qt::Key_Down);
  EXPECT_TRUE(dialog.Saw(31, CBN_SELCHANGE));
  EXPECT_EQ(SendDlgItemMessage(page, 31, CB_GETCURSEL, 0, 0), 1);
  GetDlgItemText(page, 31, text, sizeof text);
  EXPECT_STREQ(text, "one");
  // Unlike the exact search used on the list box, CB_SELECTSTRING matches the beginning of an
  // entry: "tw" is enough to select "two" at index 2.
  EXPECT_EQ(SendDlgItemMessage(page, 31, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("tw")), 2);
  SendDlgItemMessage(page, 31, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendDlgItemMessage(page, 31, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(Dialogs, SlidersSpinsAndProgressBars) {
  RecordingDialog dialog(AllKinds());
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  const HWND page = dialog.Handle();
  // A trackbar packs its range with the minimum in the low word and the maximum in the high word,
  // the reverse of a spin button's UDM_SETRANGE.
  SendDlgItemMessage(page, 40, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
  SendDlgItemMessage(page, 40, TBM_SETPOS, TRUE, 4);
  EXPECT_EQ(SendDlgItemMessage(page, 40, TBM_GETPOS, 0, 0), 4);
  // One key press moves the slider from 4 to 5 and has to report both the step and the end of the
  // movement.
  Key(GetDlgItem(page, 40), Qt::Key_Right);
  EXPECT_EQ(SendDlgItemMessage(page, 40, TBM_GETPOS, 0, 0), 5);
  EXPECT_TRUE(dialog.Saw(40, TB_LINEDOWN));
  EXPECT_TRUE(dialog.Saw(40, TB_ENDTRACK));

  // The spin button's buddy is the edit made before it.
  HWND spin = GetDlgItem(page, 42);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(spin, UDM_GETBUDDY, 0, 0)), GetDlgItem(page, 41));
  SendMessage(spin, UDM_SETRANGE32, 0, 3);
  SendMessage(spin, UDM_SETPOS32, 0, 2);
  // The arrows are reached as the spin widget's child buttons, first up, then down. The size is
  // asserted before they are indexed, so a change in the widget's make-up stops the test here.
  const auto arrows = zun::ui::WidgetOf(spin)->findChildren<QAbstractButton*>();
  ASSERT_EQ(arrows.size(), 2);
  arrows[0]->click();  // up
  EXPECT_TRUE(dialog.Saw(42, UDN_DELTAPOS));
  // The step from 2 reaches the upper limit, 3. UDS_SETBUDDYINT then makes the spin write the new
  // position into its buddy, which is why edit 41 reads "3".
  EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), 3);
  char text[8] = {};
  GetDlgItemText(page, 41, text, sizeof text);
  EXPECT_STREQ(text, "3");
  // At the top of the range it stays; a refused step changes nothing.
  arrows[0]->click();
  EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), 3);
  // TRUE in answer to UDN_DELTAPOS refuses the step. The down arrow would otherwise give 2, so
  // staying at 3 can only come from the refusal and not from the range.
  dialog.on_notify = [](const NMHDR& header) -> INT_PTR { return header.code == UDN_DELTAPOS ? TRUE : FALSE; };
  arrows[1]->click();
  EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), 3);

  SendDlgItemMessage(page, 43, PBM_SETRANGE32, 0, 200);
  SendDlgItemMessage(page, 43, PBM_SETPOS, 150, 0);
  EXPECT_EQ(SendDlgItemMessage(page, 43, PBM_GETPOS, 0, 0), 150);
  // A position beyond the range is held at its end: 500 becomes 200.
  SendDlgItemMessage(page, 43, PBM_SETPOS, 500, 0);
  EXPECT_EQ(SendDlgItemMessage(page, 43, PBM_GETPOS, 0, 0), 200);
}

TEST_F(Dialogs, SpinRangesTakeTheUpperLimitInTheLowWord) {
  struct Case {
    const char* name;
    LPARAM range;  // as the program packs it: MAKELPARAM(upper, lower)
    int start;
    int up_gives;
    int down_gives;
  };
  // Up steps toward the upper limit, whatever the order of the two numbers. With upper 0 and lower
  // 100, up from 50 therefore gives 49 and down gives 51.
  const Case cases[] = {
      {"1..60, up from 1", MAKELPARAM(60, 1), 1, 2, 1},
      {"1..60, up at 60 stays", MAKELPARAM(60, 1), 60, 60, 59},
      {"0..5000 minutes", MAKELPARAM(5000, 0), 4999, 5000, 4998},
      {"inverted 100..0: up goes down", MAKELPARAM(0, 100), 50, 49, 51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDialog dialog(AllKinds());
    ASSERT_TRUE(dialog.CreateModeless(nullptr));
    HWND spin = GetDlgItem(dialog.Handle(), 42);
    SendMessage(spin, UDM_SETRANGE, 0, c.range);
    // Both sides are cut to 32 bits because the range is packed into two 16-bit words; any wider
    // bits of LPARAM or LRESULT are left out of the comparison.
    EXPECT_EQ(static_cast<DWORD>(SendMessage(spin, UDM_GETRANGE, 0, 0)), static_cast<DWORD>(c.range));
    const auto arrows = zun::ui::WidgetOf(spin)->findChildren<QAbstractButton*>();
    ASSERT_EQ(arrows.size(), 2);
    // The start is set again before each arrow, so the two results are independent: from 60, up
    // stays at 60 and down gives 59, not a step from wherever up ended.
    SendMessage(spin, UDM_SETPOS, 0, MAKELPARAM(c.start, 0));
    arrows[0]->click();
    // Only the low word is the position; UDM_GETPOS uses the high word to report an error.
    EXPECT_EQ(LOWORD(SendMessage(spin, UDM_GETPOS, 0, 0)), c.up_gives);
    SendMessage(spin, UDM_SETPOS, 0, MAKELPARAM(c.start, 0));
    arrows[1]->click();
    EXPECT_EQ(LOWORD(SendMessage(spin, UDM_GETPOS, 0, 0)), c.down_gives);
    // The buddy shows the position.
    EXPECT_EQ(GetDlgItemInt(dialog.Handle(), 41, nullptr, TRUE), static_cast<UINT>(c.down_gives));
  }
}

// A dialog whose scroll bar moves by 39 per line and 390 per page, as the program decides.
class ScrollingDialog : public RecordingDialog {
 public:
  using RecordingDialog::RecordingDialog;

 protected:
  // The scroll bar only reports which part was used. This handler reads the position, works out
  // the new one and sets it, before the base class records the message.
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_HSCROLL) {
      HWND bar = reinterpret_cast<HWND>(lParam);
      int position = static_cast<int>(SendMessage(bar, SBM_GETPOS, 0, 0));
      switch (LOWORD(wParam)) {
        case SB_LINEDOWN:
          position += 39;
          break;
        case SB_LINEUP:
          position -= 39;
          break;
        case SB_PAGEDOWN:
          position += 390;
          break;
        case SB_PAGEUP:
          position -= 390;
          break;
        case SB_THUMBPOSITION:
          // The thumb position arrives in the 16-bit high word and is read as signed. The range
          // ends at 10000, well below 32767, so it fits.
          position = static_cast<SHORT>(HIWORD(wParam));
          break;
        // Other codes, such as SB_ENDSCROLL, keep the position read above, and it is set again
        // unchanged.
        default:
          break;
      }
      // Keeps the result within the range that the test gives the bar, so the two must change
      // together. A page down from 9800 would give 10190 and is set as 10000; a line up from 20
      // would give -19 and is set as 0.
      SendMessage(bar, SBM_SETPOS, static_cast<WPARAM>(std::clamp(position, 0, 10000)), TRUE);
    }
    return RecordingDialog::DialogProc(message, wParam, lParam);
  }
};

TEST_F(Dialogs, AScrollBarReportsItsPartsAndTheProgramMovesIt) {
  DialogTemplate tmpl;
  tmpl.caption = "Scroll";
  tmpl.width = 160;
  tmpl.height = 40;
  tmpl.controls = {{ControlKind::ScrollBar, 163, "", 5, 5, 140, 10, SBS_HORZ}};
  ScrollingDialog dialog(tmpl);
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  HWND bar = GetDlgItem(dialog.Handle(), 163);
  // SBM_SETRANGE takes the two limits as separate parameters, not packed into one.
  SendMessage(bar, SBM_SETRANGE, 0, 10000);
  int low = -1;
  int high = -1;
  SendMessage(bar, SBM_GETRANGE, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 10000);
  // SBM_SETPOS answers the position before the change, here the initial 0.
  EXPECT_EQ(SendMessage(bar, SBM_SETPOS, 5000, TRUE), 0);
  auto* widget = qobject_cast<QAbstractSlider*>(zun::ui::WidgetOf(bar));
  ASSERT_NE(widget, nullptr);
  struct Step {
    QAbstractSlider::SliderAction action;
    WORD code;
    int position;
  };
  // The expected positions follow each other from 5000: plus 39, minus 39, plus 390, minus 390.
  // They come from the dialog's own step sizes, so they also show that the bar does not add a step
  // of its own.
  for (const Step& step : {Step{QAbstractSlider::SliderSingleStepAdd, SB_LINEDOWN, 5039},
                           Step{QAbstractSlider::SliderSingleStepSub, SB_LINEUP, 5000},
                           Step{QAbstractSlider::SliderPageStepAdd, SB_PAGEDOWN, 5390},
                           Step{QAbstractSlider::SliderPageStepSub, SB_PAGEUP, 5000}}) {
    dialog.seen.clear();
    widget->triggerAction(step.action);
    EXPECT_TRUE(dialog.Saw(163, step.code)) << step.code;
    EXPECT_TRUE(dialog.Saw(163, SB_ENDSCROLL));
    EXPECT_EQ(SendMessage(bar, SBM_GETPOS, 0, 0), step.position) << step.code;
  }
  // Dragging the thumb reports its track, then its final place.
  dialog.seen.clear();
  // Holding the slider down while its position changes makes Qt treat it as a drag; letting go
  // ends the drag. The final place must be 7000, which the dialog takes from SB_THUMBPOSITION.
  widget->setSliderDown(true);
  widget->setSliderPosition(7000);
  widget->setSliderDown(false);
  EXPECT_TRUE(dialog.Saw(163, SB_THUMBTRACK));
  EXPECT_TRUE(dialog.Saw(163, SB_THUMBPOSITION));
  EXPECT_EQ(SendMessage(bar, SBM_GETPOS, 0, 0), 7000);
}

TEST_F(Dialogs, TreeViewsInsertWalkSelectAndDelete) {
  DialogTemplate tmpl;
  tmpl.caption = "Tree";
  tmpl.width = 160;
  tmpl.height = 120;
  tmpl.controls = {{ControlKind::TreeView, 1001, "", 5, 5, 140, 100, WS_TABSTOP}};
  RecordingDialog dialog(tmpl);
  // None of the inserted items has -1 as its data, so this value shows that no selection has been
  // notified yet.
  LPARAM selected_param = -1;
  dialog.on_notify = [&](const NMHDR& header) -> INT_PTR {
    // NMHDR is the first member of NMTREEVIEW, so the header can be read as the larger structure,
    // but only for codes that send one; the code is therefore checked first.
    if (header.code == TVN_SELCHANGED) selected_param = reinterpret_cast<const NMTREEVIEW&>(header).itemNew.lParam;
    return FALSE;
  };
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  HWND tree = GetDlgItem(dialog.Handle(), 1001);
  auto insert = [&](HTREEITEM parent, const char* text, LPARAM param) {
    TVINSERTSTRUCT insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = const_cast<LPSTR>(text);
    insert.item.lParam = param;
    return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert)));
  };
  HTREEITEM first = insert(TVI_ROOT, "Network A", 1);
  HTREEITEM second = insert(TVI_ROOT, "Network B", 2);
  HTREEITEM service = insert(first, "Service 1", 11);
  insert(first, "Service 2", 12);
  // The count covers the whole tree: two networks and the two services below the first.
  EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)), first);
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(first))),
            second);
  EXPECT_EQ(
      reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(first))),
      service);
  EXPECT_EQ(
      reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(service))),
      first);
  char text[32] = {};
  TVITEM item{};
  item.mask = TVIF_TEXT | TVIF_PARAM;
  item.hItem = service;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  ASSERT_TRUE(SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_STREQ(text, "Service 1");
  EXPECT_EQ(item.lParam, 11);
  // The structure is used again with only the handle changed. cChildren comes back as the number
  // of children, 2, even though the mask asks only for text and data.
  item.hItem = first;
  SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(item.cChildren, 2);

  // The program's selection is quiet; the user's click tells the dialog with the item's data.
  SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(second));
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), second);
  EXPECT_EQ(selected_param, -1);
  auto* view = qobject_cast<QTreeWidget*>(zun::ui::WidgetOf(tree));
  ASSERT_NE(view, nullptr);
  // In this tree an HTREEITEM is the QTreeWidgetItem pointer itself, so the handle can be cast to
  // find the item's place. The second item is selected at this point, so the click is a change,
  // and the first item's data, 1, must arrive.
  Click(tree, view->visualItemRect(reinterpret_cast<QTreeWidgetItem*>(first)).center());
  EXPECT_EQ(selected_param, 1);

  // A double click and the keys reach the dialog as the tree's notifications.
  std::vector<UINT> codes;
  std::vector<WORD> keys;
  // Replaces the earlier handler, so `selected_param` no longer changes from here on.
  dialog.on_notify = [&](const NMHDR& header) -> INT_PTR {
    if (header.idFrom == 1001 && header.hwndFrom == tree) codes.push_back(header.code);
    if (header.code == TVN_KEYDOWN) keys.push_back(reinterpret_cast<const NMTVKEYDOWN&>(header).wVKey);
    return FALSE;
  };
  Click(tree, view->visualItemRect(reinterpret_cast<QTreeWidgetItem*>(second)).center(), true);
  // The double click also brings a press and a release on either side of it. NM_DBLCLK must come
  // exactly once and last, so the final release may not add a notification after it.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), NM_DBLCLK), 1);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), NM_DBLCLK);
  view->setFocus();
  // (Enter would go on to the dialog and end it.)
  for (const int key : {Qt::Key_Delete, Qt::Key_F2, Qt::Key_Right}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
  }
  // Function key codes are consecutive, so VK_F1 + 1 is F2. Comparing the whole vector checks the
  // order too, and that no key is reported twice.
  EXPECT_EQ(keys, (std::vector<WORD>{VK_DELETE, VK_F1 + 1, VK_RIGHT}));

  // Deleting an item takes its children along: of the four items the first network and its two
  // services go, leaving one. TVI_ROOT then clears the rest.
  SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(first));
  EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 1);
  SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 0);
}

TEST_F(Dialogs, ListViewsInReportModeAndTabStrips) {
  RecordingDialog dialog(AllKinds());
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  const HWND page = dialog.Handle();
  HWND view = GetDlgItem(page, 50);
  ShowWindow(page, SW_SHOW);
  std::string names[] = {"Channel", "Start"};
  for (int c = 0; c < 2; ++c) {
    LVCOLUMN column{LVCF_TEXT | LVCF_WIDTH, 0, 80, names[c].data(), 0, c};
    EXPECT_EQ(SendMessage(view, LVM_INSERTCOLUMN, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column)), c);
  }
  for (int row = 0; row < 3; ++row) {
    std::string name = "Programme " + std::to_string(row);
    // The row's own data is 100 plus its index, so data read back later tells which row it belongs
    // to: 101 is row 1.
    LVITEM item{LVIF_TEXT | LVIF_PARAM, row, 0, 0, 0, name.data(), 0, 0, 100 + row};
    EXPECT_EQ(SendMessage(view, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)), row);
    std::string start = std::to_string(20 + row) + ":00";
    // Column 0 comes with the inserted item. Further columns are set afterwards with the column
    // number as subitem, since the row has to exist first. Row 1 gets "21:00", the five characters
    // read back below.
    LVITEM sub{LVIF_TEXT, row, 1, 0, 0, start.data(), 0, 0, 0};
    EXPECT_TRUE(SendMessage(view, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&sub)));
  }
  EXPECT_EQ(SendMessage(view, LVM_GETITEMCOUNT, 0, 0), 3);
  char text[32] = {};
  LVITEM read{LVIF_TEXT, 1, 1, 0, 0, text, sizeof text, 0, 0};
  EXPECT_EQ(SendMessage(view, LVM_GETITEMTEXT, 1, reinterpret_cast<LPARAM>(&read)), 5);
  EXPECT_STREQ(text, "21:00");

  // The item rectangle and the hit test agree; a click there selects and notifies.
  RECT rect{};
  ASSERT_TRUE(SendMessage(view, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&rect)));
  EXPECT_GT(rect.bottom, rect.top);
  // The point is the middle of the row's rectangle. The item starts at -1 and the flags at 0, so
  // both must be filled in by the hit test to pass.
  LVHITTESTINFO hit{{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}, 0, -1, 0};
  EXPECT_EQ(SendMessage(view, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 2);
  EXPECT_EQ(hit.flags, LVHT_ONITEM);
  auto* tree = qobject_cast<QTreeWidget*>(zun::ui::WidgetOf(view));
  // The list view's messages use coordinates of the whole control, while Click needs those of the
  // viewport, which begins below the column header. Without the mapping the click could land on
  // another row.
  const QPoint in_view = tree->viewport()->mapFrom(tree, QPoint(hit.pt.x, hit.pt.y));
  Click(view, in_view);
  EXPECT_TRUE(dialog.Saw(50, LVN_ITEMCHANGED));
  EXPECT_TRUE(dialog.Saw(50, NM_CLICK));
  EXPECT_EQ(SendMessage(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
  EXPECT_EQ(SendMessage(view, LVM_GETITEMSTATE, 2, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
  // Selecting by message does not notify.
  dialog.seen.clear();
  LVITEM state{LVIF_STATE, 0, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, nullptr, 0, 0, 0};
  SendMessage(view, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
  EXPECT_FALSE(dialog.Saw(50, LVN_ITEMCHANGED));
  // Row 0 now has the focus instead of row 2, so the message did take effect, although no
  // notification was sent.
  EXPECT_EQ(SendMessage(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 0);
  EXPECT_TRUE(SendMessage(view, LVM_ENSUREVISIBLE, 2, FALSE));
  LVITEM data{LVIF_PARAM, 1, 0, 0, 0, nullptr, 0, 0, 0};
  SendMessage(view, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&data));
  EXPECT_EQ(data.lParam, 101);

  // The right button: the item under it is selected and the parent is told on the release
  // (NM_RCLICK) with that item, or with -1 below the last item.
  std::vector<int> right_items;
  dialog.on_notify = [&](const NMHDR& header) -> INT_PTR {
    if (header.idFrom == 50 && header.code == NM_RCLICK)
      right_items.push_back(reinterpret_cast<const NMITEMACTIVATE&>(header).iItem);
    return FALSE;
  };
  ASSERT_TRUE(SendMessage(view, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&rect)));
  const QPoint second_row =
      tree->viewport()->mapFrom(tree, QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
  dialog.seen.clear();
  // Row 0 was selected by message, so the selection moving to 1 is the work of the right button.
  Click(view, second_row, false, Qt::RightButton);
  EXPECT_EQ(right_items, std::vector<int>{1});
  EXPECT_FALSE(dialog.Saw(50, NM_CLICK));
  EXPECT_EQ(SendMessage(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  // Two pixels above the lower edge of the viewport is empty space as long as the three rows do
  // not fill it. A taller row or a lower control would put an item there and the -1 would not
  // come.
  Click(view, QPoint(second_row.x(), tree->viewport()->height() - 2), false, Qt::RightButton);
  EXPECT_EQ(right_items, (std::vector<int>{1, -1}));
  dialog.on_notify = nullptr;

  // A tab strip without pages; the parent can refuse a change.
  HWND tabs = GetDlgItem(page, 60);
  for (const char* title : {"Now", "Next", "Later"}) {
    std::string text_of = title;
    TCITEM item{TCIF_TEXT, 0, 0, text_of.data(), 0, 0, 0};
    // Inserting at the current count appends, so the titles take the indexes 0, 1 and 2 in the
    // order of the loop.
    SendMessage(tabs, TCM_INSERTITEM, SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), reinterpret_cast<LPARAM>(&item));
  }
  EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 0);
  dialog.seen.clear();
  Key(tabs, Qt::Key_Right);
  EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(dialog.Saw(60, TCN_SELCHANGING));
  EXPECT_TRUE(dialog.Saw(60, TCN_SELCHANGE));
  // TRUE in answer to TCN_SELCHANGING keeps the present tab, so the second key press leaves the
  // selection at 1 instead of moving it to 2.
  dialog.on_notify = [](const NMHDR& header) -> INT_PTR { return header.code == TCN_SELCHANGING ? TRUE : FALSE; };
  Key(tabs, Qt::Key_Right);
  EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 1);
}

// A window whose timer ends the dialog it is given, and notes whether the dialog's owner
// takes input as soon as the dialog has left the screen.
class Ender : public zun::ui::Window {
 public:
  HWND dialog = nullptr;
  HWND owner = nullptr;
  bool owner_enabled_once_hidden = false;
  ~Ender() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_TIMER && dialog != nullptr) {
      // A timer repeats until it is killed. Stopping it first makes this run once, so the dialog
      // is not ended again while DoModal is still unwinding.
      KillTimer(Handle(), wParam);
      EndDialog(dialog, 42);
      // Read directly after EndDialog and before DoModal has returned to the test; a check made
      // only afterwards could not tell when the owner was enabled.
      owner_enabled_once_hidden = !IsWindowVisible(dialog) && IsWindowEnabled(owner);
      return 0;
    }
    return Window::WindowProc(message, wParam, lParam);
  }
};

class ModalProbe : public RecordingDialog {
 public:
  using RecordingDialog::RecordingDialog;
  // Must be set before the dialog runs, since WM_INITDIALOG uses it without a check.
  Ender* ender = nullptr;

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // At this message the dialog has its handle, so it can be passed on. The timer belongs to the
    // other window, so the end comes from outside the dialog, and it is dispatched by the modal
    // loop.
    if (message == WM_INITDIALOG) {
      ender->dialog = Handle();
      SetTimer(ender->Handle(), 1, 1);
    }
    return RecordingDialog::DialogProc(message, wParam, lParam);
  }
};

TEST_F(Dialogs, AModalDialogEndedFromAnotherWindowsTimer) {
  zun::ui::Window owner;
  zun::ui::WindowParams params;
  params.width = 100;
  params.height = 100;
  ASSERT_TRUE(owner.Create(params));
  Ender ender;
  ASSERT_TRUE(ender.Create("ender", false));
  ModalProbe dialog(AllKinds());
  dialog.ender = &ender;
  ender.owner = owner.Handle();
  // Blocks until the timer ends the dialog; 42 is the result that Ender hands to EndDialog.
  EXPECT_EQ(dialog.DoModal(owner.Handle()), 42);
  EXPECT_FALSE(dialog.Running());
  // The owner was disabled while the dialog ran, and is enabled again: already when the
  // dialog is hidden, while the loop still dispatches what came meanwhile, so that a click
  // on the owner right after the dialog disappeared is not lost.
  EXPECT_TRUE(ender.owner_enabled_once_hidden);
  EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
}

class Page : public zun::ui::PropertyPage {
 public:
  // `Made` is static because it runs before the base class is constructed. The log is held by
  // reference and must outlive the page; sharing one log between pages is what makes the order of
  // calls across pages visible.
  Page(std::string caption, std::vector<std::string>& log) : PropertyPage(Made(std::move(caption))), log_(log) {}
  ~Page() override { Destroy(); }
  bool veto_leaving = false;

  bool OnSetActive() override {
    log_.push_back(Template().caption + " set");
    return true;
  }
  // The call is logged even when the page refuses, so a log entry alone does not mean that the
  // page was left.
  bool OnKillActive() override {
    log_.push_back(Template().caption + " kill");
    return !veto_leaving;
  }
  bool OnApply() override {
    log_.push_back(Template().caption + " apply");
    return true;
  }
  void OnOK() override { log_.push_back(Template().caption + " ok"); }
  void OnCancel() override { log_.push_back(Template().caption + " cancel"); }

 private:
  static DialogTemplate Made(std::string caption) {
    DialogTemplate dialog;
    dialog.caption = std::move(caption);
    dialog.width = 120;
    dialog.height = 60;
    dialog.controls = {{ControlKind::CheckBox, 100, "Option", 5, 5, 80, 10, BS_AUTOCHECKBOX}};
    return dialog;
  }
  std::vector<std::string>& log_;
};

TEST_F(Dialogs, APropertySheetWhosePageVetoesLeavingAndOkReachesEveryPage) {
  // The declaration order sets the lifetimes: the sheet is destroyed first, then the pages, then
  // the log they write to.
  std::vector<std::string> log;
  Page first("First", log);
  Page second("Second", log);
  Page third("Third", log);
  zun::ui::PropertySheet sheet("Setup");
  sheet.AddPage(first);
  sheet.AddPage(second);
  sheet.AddPage(third);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  EXPECT_EQ(sheet.ActiveIndex(), 0);
  EXPECT_TRUE(IsWindowVisible(first.Handle()));
  EXPECT_FALSE(IsWindowVisible(second.Handle()));

  // The tab strip moves to the second page; the page vetoes leaving.
  HWND tabs = GetDlgItem(sheet.Handle(), 0x3020);
  Key(tabs, Qt::Key_Right);
  EXPECT_EQ(sheet.ActiveIndex(), 1);
  EXPECT_TRUE(IsWindowVisible(second.Handle()));
  second.veto_leaving = true;
  // The veto is tried both through a call and through the tab strip. After the key, the strip's
  // own selection must be back at 1 as well, or it would show a tab whose page is not the active
  // one.
  EXPECT_FALSE(sheet.SetActivePage(2));
  Key(tabs, Qt::Key_Right);
  EXPECT_EQ(sheet.ActiveIndex(), 1);
  EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 1);
  // OK is refused as well while the page says no.
  log.clear();
  // The second page still refuses to be left, so pressing OK must not close the sheet; its window
  // still exists.
  sheet.PressButton(IDOK);
  EXPECT_TRUE(IsWindow(sheet.Handle()));
  second.veto_leaving = false;

  // Modified pages enable Apply; Apply and OK reach every page.
  EXPECT_FALSE(sheet.ApplyEnabled());
  // The third page has not been activated, yet its change enables Apply and it is applied along
  // with the others.
  third.SetModified();
  EXPECT_TRUE(sheet.ApplyEnabled());
  log.clear();
  Click(GetDlgItem(sheet.Handle(), zun::ui::ID_APPLY_NOW));
  // Only the active page is asked whether it may be left, and before any page applies, so a
  // refusal stops everything. The pages then apply in the order they were added.
  EXPECT_EQ(log, (std::vector<std::string>{"Second kill", "First apply", "Second apply", "Third apply"}));
  EXPECT_FALSE(sheet.ApplyEnabled());
  log.clear();
  Click(GetDlgItem(sheet.Handle(), IDOK));
  // OK goes through the same steps as Apply, even with nothing modified, and calls OnOK only when
  // every page has applied.
  EXPECT_EQ(log, (std::vector<std::string>{"Second kill", "First apply", "Second apply", "Third apply", "First ok",
                                           "Second ok", "Third ok"}));
  EXPECT_FALSE(IsWindow(sheet.Handle()));
}

// `with_default` changes only the kind of button 11; its id, place and style stay the same, so the
// cases differ in nothing but the default button. A disabled Cancel is created with WS_DISABLED.
DialogTemplate KeysDialog(bool with_default, bool cancel_enabled) {
  DialogTemplate dialog;
  dialog.caption = "Keys";
  dialog.width = 160;
  dialog.height = 60;
  dialog.controls = {
      {ControlKind::Edit, 20, "", 5, 5, 80, 14, WS_TABSTOP},
      {ControlKind::PushButton, 10, "Other", 5, 25, 40, 14, WS_TABSTOP},
      {with_default ? ControlKind::DefPushButton : ControlKind::PushButton, 11, "Go", 50, 25, 40, 14, WS_TABSTOP},
      {ControlKind::PushButton, IDCANCEL, "Cancel", 95, 25, 40, 14, WS_TABSTOP | (cancel_enabled ? 0 : WS_DISABLED)},
  };
  return dialog;
}

TEST_F(Dialogs, EnterPressesTheDefaultOrFocusedButtonAndEscapeCancels) {
  struct Case {
    const char* name;
    bool with_default;
    bool default_enabled;
    bool cancel_enabled;
    int focus;  // the control with the focus
    int key;
    int expected;  // the WM_COMMAND id, 0 for none
  };
  const Case cases[] = {
      {"enter in an edit clicks the default button", true, true, true, 20, Qt::Key_Return, 11},
      {"keypad enter too", true, true, true, 20, Qt::Key_Enter, 11},
      {"enter on a focused push button clicks it", true, true, true, 10, Qt::Key_Return, 10},
      {"without a default button enter is IDOK", false, true, true, 20, Qt::Key_Return, IDOK},
      {"a disabled default button takes no enter", true, false, true, 20, Qt::Key_Return, 0},
      {"escape is IDCANCEL", true, true, true, 20, Qt::Key_Escape, IDCANCEL},
      {"a disabled Cancel button takes no escape", true, true, false, 20, Qt::Key_Escape, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDialog dialog(KeysDialog(c.with_default, c.cancel_enabled));
    ASSERT_TRUE(dialog.CreateModeless(nullptr));
    if (!c.default_enabled) EnableWindow(GetDlgItem(dialog.Handle(), 11), FALSE);
    SetFocus(GetDlgItem(dialog.Handle(), c.focus));
    // Creating the dialog and setting the focus may already have sent notifications; only those
    // caused by the key are to count.
    dialog.seen.clear();
    Key(GetDlgItem(dialog.Handle(), c.focus), c.key);
    std::vector<int> commands;
    for (const Notification& n : dialog.seen) {
      // The edit 20 sends WM_COMMAND for its own events, such as focus changes, so its id is left
      // out. The whole vector is compared below, so a button pressed twice fails too.
      if (n.message == WM_COMMAND && n.id != 20) commands.push_back(n.id);
    }
    EXPECT_EQ(commands, c.expected == 0 ? std::vector<int>{} : std::vector<int>{c.expected});
    // IDOK and IDCANCEL end the dialog.
    EXPECT_EQ(dialog.Running(), c.expected != IDOK && c.expected != IDCANCEL);
  }
}

TEST_F(Dialogs, EnterAndEscapeInAPropertyPageReachTheSheet) {
  std::vector<std::string> log;
  for (const auto& [key, expected] :
       {std::pair{Qt::Key_Return, "First ok"}, std::pair{Qt::Key_Escape, "First cancel"}}) {
    // The page and sheet are made again for each key, because the key closes the sheet.
    Page first("First", log);
    zun::ui::PropertySheet sheet("Setup");
    sheet.AddPage(first);
    ASSERT_TRUE(sheet.CreateModeless(nullptr));
    log.clear();
    // The key goes to a check box inside the page, two windows below the sheet. The sheet must
    // close and tell the page whether it was OK or Cancel.
    Key(GetDlgItem(first.Handle(), 100), key);
    EXPECT_FALSE(IsWindow(sheet.Handle()));
    EXPECT_NE(std::find(log.begin(), log.end(), expected), log.end()) << expected;
  }
}

class VideoDecoderPage : public zun::ui::testing::QtApp {};

TEST_F(VideoDecoderPage, DrivenByIdAgainstTheDecoder) {
  using namespace zun::ui::testing;
  FakeVideoDecoder decoder;
  decoder.mode = 2;
  // The process id keeps test processes that run at the same time from writing the same file.
  const auto path = std::filesystem::temp_directory_path() / ("zun_capture_" + std::to_string(getpid()) + ".bmp");
  // The four bytes after "BM" are the file size in little-endian order: 10. The image holds twelve
  // bytes, so the two 99s lie beyond that size and must not be written.
  decoder.image = {'B', 'M', 10, 0, 0, 0, 1, 2, 3, 4, 99, 99};
  // The full name is needed: inside this test the plain name means the fixture, which is called
  // VideoDecoderPage too.
  zun::ui::testing::VideoDecoderPage page(decoder);
  // Set before the sheet is created, so that the page has it when WM_INITDIALOG fills the
  // controls.
  page.initial_path = path.string();
  zun::ui::PropertySheet sheet("Properties");
  sheet.AddPage(page);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  const HWND dialog = page.Handle();
  char text[64] = {};

  // The controls as WM_INITDIALOG fills them.
  GetDlgItemText(dialog, kIdcCaptureStatus, text, sizeof text);
  EXPECT_STREQ(text, "Capture Status:  N/A");
  EXPECT_EQ(GetDlgItemInt(dialog, kIdcZoomRight, nullptr, FALSE), 720u);
  EXPECT_EQ(GetDlgItemInt(dialog, kIdcZoomBottom, nullptr, FALSE), 576u);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kIdcZoomNormal)));
  GetDlgItemText(dialog, kIdcDeinterlace, text, sizeof text);
  EXPECT_STREQ(text, "Film");
  GetDlgItemText(dialog, kIdcVideoSize, text, sizeof text);
  EXPECT_STREQ(text, "720:576");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kIdcAspect)));

  // Capture writes bfSize bytes of the picture.
  SendMessage(GetDlgItem(dialog, kIdcCapture), BM_CLICK, 0, 0);
  GetDlgItemText(dialog, kIdcCaptureStatus, text, sizeof text);
  EXPECT_STREQ(text, "Capture Status:  Done!");
  EXPECT_EQ(std::filesystem::file_size(path), 10u);
  std::filesystem::remove(path);
  // The decoder stays stopped for the first zoom below as well, which is why that one is refused.
  decoder.running = false;
  SendMessage(GetDlgItem(dialog, kIdcCapture), BM_CLICK, 0, 0);
  GetDlgItemText(dialog, kIdcCaptureStatus, text, sizeof text);
  EXPECT_STREQ(text, "Capture Status:  Failed!");

  // A refused zoom leaves Normal disabled; an accepted one enables it; Normal resets.
  SendMessage(GetDlgItem(dialog, kIdcZoomSet), BM_CLICK, 0, 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kIdcZoomNormal)));
  decoder.running = true;
  SetDlgItemText(dialog, kIdcZoomLeft, "10");
  SetDlgItemText(dialog, kIdcZoomTop, "x");
  // The left edge is taken as 10. The "x" for the top is not a number and converts to 0, and the
  // zoom is still accepted.
  SendMessage(GetDlgItem(dialog, kIdcZoomSet), BM_CLICK, 0, 0);
  EXPECT_TRUE(decoder.zoomed);
  EXPECT_EQ(decoder.zoom.left, 10);
  EXPECT_EQ(decoder.zoom.top, 0);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kIdcZoomNormal)));
  SendMessage(GetDlgItem(dialog, kIdcZoomNormal), BM_CLICK, 0, 0);
  EXPECT_FALSE(decoder.zoomed);
  EXPECT_EQ(GetDlgItemInt(dialog, kIdcZoomLeft, nullptr, FALSE), 0u);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kIdcZoomNormal)));

  // The user picks "Video" from the de-interlace list.
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  // The list stands on "Film", mode 2, so one step up chooses the entry before it, and the decoder
  // must receive mode 1.
  QApplication::sendEvent(zun::ui::WidgetOf(GetDlgItem(dialog, kIdcDeinterlace)), &up);
  EXPECT_EQ(decoder.mode, 1);

  // The decoder's worker reports a new size: the page shows it, set on the page's thread.
  std::atomic<bool> reported{false};
  // The reports come from another thread, so this one keeps dispatching until the flag is set,
  // letting messages meant for the page's thread be handled. Joining straight away would leave
  // them waiting. The flag is set last, after both reports.
  std::thread worker([&] {
    decoder.ReportSize(544, 576);
    decoder.ReportAspect(16, 9);
    reported = true;
  });
  while (!reported) zun::ui::DispatchFor(1);
  worker.join();
  GetDlgItemText(dialog, kIdcVideoSize, text, sizeof text);
  EXPECT_STREQ(text, "544:576");
  GetDlgItemText(dialog, kIdcAspect, text, sizeof text);
  EXPECT_STREQ(text, "16:9");

  // The controls sit where the template puts them.
  const RECT expected = zun::ui::DialogUnitsToPixels(page.Template(), 192, 31, 50, 14);
  RECT capture{};
  // GetWindowRect answers in screen coordinates, while the template's units are relative to the
  // dialog's client area. Subtracting the client origin makes the two comparable wherever the
  // sheet stands on the screen.
  GetWindowRect(GetDlgItem(dialog, kIdcCapture), &capture);
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  EXPECT_EQ(capture.left - origin.x, expected.left);
  EXPECT_EQ(capture.top - origin.y, expected.top);
  EXPECT_EQ(capture.right - capture.left, expected.right - expected.left);
  KeepPicture(zun::ui::GrabWindow(sheet.Handle()), "offscreen_video_decoder_page.png");
}

}  // namespace
