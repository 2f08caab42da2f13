// Where the TV program's windows show, on a virtual X server with the device host, the tray
// program and the splash as `./zun run` starts them: a fresh install's window and its two
// panels whole on small and large screens, and the panels beside the window in the z-order
// through full screen and always on top. Real keys and clicks through the X test extension;
// screenshots (kept in test-output/tvwindow) probed against the skin's own pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "guide/panel_geometry.h"
#include "tv_run_fixture.h"
#include "tvcore/layout/panel_layout.h"
#include "tvcore/settings.h"
#include "tvcore/skin/skin_loader.h"
#include "ui/testing/qt_app.h"
#include "ui/testing/user_input.h"
#include "ui/window.h"
#include "x_cursor.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;
namespace layout = zun::panel::layout;

// The skin's pictures: the control panel's normal look and the program panel's.
constexpr int kControlPanelNormal = 132;
constexpr int kProgramPanelNormal = zun::guide::kPanelNormalBitmap;

struct Screen {
  int width;
  int height;
};

std::string Where(const XPlace& place) {
  return std::to_string(place.left) + "," + std::to_string(place.top) + " " + std::to_string(place.width) + "x" +
         std::to_string(place.height);
}

bool WholeOn(const XPlace& place, const Screen& screen) {
  return place.left >= 0 && place.top >= 0 && place.left + place.width <= screen.width &&
         place.top + place.height <= screen.height;
}

// The share of the points of a shape (every third pixel of it, in the window's own
// coordinates) at which the screen shows the skin picture's pixel of that point: 1 when the
// shape is drawn from the picture and nothing covers it.
double SkinShown(const QImage& shot, const XPlace& place, const QImage& skin,
                 const std::function<bool(int, int)>& inside) {
  int points = 0;
  int shown = 0;
  for (int y = 0; y < skin.height(); y += 3) {
    for (int x = 0; x < skin.width(); x += 3) {
      if (!inside(x, y)) continue;
      ++points;
      const QPoint at(place.left + x, place.top + y);
      if (!shot.rect().contains(at)) continue;
      if (zun::ui::testing::ColourNear(shot, {at.x(), at.y()}, QColor(skin.pixel(x, y) & 0xFFFFFF), 12)) ++shown;
    }
  }
  return points == 0 ? 0.0 : static_cast<double>(shown) / points;
}

// The part's points within the panel's outline (the help and power buttons reach out of it)
// and off the program panel button, whose on look covers the power button's lowest rows.
double PanelPartShown(const QImage& shot, const XPlace& panel, const QImage& skin, int part) {
  return SkinShown(shot, panel, skin, [part](int x, int y) {
    return layout::InPartShape(part, x, y) && layout::InOutline(x, y) &&
           !layout::InPartShape(layout::kPartProgramPanel, x, y);
  });
}

double ProgramPanelPartShown(const QImage& shot, const XPlace& panel, const QImage& skin, int part) {
  const RECT rect = zun::guide::PanelLayout(0).PartRect(part);
  return SkinShown(shot, panel, skin, [&rect](int x, int y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
  });
}

class TvPlaceScreens : public TvRunScreens {
 protected:
  // The skin's picture `id`, as the run's settings name the skin.
  static QImage SkinPicture(int id) {
    const int ids[] = {id};
    const auto skin = zun::tvcore::SkinLoader(zun::tvcore::TvSettings()).Load(ids);
    return skin.has_value() ? zun::ui::ImageOf(skin->Get(id)) : QImage();
  }

  std::optional<XPlace> WaitForPlace(const std::string& title, int timeout_ms = 20000) {
    std::optional<XPlace> place;
    user_->WaitFor([&] { return (place = XWindowPlace(title)).has_value(); }, timeout_ms);
    return place;
  }
};

class FreshInstallScreens : public TvPlaceScreens, public ::testing::WithParamInterface<Screen> {
 protected:
  void SetUp() override {
    StartScreen(GetParam().width, GetParam().height);
    if (IsSkipped() || HasFatalFailure()) return;
    // A fresh install after its first run: the first-run scan is done, and no window place
    // has been kept yet.
    const fs::path ini = zun::testing::ScratchDir() / "fresh_place.ini";
    std::ofstream(ini) << "[APP_PATH]\nPATH=C:\\ZunTVDVBT\n[SHOW_WELCOM]\nFIRSTRUN=1\nRemoteCall=0\n"
                          "[MAINFRM_INFO]\nSHELL_FILE=blue.skn\n[CAPTUREIMAGE]\nSaveDrive=C:\\\n";
    StartRun({"--ini", ini.string()});
  }
};

// The window opens at 50, 50 in the small size and widens to the 16:9 picture; the control
// panel docks below its right part, which leaves the formula's place 49 pixels left of the
// screen: it shows at the screen's edge instead, and the program panel whole beside it. Each
// part shows the skin's picture: the panel's EPG, teletext, snapshot and setup buttons, its
// help and power buttons beside the program panel, and the program panel's Add and Delete.
TEST_P(FreshInstallScreens, TheWindowAndBothPanelsShowWholeOnTheScreen) {
  const Screen screen = GetParam();
  const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
  ASSERT_TRUE(Started()) << "the TV program starts";
  const QImage panel_skin = SkinPicture(kControlPanelNormal);
  const QImage list_skin = SkinPicture(kProgramPanelNormal);
  ASSERT_FALSE(panel_skin.isNull());
  ASSERT_FALSE(list_skin.isNull());
  std::optional<XPlace> tv;
  std::optional<XPlace> panel;
  const bool docked = user_->WaitFor(
      [&] {
        tv = XWindowPlace(kTvTitle);
        panel = XWindowPlace(kControlPanelTitle);
        return tv.has_value() && panel.has_value() && tv->width > 500 && panel->top == tv->top + tv->height - 32 &&
               WholeOn(*panel, screen);
      },
      30000);
  user_->Screenshot(out_, "place_fresh_" + size + ".png");
  ASSERT_TRUE(tv.has_value() && panel.has_value());
  EXPECT_TRUE(docked) << "the control panel docks below the window, whole on the screen: TV " << Where(*tv)
                      << ", panel " << Where(*panel);
  EXPECT_EQ(panel->left, std::max(0, tv->left + tv->width - 626)) << "as near its dock point as the screen lets it";
  // The pointer away from the parts, so none is lit.
  user_->MoveTo({screen.width - 5, 5});
  user_->Pause(500);
  QImage shot = user_->Screenshot();
  for (const int part : {layout::kPartEpg, layout::kPartTeletext, layout::kPartSnapshot, layout::kPartSetup}) {
    EXPECT_GT(PanelPartShown(shot, *panel, panel_skin, part), 0.9) << "part " << part << " shows whole";
  }

  // Alt+L shows the program panel beside the control panel, whole on the screen, and clear
  // of the picture.
  user_->Click({tv->left + tv->width / 2, tv->top + tv->height / 3});
  user_->Key("Alt+l");
  const std::optional<XPlace> programs = WaitForPlace(kProgramPanelTitle);
  ASSERT_TRUE(programs.has_value()) << "the program panel shows";
  user_->MoveTo({screen.width - 5, 5});
  user_->Pause(1000);
  panel = XWindowPlace(kControlPanelTitle);
  ASSERT_TRUE(panel.has_value());
  shot = user_->Screenshot(out_, "place_fresh_programs_" + size + ".png");
  EXPECT_TRUE(WholeOn(*programs, screen)) << Where(*programs);
  const int picture_right = tv->left + tv->width - 9;
  const int picture_bottom = tv->top + tv->height - 45;
  EXPECT_TRUE(programs->left >= picture_right || programs->top >= picture_bottom)
      << "the program panel " << Where(*programs) << " clear of the picture of " << Where(*tv);
  for (const int part : {layout::kPartHelp, layout::kPartPower}) {
    EXPECT_GT(PanelPartShown(shot, *panel, panel_skin, part), 0.9) << "the control panel's part " << part << " shows";
  }
  for (const int part : {zun::guide::kPartAdd, zun::guide::kPartDelete}) {
    EXPECT_GT(ProgramPanelPartShown(shot, *programs, list_skin, part), 0.9)
        << "the program panel's " << part << " shows";
  }
}

class ZOrderScreens : public TvPlaceScreens {
 protected:
  void SetUp() override {
    StartScreen();
    if (IsSkipped() || HasFatalFailure()) return;
    StartRun();
  }
};

// Full screen makes the TV window topmost and back; the window then takes the focus, which
// brings the control panel to the top again: its help and power buttons beside the
// window's cut corner show whole. F4 keeps the window and both panels above the others,
// and F4 again ends that for all three.
TEST_F(ZOrderScreens, ThePanelsStayAboveTheWindowAfterFullScreenAndGoOnTopWithIt) {
  ASSERT_TRUE(Started()) << "the TV program starts";
  const QImage panel_skin = SkinPicture(kControlPanelNormal);
  ASSERT_FALSE(panel_skin.isNull());
  const std::optional<XPlace> tv = XWindowPlace(kTvTitle);
  ASSERT_TRUE(tv.has_value());
  const POINT picture{tv->left + tv->width / 2, tv->top + tv->height / 3};
  const POINT away{1019, 5};
  const auto help_and_power_shown = [&](const std::string& shot_name) {
    user_->MoveTo(away);
    user_->Pause(700);
    const std::optional<XPlace> panel = XWindowPlace(kControlPanelTitle);
    if (!panel) return false;
    const QImage shot = user_->Screenshot(out_, shot_name);
    return PanelPartShown(shot, *panel, panel_skin, layout::kPartHelp) > 0.9 &&
           PanelPartShown(shot, *panel, panel_skin, layout::kPartPower) > 0.9;
  };
  EXPECT_TRUE(user_->WaitFor([&] { return help_and_power_shown("zorder_start.png"); }, 20000))
      << "the help and power buttons show at the start";
  user_->Click(picture);
  user_->Key("F11");
  EXPECT_TRUE(user_->WaitFor([&] {
    const std::optional<XPlace> full = XWindowPlace(kTvTitle);
    return full.has_value() && full->width >= 1024;
  })) << "full screen";
  user_->Pause(1500);
  user_->Key("F11");
  EXPECT_TRUE(user_->WaitFor([&] {
    const std::optional<XPlace> framed = XWindowPlace(kTvTitle);
    return framed.has_value() && framed->width < 1024 && XWindowPlace(kControlPanelTitle).has_value();
  })) << "framed again";
  EXPECT_TRUE(user_->WaitFor([&] { return help_and_power_shown("zorder_framed_again.png"); }, 5000))
      << "the help and power buttons show again beside the window";
  std::optional<XPlace> window = XWindowPlace(kTvTitle);
  std::optional<XPlace> panel = XWindowPlace(kControlPanelTitle);
  ASSERT_TRUE(window.has_value() && panel.has_value());
  EXPECT_GT(panel->stacking, window->stacking) << "the control panel above the window";
  EXPECT_FALSE(window->above) << "the window no longer stays on top";

  // F4: always on top, the window and both panels; F4 again: none of them.
  user_->Click(picture);
  user_->Key("Alt+l");
  ASSERT_TRUE(WaitForPlace(kProgramPanelTitle).has_value()) << "the program panel shows";
  // (Apart from the click before: two quick clicks on the picture are a double click.)
  user_->Pause(1000);
  user_->Click(picture);
  user_->Key("F4");
  const auto all_above = [&](bool above) {
    for (const char* title : {kTvTitle, kControlPanelTitle, kProgramPanelTitle}) {
      const std::optional<XPlace> place = XWindowPlace(title);
      if (!place.has_value() || place->above != above) return false;
    }
    return true;
  };
  EXPECT_TRUE(user_->WaitFor([&] { return all_above(true); })) << "all three stay on top";
  user_->Screenshot(out_, "zorder_on_top.png");
  user_->Pause(1000);
  user_->Click(picture);
  user_->Key("F4");
  EXPECT_TRUE(user_->WaitFor([&] { return all_above(false); })) << "none stays on top any more";
  user_->Screenshot(out_, "zorder_on_top_ended.png");
  window = XWindowPlace(kTvTitle);
  panel = XWindowPlace(kControlPanelTitle);
  const std::optional<XPlace> programs = XWindowPlace(kProgramPanelTitle);
  ASSERT_TRUE(window.has_value() && panel.has_value() && programs.has_value());
  EXPECT_GT(panel->stacking, window->stacking) << "the control panel above the window";
  EXPECT_GT(programs->stacking, window->stacking) << "the program panel above the window";
}

INSTANTIATE_TEST_SUITE_P(Screens, FreshInstallScreens, ::testing::Values(Screen{1024, 768}, Screen{1920, 1080}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
