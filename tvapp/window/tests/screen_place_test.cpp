// Where the TV program's windows show, on a virtual X server with the device host, the tray
// program and the splash as `./zun run` starts them: the window whole and its two panels
// docked on small and large screens, with a fresh install's settings and the run's, none
// covering another's buttons; the panels docked at the window as it stands after full
// screen, always on top and the preview; the panels beside the window in the z-order
// through full screen, always on top and the window taking the focus; and the window a
// click gives the focus coming up over the panels without a window manager. Real keys and
// clicks through the X test extension; screenshots (kept in test-output/tvwindow) probed
// against the skin's own pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "tv_run_fixture.h"
#include "tvcore/layout/frame_layout.h"
#include "tvcore/layout/panel_layout.h"
#include "tvcore/layout/program_panel_geometry.h"
#include "tvcore/settings.h"
#include "tvcore/skin/skin_loader.h"
#include "tvcore/window/window_state.h"
#include "ui/testing/qt_app.h"
#include "ui/testing/user_input.h"
#include "ui/window.h"
#include "x_cursor.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;
namespace layout = zun::panel::layout;

namespace frame = zun::tvcore::frame;

// The skin's pictures: the TV window's frame, the control panel's normal look and the
// program panel's.
constexpr int kFrameNormal = 138;
constexpr int kControlPanelNormal = 132;
constexpr int kProgramPanelNormal = zun::guide::kPanelNormalBitmap;
// The title of the teletext window (the teletext frame).
constexpr const char* kTeletextTitle = "Display";

struct Screen {
  int width;
  int height;
};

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

// The share of the TV window's power button and circular control (out of the frame's cut
// ellipse) at which the screen shows the frame picture 138 as the frame draws its bottom
// right piece: 1 when no other window covers the window's own buttons.
double FrameButtonsShown(const QImage& shot, const XPlace& tv, const QImage& skin) {
  const int width = tv.width - 6;
  const int height = tv.height - 6;
  // The frame's bottom-right piece: 189 x 36 at (W - 189, H - 36) from the picture's
  // (176, 246); the cut ellipse (W - 189, H - 21) .. (W - 53, H + 88).
  const int piece_left = width - 189;
  const int piece_top = height - 36;
  const double cx = width - 121.0;
  const double cy = height + 33.5;
  int points = 0;
  int shown = 0;
  for (const frame::Box& button : {frame::kDialImage, frame::kPowerImage}) {
    for (int y = button.y; y < button.y + button.height; y += 2) {
      for (int x = button.x; x < button.x + button.width; x += 2) {
        const int client_x = piece_left + x - 176;
        const int client_y = piece_top + y - 246;
        const double ex = (client_x + 0.5 - cx) / 68.0;
        const double ey = (client_y + 0.5 - cy) / 54.5;
        if (ex * ex + ey * ey <= 1.15) continue;
        ++points;
        const QPoint at(tv.left + 3 + client_x, tv.top + 3 + client_y);
        if (shot.rect().contains(at) &&
            zun::ui::testing::ColourNear(shot, {at.x(), at.y()}, QColor(skin.pixel(x, y) & 0xFFFFFF), 12)) {
          ++shown;
        }
      }
    }
  }
  return points == 0 ? 0.0 : static_cast<double>(shown) / points;
}

class TvPlaceScreens : public TvRunScreens {
 protected:
  // The skin's picture `id`, as the run's settings name the skin.
  static QImage SkinPicture(int id) {
    const int ids[] = {id};
    const auto skin = zun::tvcore::SkinLoader(zun::tvcore::TvSettings()).Load(ids);
    return skin.has_value() ? zun::ui::ImageOf(skin->Get(id)) : QImage();
  }

  // A click into the picture at `picture`, F11 until the window fills the screen, and F11
  // again.
  void FullScreenAndBack(POINT picture) {
    user_->Click(picture);
    user_->Key("F11");
    EXPECT_TRUE(user_->WaitFor([&] {
      const std::optional<XPlace> full = XWindowPlace(kTvTitle);
      return full.has_value() && full->width >= 1024;
    })) << "full screen";
    user_->Pause(1500);
    user_->Key("F11");
  }

  // Starts the run with a fresh install's settings after its first run: the first-run
  // scan is done, and no window place has been kept yet (the window at 50, 50 in the small
  // size); or, with `kept`, the window's client area kept there (left, top, width, height).
  void StartFresh(std::optional<RECT> kept = std::nullopt) {
    const fs::path ini = zun::testing::ScratchDir() / "fresh_place.ini";
    std::ofstream settings(ini);
    settings << "[APP_PATH]\nPATH=C:\\ZunTVDVBT\n[SHOW_WELCOM]\nFIRSTRUN=1\nRemoteCall=0\n"
                "[MAINFRM_INFO]\nSHELL_FILE=blue.skn\n";
    if (kept) {
      settings << "MainFrmPos_left=" << kept->left << "\nMainFrmPos_top=" << kept->top
               << "\nMainFrmPos_right=" << kept->right << "\nMainFrmPos_bottom=" << kept->bottom << "\n";
    }
    settings << "[CAPTUREIMAGE]\nSaveDrive=C:\\\n";
    settings.close();
    StartRun({"--ini", ini.string()});
  }

  std::optional<XPlace> WaitForPlace(const std::string& title, int timeout_ms = 20000) {
    std::optional<XPlace> place;
    user_->WaitFor([&] { return (place = XWindowPlace(title)).has_value(); }, timeout_ms);
    return place;
  }
};

// A screen and the settings the run starts with: a fresh install's (the window at 50, 50
// in the small size, 530 wide once it took the picture's 16:9) or the run's own (at 40, 40
// in the medium size, 871 wide in 16:9).
struct Placing {
  const char* settings;
  Screen screen;
  int wide;
};

class PlacingScreens : public TvPlaceScreens, public ::testing::WithParamInterface<Placing> {
 protected:
  void SetUp() override {
    StartScreen(GetParam().screen.width, GetParam().screen.height);
    if (IsSkipped() || HasFatalFailure()) return;
    if (std::string(GetParam().settings) == "run") {
      StartRun();
    } else {
      StartFresh();
    }
  }
};

// The control panel docks at its dock point below the window's right part, and where that
// lies off the screen the window moves until it fits (a fresh install's window would put it
// 49 pixels left of the screen); Alt+L shows the program panel docked beside it, and where
// that reaches beyond the screen (the run's window on 1024 x 768) the window moves again.
// All three are where the docking rule puts them against each other, the panels whole on
// the screen, and none covers another's buttons: the window's power button and circular
// control, the panel's EPG, teletext, snapshot, setup, help, minimise and power buttons and
// the program panel's Add and Delete all show the skin's pictures, and the program panel
// stays clear of the picture.
TEST_P(PlacingScreens, TheWindowMovesSoThatItsDockedPanelsShowWholeAndCoverNoButtons) {
  const Screen screen = GetParam().screen;
  const std::string name =
      std::string(GetParam().settings) + "_" + std::to_string(screen.width) + "x" + std::to_string(screen.height);
  ASSERT_TRUE(Started()) << "the TV program starts";
  const QImage frame_skin = SkinPicture(kFrameNormal);
  const QImage panel_skin = SkinPicture(kControlPanelNormal);
  const QImage list_skin = SkinPicture(kProgramPanelNormal);
  ASSERT_FALSE(frame_skin.isNull());
  ASSERT_FALSE(panel_skin.isNull());
  ASSERT_FALSE(list_skin.isNull());
  std::string where;
  const bool docked = user_->WaitFor(
      [&] {
        const std::optional<XPlace> tv = XWindowPlace(kTvTitle);
        const std::optional<XPlace> panel = XWindowPlace(kControlPanelTitle);
        return tv && panel && tv->width == GetParam().wide && DockedByTheRule(&where) && WholeOn(*tv, screen) &&
               WholeOn(*panel, screen);
      },
      30000);
  user_->Screenshot(out_, "place_" + name + ".png");
  EXPECT_TRUE(docked) << "the control panel docks at the window, both whole on the screen: " << where;
  std::optional<XPlace> tv = XWindowPlace(kTvTitle);
  std::optional<XPlace> panel = XWindowPlace(kControlPanelTitle);
  ASSERT_TRUE(tv.has_value() && panel.has_value());
  // The pointer away from the parts, so none is lit.
  user_->MoveTo({screen.width - 5, 5});
  user_->Pause(500);
  QImage shot = user_->Screenshot();
  EXPECT_GT(FrameButtonsShown(shot, *tv, frame_skin), 0.9) << "the window's own buttons show: " << where;
  for (const int part : {layout::kPartEpg, layout::kPartTeletext, layout::kPartSnapshot, layout::kPartSetup}) {
    EXPECT_GT(PanelPartShown(shot, *panel, panel_skin, part), 0.9) << "part " << part << " shows whole";
  }

  // Alt+L shows the program panel docked beside the control panel and clear of the picture,
  // the window whole on the screen: the program panel whole too where the three fit side by
  // side, else the window at the screen's left edge and the program panel reaching beyond
  // the right one.
  user_->Click({tv->left + 200, tv->top + tv->height / 3});
  user_->Key("Alt+l");
  const bool beside = user_->WaitFor(
      [&] {
        const TvPlaces places = ReadTvPlaces();
        where = Where(places);
        return places.programs && DockedByTheRule(places) && OnTheScreen(places, screen.width, screen.height);
      },
      20000);
  user_->MoveTo({screen.width - 5, 5});
  user_->Pause(1000);
  shot = user_->Screenshot(out_, "place_programs_" + name + ".png");
  std::optional<XPlace> programs = XWindowPlace(kProgramPanelTitle);
  ASSERT_TRUE(programs.has_value()) << "the program panel shows";
  EXPECT_TRUE(beside) << "the program panel docks beside the panel, the window whole on the screen: " << where;
  tv = XWindowPlace(kTvTitle);
  panel = XWindowPlace(kControlPanelTitle);
  programs = XWindowPlace(kProgramPanelTitle);
  ASSERT_TRUE(tv.has_value() && panel.has_value() && programs.has_value());
  EXPECT_TRUE(WholeOn(*tv, screen)) << "the window's edges on the screen: " << where;
  EXPECT_TRUE(WholeOn(*panel, screen)) << where;
  const int picture_right = tv->left + tv->width - 9;
  const int picture_bottom = tv->top + tv->height - 45;
  EXPECT_TRUE(programs->left >= picture_right || programs->top >= picture_bottom)
      << "the program panel clear of the picture: " << where;
  EXPECT_GT(FrameButtonsShown(shot, *tv, frame_skin), 0.9) << "the window's own buttons show: " << where;
  for (const int part : {layout::kPartHelp, layout::kPartMinimize, layout::kPartPower}) {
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
  FullScreenAndBack(picture);
  EXPECT_TRUE(user_->WaitFor([&] {
    const std::optional<XPlace> framed = XWindowPlace(kTvTitle);
    return framed.has_value() && framed->width < 1024 && XWindowPlace(kControlPanelTitle).has_value();
  })) << "framed again";
  EXPECT_TRUE(user_->WaitFor([&] { return help_and_power_shown("zorder_framed_again.png"); }, 20000))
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

// F11 and back, F4 and back, and the preview (F2) and back, each leave both panels where
// the docking rule puts them against the window as it now stands, and the window whole on
// the 1024 x 768 screen, also once the program panel beside the control panel made it move,
// and after the program panel hides again. After full screen a click on the window's
// volume-up segment turns the volume up: no panel lies over it (the panel's power button
// there would end the program).
TEST_F(ZOrderScreens, ThePanelsDockAtTheWindowAsItStandsAfterFullScreenOnTopAndThePreview) {
  ASSERT_TRUE(Started()) << "the TV program starts";
  std::string where;
  // The window takes the picture's 16:9 (871 wide) and the panel follows it.
  const auto docked = [&](const std::string& shot_name) {
    const bool by_rule = user_->WaitFor(
        [&] {
          const std::optional<XPlace> tv = XWindowPlace(kTvTitle);
          return tv && tv->width == 871 && DockedByTheRule(&where) && WholeOn(*tv, Screen{1024, 768});
        },
        15000);
    user_->Screenshot(out_, shot_name);
    return by_rule;
  };
  ASSERT_TRUE(docked("dock_start.png")) << "docked at the start: " << where;
  std::optional<XPlace> tv = XWindowPlace(kTvTitle);
  ASSERT_TRUE(tv.has_value());
  const auto picture = [&] {
    const std::optional<XPlace> now = XWindowPlace(kTvTitle);
    const XPlace at = now.value_or(XPlace{});
    return POINT{at.left + 200, at.top + at.height / 3};
  };

  FullScreenAndBack(picture());
  EXPECT_TRUE(docked("dock_after_full_screen.png")) << "docked after full screen: " << where;
  // The window's volume-up segment: (42, 15) of the circular control's 50 x 30 block at
  // (W - 75, H - 32) of the client area.
  tv = XWindowPlace(kTvTitle);
  ASSERT_TRUE(tv.has_value());
  user_->Click({tv->left + tv->width - 36, tv->top + tv->height - 20});
  user_->MoveTo({1019, 5});
  user_->Pause(2000);
  user_->Screenshot(out_, "dock_volume_up.png");
  EXPECT_TRUE(XWindowPlace(kTvTitle).has_value() && !Ended(run_pid_, std::chrono::milliseconds(0)))
      << "the click on volume up leaves the program running";

  // F4 with the program panel shown, and F4 again.
  user_->Pause(1000);
  user_->Click(picture());
  user_->Key("Alt+l");
  ASSERT_TRUE(WaitForPlace(kProgramPanelTitle).has_value()) << "the program panel shows";
  EXPECT_TRUE(docked("dock_programs.png")) << "both docked: " << where;
  user_->Pause(1000);
  user_->Click(picture());
  user_->Key("F4");
  EXPECT_TRUE(user_->WaitFor([] { return XWindowPlace(kTvTitle).value_or(XPlace{}).above; })) << "on top";
  EXPECT_TRUE(docked("dock_on_top.png")) << "docked on top: " << where;
  user_->Pause(1000);
  user_->Click(picture());
  user_->Key("F4");
  EXPECT_TRUE(user_->WaitFor([] { return !XWindowPlace(kTvTitle).value_or(XPlace{}).above; })) << "on top ended";
  EXPECT_TRUE(docked("dock_on_top_ended.png")) << "docked after on top: " << where;

  // The preview and back.
  user_->Pause(1000);
  user_->Click(picture());
  user_->Key("F2");
  EXPECT_TRUE(user_->WaitFor([] { return XWindowPlace(zun::tvcore::kPreviewTitle).has_value(); }, 15000))
      << "the preview opens";
  user_->Pause(2000);
  user_->Key("Escape");
  EXPECT_TRUE(user_->WaitFor([] { return !XWindowPlace(zun::tvcore::kPreviewTitle).has_value(); }, 15000))
      << "Esc ends it";
  EXPECT_TRUE(docked("dock_after_preview.png")) << "docked after the preview: " << where;

  // Alt+L hides the program panel, and F11 and back leave the window whole.
  user_->Pause(1000);
  user_->Click(picture());
  user_->Key("Alt+l");
  EXPECT_TRUE(user_->WaitFor([] { return !XWindowPlace(kProgramPanelTitle).has_value(); }, 15000))
      << "Alt+L hides the program panel";
  user_->Pause(1000);
  FullScreenAndBack(picture());
  EXPECT_TRUE(docked("dock_after_full_screen_again.png")) << "docked after full screen again: " << where;
}

// A window manager raises the window it is clicked into over the others and gives it the
// focus: here the program panel stands over the picture (dragged there by its title strip),
// the user clicked into the picture and then away from the program, and the TV window is
// raised over both panels; given the focus again, the window brings both panels up over
// itself, as the screen shows: the program panel's buttons over the picture, and the
// control panel's top rows over the window's bottom edge.
TEST_F(ZOrderScreens, TheWindowTakingTheFocusBringsBothPanelsUpOverIt) {
  ASSERT_TRUE(Started()) << "the TV program starts";
  const QImage panel_skin = SkinPicture(kControlPanelNormal);
  const QImage list_skin = SkinPicture(kProgramPanelNormal);
  ASSERT_FALSE(panel_skin.isNull());
  ASSERT_FALSE(list_skin.isNull());
  std::string where;
  ASSERT_TRUE(user_->WaitFor(
      [&] {
        const std::optional<XPlace> tv = XWindowPlace(kTvTitle);
        return tv && tv->width == 871 && DockedByTheRule(&where);
      },
      20000))
      << where;
  std::optional<XPlace> tv = XWindowPlace(kTvTitle);
  ASSERT_TRUE(tv.has_value());
  user_->Click({tv->left + 200, tv->top + tv->height / 3});
  user_->Key("Alt+l");
  std::optional<XPlace> programs = WaitForPlace(kProgramPanelTitle);
  ASSERT_TRUE(programs.has_value()) << "the program panel shows";
  user_->Pause(1000);
  tv = XWindowPlace(kTvTitle);
  programs = XWindowPlace(kProgramPanelTitle);
  ASSERT_TRUE(tv.has_value() && programs.has_value());
  // Dragged by its title strip to stand over the picture.
  const POINT grab{programs->left + 120, programs->top + 12};
  const POINT target{tv->left + 150, tv->top + 60};
  user_->MoveTo(grab);
  user_->Press();
  user_->MoveTo({grab.x, grab.y + 1});
  user_->Pause(300);
  for (int step = 1; step <= 10; ++step) {
    user_->MoveTo(
        {grab.x + (target.x - programs->left) * step / 10, grab.y + 1 + (target.y - programs->top) * step / 10});
    user_->Pause(30);
  }
  user_->Pause(300);
  user_->Release();
  const POINT away{1019, 5};
  user_->MoveTo(away);
  // (The system's drag may lag the last steps: anywhere over the picture will do.)
  ASSERT_TRUE(user_->WaitFor([&] {
    programs = XWindowPlace(kProgramPanelTitle);
    return programs && programs->left >= tv->left + 9 && programs->left + programs->width <= tv->left + tv->width - 9 &&
           programs->top >= tv->top + 9 && programs->top + programs->height <= tv->top + tv->height - 45;
  })) << "the program panel stands over the picture: "
      << (programs ? Where(*programs) : std::string("none"));

  // The program panel's buttons, and the control panel's rows 28 to 31 of its outline (over
  // the window's bottom rows) outside the ring's ellipse (under the window's cut).
  const auto shown = [&](const QImage& shot) {
    const std::optional<XPlace> panel = XWindowPlace(kControlPanelTitle);
    const std::optional<XPlace> list = XWindowPlace(kProgramPanelTitle);
    if (!panel || !list) return std::make_pair(0.0, 0.0);
    const double list_shown = std::min(ProgramPanelPartShown(shot, *list, list_skin, zun::guide::kPartAdd),
                                       ProgramPanelPartShown(shot, *list, list_skin, zun::guide::kPartDelete));
    const double strip_shown = SkinShown(shot, *panel, panel_skin, [](int x, int y) {
      const double ex = (x + 0.5 - 500.0) / 78.0;
      const double ey = (y + 0.5 - 81.0) / 77.0;
      return y >= 28 && y < 32 && layout::InOutline(x, y) && ex * ex + ey * ey > 1.2;
    });
    return std::make_pair(list_shown, strip_shown);
  };
  // The user clicks into the picture beside the program panel, then elsewhere (the focus
  // leaves the program).
  user_->Click({tv->left + tv->width - 150, tv->top + tv->height / 2});
  user_->MoveTo(away);
  user_->Pause(1000);
  XFocusAway();
  user_->Pause(500);
  ASSERT_TRUE(XRaise(kTvTitle));
  user_->Pause(1000);
  const auto covered = shown(user_->Screenshot(out_, "focus_window_raised.png"));
  EXPECT_LT(covered.first, 0.5) << "the raised window covers the program panel";
  EXPECT_LT(covered.second, 0.5) << "the raised window covers the control panel's top rows";
  ASSERT_TRUE(XFocus(kTvTitle));
  std::pair<double, double> now;
  EXPECT_TRUE(user_->WaitFor([&] {
    now = shown(user_->Screenshot());
    return now.first > 0.9 && now.second > 0.9;
  })) << "both panels come up over the window: program panel "
      << now.first << ", control panel " << now.second;
  user_->Screenshot(out_, "focus_window_focused.png");
  tv = XWindowPlace(kTvTitle);
  const std::optional<XPlace> panel = XWindowPlace(kControlPanelTitle);
  programs = XWindowPlace(kProgramPanelTitle);
  ASSERT_TRUE(tv.has_value() && panel.has_value() && programs.has_value());
  EXPECT_GT(panel->stacking, tv->stacking) << "the control panel above the window";
  EXPECT_GT(programs->stacking, tv->stacking) << "the program panel above the window";
}

INSTANTIATE_TEST_SUITE_P(Screens, PlacingScreens,
                         ::testing::Values(Placing{"fresh", {1024, 768}, 530}, Placing{"fresh", {1920, 1080}, 530},
                                           Placing{"run", {1024, 768}, 871}, Placing{"run", {1920, 1080}, 871}),
                         [](const ::testing::TestParamInfo<Placing>& info) {
                           return std::string(info.param.settings) + "_" + std::to_string(info.param.screen.width) +
                                  "x" + std::to_string(info.param.screen.height);
                         });

}  // namespace
