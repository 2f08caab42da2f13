// The channel pages driven by a user's real clicks and keys: each scene of the screens
// program runs on a virtual X server of its own; its screenshots stay in the test output.
#include <gtest/gtest.h>

#include <string>

#include "ui/testing/qt_app.h"
#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

class ChannelScreens : public ::testing::TestWithParam<const char*> {};

TEST_P(ChannelScreens, TheSceneDoesWhatTheUserAsks) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const std::string program = zun::testing::ProgramPath("channelsettings_screens").string();
  EXPECT_EQ(x.Run(program, {zun::ui::testing::TestOutputDir("channelsettings").string(), GetParam()}), 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ChannelScreens,
                         ::testing::Values("dvbt", "allchannel", "lock", "group", "firstrun", "prompt"));

}  // namespace
