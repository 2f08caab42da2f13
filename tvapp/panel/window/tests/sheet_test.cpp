// The setup sheet driven as a person drives it: each scene of the sheet program runs on a
// virtual X server of its own; its screenshots stay in the test output.
#include <gtest/gtest.h>

#include <string>

#include "ui/testing/qt_app.h"
#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

class SetupSheetScenes : public ::testing::TestWithParam<const char*> {};

TEST_P(SetupSheetScenes, TheSceneDoesWhatTheUserAsks) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const std::string program = zun::testing::ProgramPath("panel_test_sheet").string();
  EXPECT_EQ(x.Run(program, {zun::ui::testing::TestOutputDir("panel").string(), GetParam()}), 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SetupSheetScenes, ::testing::Values("setup", "cancel"));

}  // namespace
