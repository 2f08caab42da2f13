// The program panel driven by real input on a virtual X server.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

// Runs the panel program as a process of its own on the virtual display. It returns 0 only when
// its checks all held; 3 means a check failed, and 1, 2 or 4 that it stopped before any check.
TEST(ProgramPanelScreens, PartsBarsWheelAndSizeToggle) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const auto folder = zun::testing::TestOutputDir("guide");
  const auto flat = zun::testing::BinaryDir() / "test-programs" / "skins" / "flat.skn";
  const auto blue = zun::testing::BinaryDir() / "bin" / "skins" / "blue.skn";
  EXPECT_EQ(
      x.Run(zun::testing::ProgramPath("guide_panel_program").string(), {folder.string(), flat.string(), blue.string()}),
      0);
  // The last screenshot the program takes.
  EXPECT_TRUE(std::filesystem::exists(folder / "xvfb_panel_tall_blue.png"));
}

}  // namespace
