// The display's capabilities, the class cursor and the caret's hide count on the offscreen
// display.
#include "ui/system.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "ui/resources.h"
#include "ui/testing/qt_app.h"
#include "ui/window.h"

namespace {

// Checks display and caret calls against the Qt objects behind them. One test compares capability
// answers with the geometry of Qt's primary screen; the other makes a real window, since the class
// cursor and the caret are both reached through a window handle. The caret part is one sequence
// over a single hide count, so each expectation depends on the calls before it.
class SystemTest : public zun::ui::testing::QtApp {};

TEST_F(SystemTest, DeviceCapsDescribeTheDisplay) {
  HDC memory = CreateCompatibleDC(nullptr);
  ASSERT_NE(memory, nullptr);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const struct {
    int index;
    int expected;
  } kCaps[] = {{HORZRES, screen.width()}, {VERTRES, screen.height()}, {BITSPIXEL, 32}, {PLANES, 1},
               {LOGPIXELSX, 96},          {LOGPIXELSY, 96},           {999, 0}};
  for (const auto& cap : kCaps) EXPECT_EQ(GetDeviceCaps(memory, cap.index), cap.expected) << cap.index;
  EXPECT_EQ(GetDeviceCaps(memory, HORZRES), GetSystemMetrics(SM_CXSCREEN));
  DeleteDC(memory);
  EXPECT_EQ(GetDeviceCaps(memory, HORZRES), 0);  // a context that is gone
}

class Plain : public zun::ui::Window {
 public:
  ~Plain() override { Destroy(); }
};

TEST_F(SystemTest, ClassCursorAndCaretCount) {
  Plain window;
  zun::ui::WindowParams params;
  params.style = WS_POPUP | WS_VISIBLE;
  params.width = 100;
  params.height = 80;
  ASSERT_TRUE(window.Create(params));
  const HCURSOR hand = LoadCursor(nullptr, IDC_HAND);
  EXPECT_EQ(GetClassLong(window.Handle(), GCL_HCURSOR), 0u);  // the arrow by default
  // The setter answers the previous value, so 0 here means the default cursor was set, not that
  // the call failed.
  EXPECT_EQ(SetClassLong(window.Handle(), GCL_HCURSOR, reinterpret_cast<LONG_PTR>(hand)), 0u);
  EXPECT_EQ(GetClassLongPtr(window.Handle(), GCLP_HCURSOR), reinterpret_cast<ULONG_PTR>(hand));
  EXPECT_EQ(SetClassLong(window.Handle(), -10, 5), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // Hidden when made; each HideCaret needs its ShowCaret.
  EXPECT_FALSE(ShowCaret(window.Handle()));  // no caret yet
  ASSERT_TRUE(CreateCaret(window.Handle(), nullptr, 2, 16));
  QWidget* client = zun::ui::WidgetOf(window.Handle());
  // The caret is recognised as a visible child of exactly 2 by 16, the size given to CreateCaret,
  // so the test window must have no other child of that size.
  auto shown = [&] {
    for (QWidget* child : client->findChildren<QWidget*>()) {
      if (child->isVisibleTo(client) && child->size() == QSize(2, 16)) return true;
    }
    return false;
  };
  EXPECT_FALSE(shown());
  EXPECT_TRUE(ShowCaret(window.Handle()));
  EXPECT_TRUE(shown());
  EXPECT_FALSE(ShowCaret(window.Handle()));  // already shown: the count stays at zero
  EXPECT_TRUE(HideCaret(window.Handle()));
  // The hide count goes from 1 to 2 here. The next ShowCaret succeeds but only brings it back to
  // 1, so the caret stays hidden until the one after.
  EXPECT_TRUE(HideCaret(nullptr));
  EXPECT_TRUE(ShowCaret(window.Handle()));
  EXPECT_FALSE(shown());
  EXPECT_TRUE(ShowCaret(window.Handle()));
  EXPECT_TRUE(shown());
  ASSERT_TRUE(SetCaretPos(30, 20));
  POINT where{};
  ASSERT_TRUE(GetCaretPos(&where));
  EXPECT_EQ(where.x, 30);
  EXPECT_EQ(where.y, 20);
  // The caret goes with its window.
  window.Destroy();
  EXPECT_FALSE(HideCaret(nullptr));
  EXPECT_FALSE(DestroyCaret());
}

}  // namespace
