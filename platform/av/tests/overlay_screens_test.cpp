// The overlay's colour key on a virtual X server: a window dragged over the playing
// picture with the pointer hides the picture where it lies, and dragged away lets it show
// there again (the screenshot program checks the screen and keeps its screenshots in the
// test output, av/).
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

TEST(OverlayScreens, AWindowDraggedOverThePictureHidesItThereAndDraggedAwayShowsItAgain) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const std::string program = zun::testing::ProgramPath("av_test_overlay_screens").string();
  const std::string folder = zun::testing::TestOutputDir("av").string();
  std::filesystem::create_directories(folder);
  EXPECT_EQ(x.Run(program, {folder}), 0);
}

}  // namespace
