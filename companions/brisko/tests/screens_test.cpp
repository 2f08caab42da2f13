// The tray menu and the power-off countdown on a virtual X server, as screenshots.
#include <gtest/gtest.h>

#include <filesystem>

#include "xvfb.h"

namespace {

TEST(BriskoScreens, TheMenuAndTheCountdownShowOnAVirtualScreen) {
  zun::ui::testing::VirtualX x;
  if (!x.Running()) GTEST_SKIP() << "no virtual X server (Xvfb) installed";
  const auto folder = std::filesystem::path(ZUN_BINARY_DIR) / "test-output" / "brisko";
  std::filesystem::create_directories(folder);
  EXPECT_EQ(x.Run(BRISKO_SCREENS, {folder.string()}), 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "xvfb_tray_menu.png"));
  EXPECT_TRUE(std::filesystem::exists(folder / "xvfb_power_off.png"));
}

}  // namespace
