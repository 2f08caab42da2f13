// The pointer and the caret as a person sees them: each scene of the system program runs on
// a virtual X server of its own; the pointer's picture is read from the server.
#include <gtest/gtest.h>

#include <string>

#include "ui/testing/qt_app.h"
#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

const std::string kSystem = zun::testing::ProgramPath("ui_test_system").string();

class SystemInput : public ::testing::TestWithParam<const char*> {};

TEST_P(SystemInput, TheSceneDoesWhatTheUserSees) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  EXPECT_EQ(x.Run(kSystem, {zun::ui::testing::TestOutputDir().string(), GetParam()}), 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SystemInput, ::testing::Values("cursor", "caret"));

}  // namespace
