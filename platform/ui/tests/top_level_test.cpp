// Top-level windows on the offscreen platform: owned windows beside their owner, taskbar
// buttons, where a window's position puts it, and its frame.
#include <gtest/gtest.h>

#include <QWidget>
#include <QWindow>

#include "ui/testing/qt_app.h"
#include "ui/user.h"
#include "ui/window.h"

namespace {

using zun::ui::Window;
using zun::ui::WindowParams;

class Plain : public Window {
 public:
  ~Plain() override { Destroy(); }
};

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
  auto owned = std::make_unique<Plain>();
  ASSERT_TRUE(owned->Create(Params(WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, owner.Handle())));
  EnableWindow(owner.Handle(), FALSE);
  EXPECT_FALSE(IsWindowEnabled(owner.Handle()));
  EXPECT_TRUE(IsWindowEnabled(owned->Handle()));
  EXPECT_TRUE(zun::ui::WidgetOf(owned->Handle())->isEnabled());
  EXPECT_EQ(GetWindow(owned->Handle(), GW_OWNER), owner.Handle());
  EXPECT_EQ(GetParent(owned->Handle()), owner.Handle());
  // The desktop keeps it above its owner.
  QWindow* window = zun::ui::WidgetOf(owned->Handle())->windowHandle();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->transientParent(), zun::ui::WidgetOf(owner.Handle())->windowHandle());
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
    const bool tool = (widget->windowFlags() & Qt::WindowType_Mask) == Qt::Tool;
    EXPECT_EQ(!tool, c.button) << c.what;
  }
}

}  // namespace
