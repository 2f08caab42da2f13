// The EPG dialog driven on a virtual X server over the real EIT filter and the shipped
// broadcast captures.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

TEST(EpgScreens, TreeListsTabsHandOffAndProgramChange) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const auto folder = zun::testing::TestOutputDir("guide");
  const auto streams = zun::testing::TestData("streams/eit-a.ts").parent_path();
  EXPECT_EQ(x.Run(zun::testing::ProgramPath("guide_epg_program").string(),
                  {folder.string(), zun::testing::SourceDir().string(), streams.string()}),
            0);
  EXPECT_TRUE(std::filesystem::exists(folder / "xvfb_epg_now_next.png"));
}

}  // namespace
