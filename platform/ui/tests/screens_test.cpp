// Windows on a virtual X server: what the screen shows, kept as screenshots in the test
// output; and the same windows grabbed on the offscreen platform.
#include <gtest/gtest.h>

#include <QWidget>

#include "ui/testing/qt_app.h"
#include "ui/testing/virtual_x.h"
#include "ui/user.h"
#include "ui/window.h"
#include "zun/testing/test_paths.h"

namespace {

// Checks window display in two ways. The first test creates a popup in this process, gives it an
// elliptic region and compares the widget's mask, the region read back, hit testing and the
// grabbed pixels. The remaining tests each run the program named here against a virtual X server,
// passing the output folder and a word that picks the scene, and expect 0 back.
const std::string kScreens = zun::testing::ProgramPath("ui_test_screens").string();

class ShapedWindow : public zun::ui::testing::QtApp {};

TEST_F(ShapedWindow, TheRegionMasksTheWindowOffscreen) {
  zun::ui::Window popup;
  zun::ui::WindowParams params;
  params.style = WS_POPUP | WS_VISIBLE;
  params.ex_style = WS_EX_TOPMOST;
  params.width = 60;
  params.height = 40;
  params.background = RGB(0, 160, 0);
  ASSERT_TRUE(popup.Create(params));
  // The ellipse fills the 60 by 40 box, so the centre (30, 20) is inside and the corner (1, 1)
  // outside. Once SetWindowRgn succeeds the system owns the region, so it is not deleted here.
  ASSERT_TRUE(SetWindowRgn(popup.Handle(), CreateEllipticRgn(0, 0, 60, 40), TRUE));
  QWidget* widget = zun::ui::WidgetOf(popup.Handle());
  EXPECT_FALSE(widget->mask().contains(QPoint(1, 1)));
  EXPECT_TRUE(widget->mask().contains(QPoint(30, 20)));
  // GetWindowRgn fills a region that must already exist; this one stays the test's own to delete.
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(popup.Handle(), copy), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(copy, 1, 1));
  DeleteObject(copy);
  // Outside the shape the window takes no clicks.
  EXPECT_EQ(WindowFromPoint(POINT{30, 20}), popup.Handle());
  // WindowFromPoint takes screen coordinates, so both probes rely on the popup lying at the
  // screen's origin.
  EXPECT_EQ(WindowFromPoint(POINT{1, 1}), nullptr);
  const QImage image = zun::ui::GrabWindow(popup.Handle());
  EXPECT_EQ(image.pixelColor(30, 20), QColor(0, 160, 0));
  zun::ui::testing::KeepPicture(image, "offscreen_shaped_popup.png");
}

TEST(VirtualScreen, AShapedTopmostPopupShowsOnlyInsideItsRegion) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  EXPECT_EQ(x.Run(kScreens, {zun::ui::testing::TestOutputDir().string(), "shaped"}), 0);
}

TEST(VirtualScreen, TheVideoDecoderPageShowsItsControlsWhereItsTemplatePutsThem) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  EXPECT_EQ(x.Run(kScreens, {zun::ui::testing::TestOutputDir().string(), "page"}), 0);
}

TEST(VirtualScreen, AFilterPageObjectShowsInASheetWithItsControlsInPlace) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  EXPECT_EQ(x.Run(kScreens, {zun::ui::testing::TestOutputDir().string(), "filter"}), 0);
}

TEST(VirtualScreen, MdiChildFramesCascadeAndTileInAFrameWithBars) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  EXPECT_EQ(x.Run(kScreens, {zun::ui::testing::TestOutputDir().string(), "mdi"}), 0);
}

TEST(VirtualScreen, AFrameShowsItsToolbarsStatusBarAndDockingBarsDockedAndFloating) {
  // Local to the test, as above, so no scene depends on the order of the tests.
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  EXPECT_EQ(x.Run(kScreens, {zun::ui::testing::TestOutputDir().string(), "bars"}), 0);
}

}  // namespace
