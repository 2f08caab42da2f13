// The program panel docking at the TV program's control panel, both dragged by real input
// on a virtual X server.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

TEST(DockScreens, SnapsNearItsDockPointFollowsWhileDockedAndStaysWhenDraggedAway) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const auto folder = zun::testing::TestOutputDir("panel");
  const auto blue = zun::testing::BinaryDir() / "bin" / "skins" / "blue.skn";
  EXPECT_EQ(x.Run(zun::testing::ProgramPath("panel_dock_program").string(), {folder.string(), blue.string()}), 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "xvfb_dock_followed.png"));
}

}  // namespace
