// The tray menu and the power-off countdown on a virtual X server, as screenshots, and the
// countdown the remote's power key offers cancelled by a click on Exit.
#include <gtest/gtest.h>

#include <filesystem>

#include "xvfb.h"
#include "zun/testing/test_paths.h"

// The program or module built beside these tests.
static const std::string kScreens = zun::testing::ProgramPath("brisko_screens").string();

namespace {

TEST(BriskoScreens, TheMenuAndTheCountdownShowOnAVirtualScreen) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const auto folder = zun::testing::TestOutputDir("brisko");
  EXPECT_EQ(x.Run(kScreens, {folder.string()}), 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "xvfb_tray_menu.png"));
  EXPECT_TRUE(std::filesystem::exists(folder / "xvfb_power_off.png"));
  EXPECT_TRUE(std::filesystem::exists(folder / "xvfb_power_off_cancelled.png"));
}

}  // namespace
