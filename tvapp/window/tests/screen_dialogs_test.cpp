// The TV program's dialogs as a person opens them, on a virtual X server with the device
// host, the tray program and the splash as `./zun run` starts them: real keys and clicks
// through the X test extension, screenshots (kept in test-output/tvwindow) checked by pixel
// probes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_icon.h"
#include "title/title.h"
#include "tv_run_fixture.h"
#include "tvcore/layout/panel_layout.h"
#include "tvcore/layout/program_panel_geometry.h"
#include "ui/testing/qt_app.h"
#include "ui/testing/user_input.h"
#include "ui/window.h"
#include "win/profile.h"
#include "x_cursor.h"
#include "zun/testing/test_paths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zun::ui::testing::AreaChanged;
using zun::ui::testing::AreaDrawn;
using zun::ui::testing::DarkPixels;
using zun::ui::testing::LightPixels;
using zun::ui::testing::UserInput;

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
// A place in the TV window's picture (./zun run's ZunDVBT.ini puts its client area at
// 40, 40).
constexpr POINT kInPicture{340, 340};

bool WholeOnScreen(const XPlace& place) {
  return place.left >= 0 && place.top >= 0 && place.left + place.width <= kScreenWidth &&
         place.top + place.height <= kScreenHeight;
}

RECT AreaOf(const XPlace& place) {
  return RECT{std::max(place.left, 0), std::max(place.top, 0), std::min(place.left + place.width, kScreenWidth),
              std::min(place.top + place.height, kScreenHeight)};
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class TvDialogScreens : public TvRunScreens {
 protected:
  void SetUp() override { StartScreen(); }

  // Clicks the control panel's part `part` (its middle).
  void ClickPanelPart(int part) {
    const std::optional<XPlace> panel = XWindowPlace(kControlPanelTitle);
    ASSERT_TRUE(panel.has_value()) << "the control panel shows";
    const zun::panel::layout::Look look = zun::panel::layout::FindPart(part)->look;
    user_->Click({panel->left + look.x + look.width / 2, panel->top + look.y + look.height / 2});
  }

  std::optional<XPlace> WaitForPlace(const std::string& title, int timeout_ms = 20000) {
    std::optional<XPlace> place;
    user_->WaitFor([&] { return (place = XWindowPlace(title)).has_value(); }, timeout_ms);
    return place;
  }
};

// Places in the EPG dialog from its top-left corner: the service tree's rows below the
// first, the mode tabs and the first rows of the event list.
constexpr RECT kEpgLaterServices{20, 24, 190, 60};
constexpr POINT kEpgFirstService{56, 15};
constexpr POINT kEpgScheduleTab{326, 20};
constexpr RECT kEpgFirstEvents{212, 84, 828, 120};

RECT Within(const XPlace& place, const RECT& part) {
  return RECT{place.left + part.left, place.top + part.top, place.left + part.right, place.top + part.bottom};
}

TEST_F(TvDialogScreens, TheEpgListsTheWatchedMultiplexsServicesAndTheirEvents) {
  StartRun();
  ASSERT_TRUE(Started()) << "the TV program starts";
  char epg_title[260] = {};
  GetEPGTitle(epg_title, sizeof epg_title);
  ClickPanelPart(zun::panel::layout::kPartEpg);
  const std::optional<XPlace> epg = WaitForPlace(epg_title);
  ASSERT_TRUE(epg.has_value()) << "the EPG dialog opens";
  // Whole on the screen, centred over its owner, the control panel, as far as the screen
  // lets it.
  EXPECT_TRUE(WholeOnScreen(*epg)) << Where(*epg);
  // The services of the watched multiplex: the current one chosen, the others below it.
  EXPECT_TRUE(user_->WaitFor([&] { return DarkPixels(user_->Screenshot(), Within(*epg, kEpgLaterServices)) > 40; }))
      << "the services show";
  user_->Screenshot(out_, "epg_services.png");
  // Their events come as the guide collects them; a double click on the service shows
  // what it has.
  const POINT service{epg->left + kEpgFirstService.x, epg->top + kEpgFirstService.y};
  const auto events_shown = [&] {
    user_->DoubleClick(service);
    user_->Pause(700);
    return DarkPixels(user_->Screenshot(), Within(*epg, kEpgFirstEvents)) > 40;
  };
  const bool now_next = user_->WaitFor(events_shown, 60000);
  user_->Screenshot(out_, "epg_now_next.png");
  EXPECT_TRUE(now_next) << "the chosen service's present and following events show";
  // The Schedule tab: the guide collects the schedule of the day.
  user_->Click({epg->left + kEpgScheduleTab.x, epg->top + kEpgScheduleTab.y});
  const bool schedule = user_->WaitFor(events_shown, 60000);
  user_->Screenshot(out_, "epg_schedule.png");
  EXPECT_TRUE(schedule) << "the service's schedule shows";
}

TEST_F(TvDialogScreens, TheDockedPanelStaysOnTheScreenAndItsHelpMenusAboutShowsTheIconAndTexts) {
  StartRun();
  ASSERT_TRUE(Started()) << "the TV program starts";
  // The control panel docks below the TV window's right part; ./zun run places the window so
  // that both show whole on a 1024 x 768 screen, also once the window took the picture's
  // 16:9 shape (client 865 x 522 from 652 x 522).
  EXPECT_TRUE(WidenedTvWindow().has_value()) << "the TV window takes the 16:9 picture's shape";
  // The panel follows the window to its dock spot, 626 pixels left of the window's right
  // edge and 32 above its bottom.
  std::optional<XPlace> panel;
  std::optional<XPlace> tv;
  EXPECT_TRUE(user_->WaitFor([&] {
    panel = XWindowPlace(kControlPanelTitle);
    tv = XWindowPlace(kTvTitle);
    return panel.has_value() && tv.has_value() && panel->left == tv->left + tv->width - 626 &&
           panel->top == tv->top + tv->height - 32;
  })) << "the control panel docks below the TV window";
  ASSERT_TRUE(panel.has_value() && tv.has_value());
  EXPECT_TRUE(WholeOnScreen(*tv)) << Where(*tv);
  EXPECT_TRUE(WholeOnScreen(*panel)) << Where(*panel);
  user_->Screenshot(out_, "dialogs_docked_panel.png");
  ASSERT_TRUE(panel.has_value());
  const zun::panel::layout::Look help = zun::panel::layout::FindPart(zun::panel::layout::kPartHelp)->look;
  const POINT at{panel->left + help.x + help.width / 2, panel->top + help.y + help.height / 2};
  std::optional<XPlace> about;
  const bool shown = user_->WaitFor(
      [&] {
        // The menu opens where the button was clicked, About its first item.
        user_->Click(at);
        user_->Pause(700);
        user_->Click({at.x + 30, at.y + 10});
        user_->Pause(700);
        // The About box carries the TV window's title; it is the smaller of the two.
        for (const XPlace& place : XWindowPlaces(kTvTitle))
          if (place.width < 400) about = place;
        return about.has_value();
      },
      20000);
  ASSERT_TRUE(shown) << "the About box opens";
  // Icon 128 at its top left, its texts beside it.
  const RECT icon_area{about->left, about->top, about->left + 60, about->top + 60};
  const RECT text_area{about->left + 60, about->top + 10, about->left + 200, about->top + 90};
  QImage shot;
  EXPECT_TRUE(user_->WaitFor([&] {
    shot = user_->Screenshot();
    return zun::ui::testing::ColourInArea(shot, icon_area, QColor::fromRgba(zun::tvwindow::kProgramIconScreen), 6) &&
           zun::ui::testing::ColourInArea(shot, icon_area, QColor::fromRgba(zun::tvwindow::kProgramIconFrame), 6) &&
           DarkPixels(shot, text_area) > 40;
  })) << "the program's icon and the box's texts show";
  user_->Screenshot(out_, "dialogs_about.png");
  // OK, at the bottom right.
  user_->Click({about->left + about->width * 157 / 190, about->top + about->height * 63 / 78});
  EXPECT_TRUE(user_->WaitFor([&] { return XWindowPlaces(kTvTitle).size() == 1; })) << "OK closes it";
}

TEST_F(TvDialogScreens, AddProgramClosesWithCancelOrEscapeAndRenameKeepsTheNewName) {
  StartRun();
  ASSERT_TRUE(Started()) << "the TV program starts";
  // The program panel (Alt+L).
  user_->Click(kInPicture);
  user_->Key("Alt+l");
  std::optional<XPlace> programs = WaitForPlace(kProgramPanelTitle);
  ASSERT_TRUE(programs.has_value()) << "the program panel shows";
  // The panel follows the control panel when the start's picture widens the TV window and
  // the window moves so that its docked panels fit on the screen: the clicks below go where
  // it stands once that has happened.
  std::string where;
  EXPECT_TRUE(DockedAtThePicture(&where)) << "the panels stand docked at the picture's window: " << where;
  const zun::guide::PanelLayout layout(0);
  const RECT add = layout.PartRect(zun::guide::kPartAdd);
  // Add Program lists every program; its Cancel, and Escape as a dialog's Cancel, close it.
  struct Closing {
    const char* how;
    bool by_key;
  };
  for (const Closing closing : {Closing{"Cancel", false}, Closing{"Escape", true}}) {
    SCOPED_TRACE(closing.how);
    // A click on Add where the panel shows now, again while no dialog comes (on a loaded
    // machine the panel may still take its place after it first showed; while the dialog
    // is open the panel, its owner, takes no clicks).
    std::optional<XPlace> adding;
    user_->WaitFor(
        [&] {
          programs = XWindowPlace(kProgramPanelTitle);
          if (!programs.has_value()) return false;
          user_->Click({programs->left + (add.left + add.right) / 2, programs->top + (add.top + add.bottom) / 2});
          return (adding = WaitForPlace("Add Program", 5000)).has_value();
        },
        30000);
    ASSERT_TRUE(adding.has_value()) << "the Add Program dialog opens";
    EXPECT_TRUE(user_->WaitFor([&] { return DarkPixels(user_->Screenshot(), AreaOf(*adding)) > 200; }))
        << "its list of programs shows";
    user_->Screenshot(out_, std::string("dialogs_add_program_") + closing.how + ".png");
    if (closing.by_key) {
      user_->Key("Escape");
    } else {
      // Cancel: the right one of the two buttons at the bottom (dialog units 110..160 of
      // 200 across, 199..213 of 220 down).
      user_->Click({adding->left + adding->width * 135 / 200, adding->top + adding->height * 206 / 220});
    }
    EXPECT_TRUE(user_->WaitFor([&] { return !XWindowPlace("Add Program").has_value(); })) << "it closes";
  }

  // Rename from the list's menu (the right button on the first row): the prompt takes the
  // new name, and the row shows it.
  programs = XWindowPlace(kProgramPanelTitle);
  ASSERT_TRUE(programs.has_value());
  const RECT list = layout.ListRect();
  const RECT first_row{programs->left + list.left, programs->top + list.top, programs->left + list.right,
                       programs->top + list.top + zun::guide::kRowHeight};
  const POINT row{programs->left + list.left + 40, programs->top + list.top + zun::guide::kRowHeight / 2};
  const QImage before_rename = user_->Screenshot();
  const bool prompted = user_->WaitFor(
      [&] {
        user_->Click(row, UserInput::Button::Right);
        user_->Pause(700);
        user_->Click({row.x + 30, row.y + 10});
        return WaitForPlace("Please input the program name", 3000).has_value();
      },
      20000);
  ASSERT_TRUE(prompted) << "Rename asks for the name";
  user_->Screenshot(out_, "dialogs_rename.png");
  user_->Key("Control+a");
  user_->Type("Renamed One");
  user_->Key("Return");
  EXPECT_TRUE(user_->WaitFor([&] { return !XWindowPlace("Please input the program name").has_value(); }));
  EXPECT_TRUE(user_->WaitFor([&] { return AreaChanged(before_rename, user_->Screenshot(), first_row); }))
      << "the row shows the new name";
  user_->Screenshot(out_, "dialogs_renamed.png");

  // Alt+X: the tables keep the new name.
  user_->Click(kInPicture);
  user_->Key("Alt+x");
  EXPECT_TRUE(Ended(run_pid_, 20s)) << "Alt+X ends the TV program";
  run_pid_ = -1;
  EXPECT_NE(ReadFile(run_ / "c" / "ZunTVDVBT" / "Chanvault.tbl").find("Renamed One"), std::string::npos);
}

TEST_F(TvDialogScreens, TheAnalogSourcesSetupSheetOpensOnItsVideoPage) {
  StartRun();
  ASSERT_TRUE(Started()) << "the TV program starts";
  // Alt+S opens the source's setup sheet (the recording page says first that the run has no
  // mixer).
  const auto open_sheet = [&](const std::string& title) {
    std::optional<XPlace> sheet;
    user_->Key("Alt+s");
    user_->WaitFor(
        [&] {
          if ((sheet = XWindowPlace(title)).has_value()) return true;
          if (XWindowPlace("ZunDTV DVB-T").has_value()) user_->Key("Return");
          user_->Pause(700);
          return false;
        },
        20000);
    return sheet;
  };
  // Alt+V: the analog source. (One click gives the TV window the keys: a second one soon
  // after would be a double click, which means full screen.)
  user_->Click(kInPicture);
  user_->Key("Alt+v");
  const char* const title = "Analog Video  Configuration";
  const std::optional<XPlace> sheet = open_sheet(title);
  user_->Screenshot(out_, "dialogs_analog.png");
  ASSERT_TRUE(sheet.has_value()) << "the analog setup sheet opens";
  EXPECT_TRUE(WholeOnScreen(*sheet)) << "whole on the screen: " << Where(*sheet);
  EXPECT_TRUE(user_->WaitFor([&] { return DarkPixels(user_->Screenshot(), AreaOf(*sheet)) > 200; }))
      << "its video page shows";
  user_->Screenshot(out_, "dialogs_analog_video_page.png");
  user_->Key("Escape");
  EXPECT_TRUE(user_->WaitFor([&] { return !XWindowPlace(title).has_value(); })) << "Escape closes it";
}

// A fresh install, without settings: the TV program hands the first run to the hardware
// test, which starts it again; its first-run dialog lists the locations and scans the
// chosen one, and Exit leaves the TV program playing the scanned programs, the first run
// done.
TEST_F(TvDialogScreens, AFreshInstallRunsTheHardwareTestThenTheFirstRunScan) {
  StartRun({"--fresh"});
  const std::optional<POINT> exit_button = ScanUpToExit("dialogs_first_run_");
  ASSERT_TRUE(exit_button.has_value());
  user_->Click(*exit_button);
  EXPECT_TRUE(user_->WaitFor([&] { return !XWindowPlace("Scan").has_value(); })) << "Exit closes it";
  ASSERT_TRUE(Started()) << "the TV program shows";
  // It plays: the picture moves.
  const std::optional<XPlace> tv = XWindowPlace(kTvTitle);
  ASSERT_TRUE(tv.has_value());
  const RECT picture{tv->left + 20, tv->top + 20, tv->left + tv->width - 20, tv->top + tv->height / 2};
  QImage before = user_->Screenshot();
  EXPECT_TRUE(user_->WaitFor(
      [&] {
        user_->Pause(1000);
        const QImage now = user_->Screenshot();
        const bool moved = AreaDrawn(now, picture) && AreaChanged(before, now, picture);
        before = now;
        return moved;
      },
      30000))
      << "the TV program plays";
  user_->Screenshot(out_, "dialogs_first_run_playing.png");
  // The scan's programs are the group's: the program panel lists them.
  user_->Click({tv->left + tv->width / 2, tv->top + tv->height / 3});
  user_->Key("Alt+l");
  const std::optional<XPlace> programs = WaitForPlace(kProgramPanelTitle);
  ASSERT_TRUE(programs.has_value()) << "the program panel shows";
  const RECT list = zun::guide::PanelLayout(0).ListRect();
  const RECT rows{programs->left + list.left, programs->top + list.top, programs->left + list.right,
                  programs->top + list.top + 3 * zun::guide::kRowHeight};
  // Light names on the list's dark ground.
  EXPECT_TRUE(user_->WaitFor([&] { return LightPixels(user_->Screenshot(), rows) > 60; })) << "the programs are listed";
  user_->Screenshot(out_, "dialogs_first_run_programs.png");
  std::string ini;
  EXPECT_TRUE(user_->WaitFor([&] {
    return (ini = ReadFile(run_ / "windows" / "ZunDVBT.ini")).find("FIRSTRUN=1") != std::string::npos;
  })) << ini;
}

}  // namespace
