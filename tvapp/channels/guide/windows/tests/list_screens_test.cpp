// The program list window driven by real input on a virtual X server.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

TEST(ProgramListScreens, PressFocusesAndDoubleClickTunes) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const auto folder = zun::testing::TestOutputDir("guide");
  EXPECT_EQ(x.Run(zun::testing::ProgramPath("guide_list_program").string(), {folder.string()}), 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "xvfb_program_list_tuned.png"));
}

}  // namespace
