// The EIT filter's page on a virtual X server (the program is tests/eit_screens.cpp).
#include <gtest/gtest.h>

#include "ui/testing/qt_app.h"
#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace zun::eit {
namespace {

// The page as an X server draws it after a collection: the program checks the listed
// events and the controls' places and keeps xvfb_eit_page.png.
TEST(EitPageScreens, ThePageOnAVirtualXServer) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const std::string folder = zun::ui::testing::TestOutputDir("eit").string();
  EXPECT_EQ(x.Run(zun::testing::ProgramPath("eit_test_screens").string(), {folder}), 0);
}

}  // namespace
}  // namespace zun::eit
