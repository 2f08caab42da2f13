// The setup pages and the volume display driven as a person drives them: each scene of the
// screens program runs on a virtual X server of its own; its screenshots stay in the test
// output.
#include <gtest/gtest.h>

#include <string>

#include "ui/testing/qt_app.h"
#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

class PageScenes : public ::testing::TestWithParam<const char*> {};

TEST_P(PageScenes, TheSceneDoesWhatTheUserAsks) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const std::string program = zun::testing::ProgramPath("pages_screens").string();
  EXPECT_EQ(x.Run(program,
                  {zun::ui::testing::TestOutputDir("pages").string(), zun::testing::ProgramDir().string(), GetParam()}),
            0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, PageScenes,
                         ::testing::Values("skin", "osd", "capture", "analog", "dump", "vcr", "repaint", "analog-card",
                                           "dump-card", "osd-card"));

}  // namespace
