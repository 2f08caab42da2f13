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

int RunScene(const std::string& scene) {
  zun::ui::testing::VirtualX x;
  if (!x.Running()) return -2;
  return x.Run(kInput, {zun::ui::testing::TestOutputDir().string(), scene});
}

class UserInput : public ::testing::TestWithParam<const char*> {};

TEST_P(UserInput, TheSceneDoesWhatTheUserAsks) {
  const int status = RunScene(GetParam());
  if (status == -2) GTEST_SKIP() << "no virtual X server (Xvfb) installed";
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, UserInput,
                         ::testing::Values("modal", "sheet", "menu", "sizing", "fullscreen", "balloon"));

}  // namespace
