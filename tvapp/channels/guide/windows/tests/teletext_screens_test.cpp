// The teletext windows driven on a virtual X server over the real teletext filter.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

TEST(TeletextScreens, DigitsLinksRelayAndClose) {
  zun::ui::testing::VirtualX x;
  if (!x.Running()) GTEST_SKIP() << "no virtual X server (Xvfb) installed";
  const auto folder = zun::testing::TestOutputDir("guide");
  EXPECT_EQ(x.Run(zun::testing::ProgramPath("guide_teletext_program").string(), {folder.string()}), 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "xvfb_teletext_page.png"));
}

}  // namespace
