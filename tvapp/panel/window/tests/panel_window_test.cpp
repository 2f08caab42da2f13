// The control panel window in each skin driven with real input on a virtual X server; its
// screenshots stay in the test output.
#include <gtest/gtest.h>

#include <string>

#include "ui/testing/qt_app.h"
#include "ui/testing/virtual_x.h"
#include "zun/testing/test_paths.h"

namespace {

struct Skin {
  const char* file;
  bool installed;  // in the programs' skins folder, else the tests'; "none": no skin at all
};

class PanelWindowSkins : public ::testing::TestWithParam<Skin> {};

TEST_P(PanelWindowSkins, PartsShowTheirLooksAndClicksChangeTheMode) {
  zun::ui::testing::VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  const std::string program = zun::testing::ProgramPath("panel_test_window").string();
  const std::string skins =
      (GetParam().installed ? zun::testing::ProgramDir() : zun::testing::BinaryDir() / "test-programs").string();
  EXPECT_EQ(x.Run(program, {zun::ui::testing::TestOutputDir("panel").string(), skins, GetParam().file}), 0);
}

INSTANTIATE_TEST_SUITE_P(Skins, PanelWindowSkins,
                         ::testing::Values(Skin{"blue.skn", true}, Skin{"black.skn", true}, Skin{"flat.skn", false},
                                           Skin{"none", false}));

}  // namespace
