// Top-level windows on the offscreen platform: owned windows beside their owner, taskbar
// buttons, where a window's position puts it, and its frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "ui/dialog.h"
#include "ui/property_sheet.h"
#include "ui/testing/qt_app.h"
#include "ui/user.h"
#include "ui/window.h"

namespace {

using zun::ui::Window;
using zun::ui::WindowParams;

// Checks top-level windows from both sides: what the window calls answer, and what the Qt widget
// behind the handle holds. Params gives the simple cases one common rectangle, and the placement
// and hit-test cases count on its figures in their literal coordinates. The dialog and property
// sheet cases build their windows from templates and compare them with the owner, the screen or
// the converted template size.
class Plain : public Window {
 public:
  ~Plain() override { Destroy(); }
};

// The outer rectangle runs from 30,40 to 230,190; changing these figures breaks the expected edges
// and hit-test points below. With the styles used here, which are not child styles, the parent
// field names an owner.
WindowParams Params(DWORD style, DWORD ex_style = 0, HWND owner = nullptr) {
  WindowParams params;
  params.title = "window";
  params.style = style;
  params.ex_style = ex_style;
  params.x = 30;
  params.y = 40;
  params.width = 200;
  params.height = 150;
  params.parent = owner;
  return params;
}

class TopLevel : public zun::ui::testing::QtApp {};

TEST_F(TopLevel, AnOwnedWindowStaysEnabledWhileItsOwnerIsDisabledAndGoesWithIt) {
  Plain owner;
  ASSERT_TRUE(owner.Create(Params(WS_OVERLAPPEDWINDOW | WS_VISIBLE)));
  // Declared after the owner, so its destructor runs first at the end of the test. By then its
  // window has already gone with the owner, so Destroy is also called for a window that no longer
  // exists.
  auto owned = std::make_unique<Plain>();
  ASSERT_TRUE(owned->Create(Params(WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, owner.Handle())));
  EnableWindow(owner.Handle(), FALSE);
  EXPECT_FALSE(IsWindowEnabled(owner.Handle()));
  EXPECT_TRUE(IsWindowEnabled(owned->Handle()));
  // The widget is asked too, because Qt disables the children of a disabled widget along with it,
  // and the window call alone would not show that.
  EXPECT_TRUE(zun::ui::WidgetOf(owned->Handle())->isEnabled());
  EXPECT_EQ(GetWindow(owned->Handle(), GW_OWNER), owner.Handle());
  EXPECT_EQ(GetParent(owned->Handle()), owner.Handle());
  // The desktop keeps it above its owner.
  QWindow* window = zun::ui::WidgetOf(owned->Handle())->windowHandle();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->transientParent(), zun::ui::WidgetOf(owner.Handle())->windowHandle());
  // Taken while the window exists, so that the last check asks about that very window.
  const HWND owned_handle = owned->Handle();
  owner.Destroy();
  EXPECT_FALSE(IsWindow(owned_handle));
}

TEST_F(TopLevel, UnownedWindowsAndAppWindowsHaveTaskbarButtonsToolWindowsAndOwnedOnesNot) {
  Plain owner;
  ASSERT_TRUE(owner.Create(Params(WS_OVERLAPPEDWINDOW)));
  struct Case {
    const char* what;
    DWORD style;
    DWORD ex_style;
    bool owned;
    bool button;
  };
  // WS_EX_APPWINDOW decides over the other two rules: it gives a button to an owned window and to
  // a tool window alike.
  const Case cases[] = {
      {"unowned main window", WS_OVERLAPPEDWINDOW, 0, false, true},
      {"unowned popup", WS_POPUP | WS_THICKFRAME, 0, false, true},
      {"tool window", WS_POPUP, WS_EX_TOOLWINDOW, false, false},
      {"owned popup", WS_POPUP | WS_CAPTION, 0, true, false},
      {"owned app window", WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW, true, true},
      {"tool window asking for a button", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_APPWINDOW, false, true},
  };
  for (const Case& c : cases) {
    Plain window;
    ASSERT_TRUE(window.Create(Params(c.style, c.ex_style, c.owned ? owner.Handle() : nullptr))) << c.what;
    QWidget* widget = zun::ui::WidgetOf(window.Handle());
    // The window type is a value spread over several bits, and Qt::Tool shares bits with other
    // types, so the whole masked field is compared instead of testing one flag.
    const bool tool = (widget->windowFlags() & Qt::WindowType_Mask) == Qt::Tool;
    EXPECT_EQ(!tool, c.button) << c.what;
  }
}

// Made or moved, the position and size given are the window's outer rectangle; a popup
// with a sizing border has its client area inside it.
TEST_F(TopLevel, CreateAndMoveWindowPlaceTheOuterFrameAlike) {
  struct Case {
    const char* what;
    DWORD style;
    int border;
  };
  const Case cases[] = {{"plain popup", WS_POPUP, 0}, {"sizing popup", WS_POPUP | WS_THICKFRAME, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plain window;
    ASSERT_TRUE(window.Create(Params(c.style | WS_VISIBLE)));
    // The first round checks the rectangle that Create made. The window is then moved away and
    // back, so the second round checks what MoveWindow makes of the same figures; without the trip
    // away, a move that did nothing would pass.
    for (int round = 0; round < 2; ++round) {
      RECT outer{};
      GetWindowRect(window.Handle(), &outer);
      EXPECT_EQ(outer.left, 30);
      EXPECT_EQ(outer.top, 40);
      EXPECT_EQ(outer.right, 230);
      EXPECT_EQ(outer.bottom, 190);
      POINT origin{0, 0};
      ClientToScreen(window.Handle(), &origin);
      // With the border of 3 the client area starts at 33,43 and measures 194 by 144.
      EXPECT_EQ(origin.x, 30 + c.border);
      EXPECT_EQ(origin.y, 40 + c.border);
      RECT client{};
      GetClientRect(window.Handle(), &client);
      EXPECT_EQ(client.right, 200 - 2 * c.border);
      EXPECT_EQ(client.bottom, 150 - 2 * c.border);
      MoveWindow(window.Handle(), 500, 500, 90, 90, TRUE);
      MoveWindow(window.Handle(), 30, 40, 200, 150, TRUE);
    }
  }
}

TEST_F(TopLevel, TheSizingBorderAnswersItsHitTestCodes) {
  Plain window;
  ASSERT_TRUE(window.Create(Params(WS_POPUP | WS_THICKFRAME | WS_VISIBLE)));
  // The points are screen coordinates. Corners reach farther along an edge than the border is
  // thick: 31,180 is ten above the bottom and still answers HTBOTTOMLEFT, and 225,41 is five from
  // the right and still answers HTTOPRIGHT.
  const struct {
    POINT point;
    LRESULT code;
  } cases[] = {{{31, 100}, HTLEFT},    {{228, 100}, HTRIGHT},       {{100, 41}, HTTOP},        {{100, 188}, HTBOTTOM},
               {{31, 41}, HTTOPLEFT},  {{229, 189}, HTBOTTOMRIGHT}, {{31, 180}, HTBOTTOMLEFT}, {{225, 41}, HTTOPRIGHT},
               {{100, 100}, HTCLIENT}, {{10, 10}, HTNOWHERE}};
  for (const auto& c : cases) {
    EXPECT_EQ(SendMessage(window.Handle(), WM_NCHITTEST, 0, MAKELPARAM(c.point.x, c.point.y)), c.code)
        << c.point.x << "," << c.point.y;
  }
  // Without the border it is all client area.
  Plain plain;
  ASSERT_TRUE(plain.Create(Params(WS_POPUP | WS_VISIBLE)));
  EXPECT_EQ(SendMessage(plain.Handle(), WM_NCHITTEST, 0, MAKELPARAM(31, 100)), HTCLIENT);
}

// A dialog template gives the client area; the desktop's frame goes round it, centred over
// the owner.
TEST_F(TopLevel, AnOwnedDialogsClientAreaIsItsTemplatesSize) {
  Plain owner;
  ASSERT_TRUE(owner.Create(Params(WS_OVERLAPPEDWINDOW | WS_VISIBLE)));
  zun::ui::DialogTemplate layout;
  layout.caption = "Sized";
  layout.width = 120;
  layout.height = 60;
  zun::ui::Dialog dialog(layout);
  ASSERT_TRUE(dialog.CreateModeless(owner.Handle()));
  // The template counts in dialog units, whose size in pixels depends on the dialog's font, so the
  // layout itself is passed for the conversion. Starting from 0,0, the right and bottom edges are
  // the width and height to expect.
  const RECT expected = zun::ui::DialogUnitsToPixels(layout, 0, 0, layout.width, layout.height);
  RECT client{};
  GetClientRect(dialog.Handle(), &client);
  EXPECT_EQ(client.right, expected.right);
  EXPECT_EQ(client.bottom, expected.bottom);
}

// An owned dialog and an owned property sheet open centred over their owner, wherever the
// owner stands, and are moved only as far as needed to show whole on the screen.
TEST_F(TopLevel, AnOwnedDialogAndPropertySheetOpenCentredOverTheirOwnerAndWholeOnTheScreen) {
  zun::ui::DialogTemplate layout;
  layout.caption = "Page";
  layout.width = 150;
  layout.height = 90;
  const LONG screen_width = GetSystemMetrics(SM_CXSCREEN);
  const LONG screen_height = GetSystemMetrics(SM_CYSCREEN);
  struct Case {
    const char* where;
    int x, y, width, height;
    bool centred;
  };
  // The last two owners stand so close to a corner that a centred window would leave the screen;
  // for them only the screen bounds are checked. The third is placed from the measured screen
  // size, so it holds on a display of another size.
  const Case cases[] = {
      {"near the top-left", 120, 140, 200, 150, true},
      {"in the middle", 300, 220, 640, 480, true},
      {"at the bottom-right corner", static_cast<int>(screen_width) - 120, static_cast<int>(screen_height) - 60, 200,
       150, false},
      {"at the top-left corner", 0, 0, 60, 40, false},
  };
  for (const Case& c : cases) {
    Plain owner;
    WindowParams params = Params(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    params.x = c.x;
    params.y = c.y;
    params.width = c.width;
    params.height = c.height;
    ASSERT_TRUE(owner.Create(params));
    RECT over{};
    GetWindowRect(owner.Handle(), &over);
    const auto expect_placed = [&](HWND window, const char* what) {
      RECT rect{};
      GetWindowRect(window, &rect);
      EXPECT_GE(rect.left, 0) << what << " " << c.where;
      EXPECT_GE(rect.top, 0) << what << " " << c.where;
      EXPECT_LE(rect.right, screen_width) << what << " " << c.where;
      EXPECT_LE(rect.bottom, screen_height) << what << " " << c.where;
      if (!c.centred) return;
      // Halving an odd sum drops half a pixel, so centres may differ by one without the window
      // being misplaced.
      EXPECT_NEAR((rect.left + rect.right) / 2, (over.left + over.right) / 2, 1) << what << " " << c.where;
      EXPECT_NEAR((rect.top + rect.bottom) / 2, (over.top + over.bottom) / 2, 1) << what << " " << c.where;
    };
    zun::ui::Dialog dialog(layout);
    ASSERT_TRUE(dialog.CreateModeless(owner.Handle()));
    expect_placed(dialog.Handle(), "the dialog");
    // Declared before the sheet it is added to, so the page is destroyed after the sheet.
    zun::ui::PropertyPage page(layout);
    zun::ui::PropertySheet sheet("Setup");
    sheet.AddPage(page);
    ASSERT_TRUE(sheet.CreateModeless(owner.Handle()));
    expect_placed(sheet.Handle(), "the property sheet");
  }
}

// Enter in a modeless dialog's tree presses its default button, which ends the dialog while
// Qt still delivers the key to the tree and the dialog (run under AddressSanitizer).
TEST_F(TopLevel, EnterInATreeEndsAModelessDialogWhileQtStillHoldsItsWidgets) {
  zun::ui::DialogTemplate layout;
  layout.caption = "Folders";
  layout.width = 160;
  layout.height = 120;
  layout.controls = {{zun::ui::ControlKind::TreeView, 1200, "", 5, 5, 150, 90, WS_TABSTOP},
                     {zun::ui::ControlKind::DefPushButton, IDOK, "OK", 105, 100, 50, 14, WS_TABSTOP}};
  zun::ui::Dialog dialog(layout);
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  const HWND tree = GetDlgItem(dialog.Handle(), 1200);
  TVINSERTSTRUCT insert{};
  insert.hParent = TVI_ROOT;
  insert.item.mask = TVIF_TEXT;
  char text[] = "Pictures";
  insert.item.pszText = text;
  const auto item =
      reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert)));
  SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  SetFocus(tree);
  // A QPointer turns null when its widget is deleted, so it can be asked later without touching
  // freed memory.
  QPointer<QWidget> tree_widget = zun::ui::WidgetOf(tree);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent delivers at once: when it returns, the key has gone through the tree to the default
  // button and the dialog has ended, all while Qt was still inside the delivery. Posting the event
  // instead would leave nothing done for the checks below.
  QApplication::sendEvent(tree_widget, &enter);
  EXPECT_FALSE(dialog.Running());
  EXPECT_FALSE(IsWindow(tree));
  // The handle is gone already, but the widget is deleted later, once Qt has let go of it. No
  // event loop runs here, so the deferred deletions are delivered by hand before the pointer is
  // checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(tree_widget.isNull());
}

}  // namespace
