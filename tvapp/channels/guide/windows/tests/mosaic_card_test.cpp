// The preview mosaic on the simulated card, on a virtual X server: a cycle through the
// shipped programs with a failed tune retried, the video in the live cell, the pick and
// the return to the start program.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

TEST(MosaicCardScreens, ACycleOfStillsTheLiveVideoThePickAndTheReturn) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const auto folder = zun::testing::TestOutputDir("guide");
  const auto program = zun::testing::ProgramPath("guide_mosaic_card_program");
  EXPECT_EQ(x.Run(program.string(), {folder.string(), program.parent_path().string(),
                                     (zun::testing::BinaryDir() / "broadcast").string()}),
            0);
  EXPECT_TRUE(std::filesystem::exists(folder / "xvfb_mosaic_card.png"));
}

}  // namespace
