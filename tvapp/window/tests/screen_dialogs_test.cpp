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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "guide/panel_geometry.h"
#include "panel/panel_layout.h"
#include "title/title.h"
#include "tv_run_fixture.h"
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
using zun::ui::testing::UserInput;

constexpr const char* kTvTitle = "ZunTV DVB-T";
constexpr const char* kControlPanelTitle = "Control Panel (Alt + C)";
constexpr const char* kProgramPanelTitle = "Program Panel";
// Where ./zun run's ZunDVBT.ini puts the client area.
constexpr int kLeft = 40;
constexpr int kTop = 40;

// Dark pixels (text) in an area of the screenshot, on an otherwise light ground.
int DarkPixels(const QImage& shot, const RECT& area) {
  int dark = 0;
  for (int y = std::max<LONG>(area.top, 0); y < std::min<LONG>(area.bottom, shot.height()); ++y) {
    for (int x = std::max<LONG>(area.left, 0); x < std::min<LONG>(area.right, shot.width()); ++x) {
      if (qGray(shot.pixel(x, y)) < 100) ++dark;
    }
  }
  return dark;
}

class TvDialogScreens : public TvRunScreens {
 protected:
  void SetUp() override { StartScreen("tvdialogs"); }

  // The TV window and its control panel show; the notice that the run has no mixer (before
  // them, and again before the setup sheet's recording page) is answered with Enter.
  bool Started() {
    return user_->WaitFor(
        [&] {
          if (XWindowPlace(kControlPanelTitle).has_value() && XWindowPlace(kTvTitle).has_value()) return true;
          if (XWindowPlace("ZunDTV DVB-T").has_value()) user_->Key("Return");
          user_->Pause(500);
          return false;
        },
        60000);
  }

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
  // Whole on the screen, though its owner, the control panel, stands at the screen's edge.
  EXPECT_TRUE(epg->left >= 0 && epg->top >= 0 && epg->left + epg->width <= 1024 && epg->top + epg->height <= 768)
      << epg->left << "," << epg->top << " " << epg->width << "x" << epg->height;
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

}  // namespace
