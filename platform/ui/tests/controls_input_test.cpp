// Controls driven as a person drives them: each scene of the controls program runs on a
// virtual X server of its own, clicked and typed at through the X test extension; its
// screenshots stay in the test output.
#include <gtest/gtest.h>

#include <string>

#include "ui/testing/qt_app.h"
#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

const std::string kControls = zun::testing::ProgramPath("ui_test_controls").string();

class ControlsInput : public ::testing::TestWithParam<const char*> {};

TEST_P(ControlsInput, TheSceneDoesWhatTheUserAsks) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  EXPECT_EQ(x.Run(kControls, {zun::ui::testing::TestOutputDir().string(), GetParam()}), 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ControlsInput, ::testing::Values("look", "combo", "tabs", "list"));

}  // namespace
