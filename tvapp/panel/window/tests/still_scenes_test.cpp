// Stills taken with real clicks on the control panel on a virtual X server, handed to the
// real album program, whose window is grabbed; the screenshots stay in the test output.
#include <gtest/gtest.h>

#include <string>

#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

TEST(PanelStillScenes, StillsGoToTheRealAlbumAndASequenceCountsItsPictures) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const std::string program = zun::testing::ProgramPath("panel_test_stills").string();
  EXPECT_EQ(x.Run(program, {zun::testing::TestOutputDir("panel").string(), zun::testing::ProgramDir().string()}), 0);
}

}  // namespace
