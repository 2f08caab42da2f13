// The program gaining and losing the activation to another program: every top-level
// window, shown or hidden, hears WM_ACTIVATEAPP once per change; children hear nothing.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <vector>

#include "ui/testing/qt_app.h"
#include "ui/window.h"

namespace {

class AppWindow : public zun::ui::Window {
 public:
  std::vector<WPARAM> heard;
  ~AppWindow() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_ACTIVATEAPP) {
      EXPECT_EQ(lParam, 0);
      heard.push_back(wParam);
      return 0;
    }
    return Window::WindowProc(message, wParam, lParam);
  }
};

zun::ui::WindowParams Params(DWORD style, HWND parent) {
  zun::ui::WindowParams params;
  params.style = style;
  params.parent = parent;
  params.width = 100;
  params.height = 80;
  return params;
}

class ActivateApp : public zun::ui::testing::QtApp {};

TEST_F(ActivateApp, EveryTopLevelWindowHearsWhenTheProgramGainsOrLosesTheActivation) {
  AppWindow shown;
  AppWindow hidden;
  AppWindow child;
  AppWindow owned;
  ASSERT_TRUE(shown.Create(Params(WS_OVERLAPPED | WS_VISIBLE, nullptr)));
  ASSERT_TRUE(hidden.Create(Params(WS_POPUP, nullptr)));
  ASSERT_TRUE(child.Create(Params(WS_CHILD | WS_VISIBLE, shown.Handle())));
  ASSERT_TRUE(owned.Create(Params(WS_POPUP | WS_VISIBLE, shown.Handle())));
  // The desktop moves the activation to another program and back (Qt's application state).
  const auto change = [](Qt::ApplicationState state) { emit qApp->applicationStateChanged(state); };
  change(Qt::ApplicationInactive);
  const std::size_t before = shown.heard.size();  // nothing, or FALSE when it was active
  change(Qt::ApplicationActive);
  change(Qt::ApplicationActive);
  change(Qt::ApplicationInactive);
  change(Qt::ApplicationHidden);
  for (AppWindow* window : {&shown, &hidden, &owned}) {
    ASSERT_EQ(window->heard.size(), before + 2);
    EXPECT_EQ(window->heard[before], static_cast<WPARAM>(TRUE));
    EXPECT_EQ(window->heard[before + 1], static_cast<WPARAM>(FALSE));
  }
  EXPECT_TRUE(child.heard.empty());
}

}  // namespace
