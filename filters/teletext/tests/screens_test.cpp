// The slicer's viewer page on a virtual X server (the program is tests/slicer_screens.cpp).
#include <gtest/gtest.h>

#include "ui/testing/qt_app.h"
#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace zun::teletext {
namespace {

// The page as an X server draws it: the program checks the view's colours and the
// controls' places and keeps xvfb_slicer_page.png.
TEST(SlicerPageScreens, ThePageOnAVirtualXServer) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const std::string folder = zun::ui::testing::TestOutputDir("teletext").string();
  EXPECT_EQ(x.Run(zun::testing::ProgramPath("ttx_test_screens").string(), {folder}), 0);
}

}  // namespace
}  // namespace zun::teletext
