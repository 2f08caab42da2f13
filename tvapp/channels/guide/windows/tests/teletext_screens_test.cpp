// The teletext windows driven on a virtual X server over the real teletext filter, on pages
// of the test's own and on the shipped broadcast's first multiplex (its first service's
// teletext on PID 0x203).
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

TEST(TeletextScreens, DigitsLinksRelayAndClose) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const auto folder = zun::testing::TestOutputDir("guide");
  const auto multiplex = zun::testing::BinaryDir() / "broadcast" / "474000.ts";
  EXPECT_EQ(x.Run(zun::testing::ProgramPath("guide_teletext_program").string(),
                  {folder.string(), multiplex.string(), "515", "257"}),
            0);
  EXPECT_TRUE(std::filesystem::exists(folder / "xvfb_teletext_page.png"));
  EXPECT_TRUE(std::filesystem::exists(folder / "xvfb_teletext_broadcast_100.png"));
}

}  // namespace
