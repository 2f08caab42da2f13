// The renderer's window and pages on a virtual X server: the screenshot program shows each
// scene, checks the screen and keeps the screenshots in the test output (renderer/).
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

class RendererScreens : public ::testing::TestWithParam<const char*> {};

TEST_P(RendererScreens, TheScreenShowsTheScene) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const std::string program = zun::testing::ProgramPath("renderer_test_screens").string();
  const std::string folder = (zun::testing::BinaryDir() / "test-output" / "renderer").string();
  std::filesystem::create_directories(folder);
  EXPECT_EQ(x.Run(program, {folder, GetParam()}), 0);
}

// The window with video and with captions (DrawDib), the overlay in each de-interlace
// mode, and the two property pages.
INSTANTIATE_TEST_SUITE_P(OnXvfb, RendererScreens, ::testing::Values("video", "overlay", "pages"));

}  // namespace
