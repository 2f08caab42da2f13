// Windows driven as a person drives them: each scene of the input program runs on a
// virtual X server of its own, clicked and typed at through the X test extension; its
// screenshots stay in the test output.
#include <gtest/gtest.h>

#include <string>

#include "ui/testing/qt_app.h"
#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

const std::string kInput = zun::testing::ProgramPath("ui_test_input").string();

class UserInput : public ::testing::TestWithParam<const char*> {};

TEST_P(UserInput, TheSceneDoesWhatTheUserAsks) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  EXPECT_EQ(x.Run(kInput, {zun::ui::testing::TestOutputDir().string(), GetParam()}), 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, UserInput,
                         ::testing::Values("modal", "sheet", "menu", "sizing", "fullscreen", "balloon"));

}  // namespace
