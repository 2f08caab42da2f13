// ZunTVDVBT as a person uses it, on a virtual X server with the device host, the tray
// program and the splash, as `./zun run` starts them: real keys and clicks through the X
// test extension, the card's remote through the device host's "key" command, and
// screenshots (kept in test-output/tvwindow) checked by pixel probes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devicehost/testing/host_process.h"
#include "title/title.h"
#include "tv_run_fixture.h"
#include "tvcore/layout/panel_layout.h"
#include "tvcore/skin/skin_loader.h"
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
using zun::ui::testing::UserInput;

// Where ./zun run's ZunDVBT.ini puts the client area, and its size.
constexpr int kLeft = 40;
constexpr int kTop = 40;
constexpr int kWidth = 652;
constexpr int kHeight = 522;
// The remote control's key code of the digit 7 (program 7 is on the second multiplex) and
// of its snapshot key.
constexpr int kRemoteSeven = 154;
constexpr int kRemoteSnapshot = 234;

// The still pictures the run's drive C: holds (the capture folder is C:\).
std::vector<fs::path> Stills(const fs::path& drive) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(drive)) {
    if (entry.path().extension() == ".bmp") found.push_back(entry.path());
  }
  return found;
}

// The volume display's dots on the first row of the video that crosses all 32 of them:
// the lit ones pure green, the others pure blue. -1 when no row crosses 32 dots.
int LitVolumeDots(const QImage& shot, const RECT& area) {
  for (int y = area.top; y < area.bottom; ++y) {
    int green = 0;
    int blue = 0;
    char run = 0;
    for (int x = area.left; x < area.right; ++x) {
      const QColor c = shot.pixelColor(x, y);
      const char now = c.green() > 200 && c.red() < 60 && c.blue() < 60   ? 'g'
                       : c.blue() > 200 && c.red() < 60 && c.green() < 60 ? 'b'
                                                                          : 0;
      if (now != run && now == 'g') ++green;
      if (now != run && now == 'b') ++blue;
      run = now;
    }
    if (green + blue == 32) return green;
  }
  return -1;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class TvScreens : public TvRunScreens {
 protected:
  void SetUp() override {
    StartScreen();
    if (IsSkipped() || HasFatalFailure()) return;
    StartRun();
  }

  // The frame's top-left piece, copied from the alternate bitmap without stretching, shows
  // the blue skin's pixels (the other pieces move or stretch with the kept aspect).
  bool FrameShown(const QImage& shot) const {
    for (const QPoint at : {QPoint(20, 2), QPoint(150, 4), QPoint(3, 1)}) {
      const QColor colour(alternate_.pixel(at) & 0xFFFFFF);
      if (!zun::ui::testing::ColourNear(shot, {kLeft + at.x(), kTop + at.y()}, colour, 12)) return false;
    }
    return true;
  }

  QImage alternate_;
};

TEST_F(TvScreens, WatchesChangesHoldsGoesFullScreenRefusesASecondInstanceAndEndsOnAltX) {
  // The skin the frame should show, from the install folder the run laid out.
  ASSERT_TRUE(user_->WaitFor([&] { return fs::exists(run_ / "c" / "ZunTVDVBT" / "skins" / "blue.skn"); }));
  {
    const int ids[] = {zun::tvcore::kSkinFrameAlternate};
    const auto skin = zun::tvcore::SkinLoader(zun::tvcore::TvSettings()).Load(ids);
    ASSERT_TRUE(skin.has_value());
    alternate_ = zun::ui::ImageOf(skin->Get(zun::tvcore::kSkinFrameAlternate));
  }
  // Start: without a sound card the TV program first says what will not work; the frame
  // shows once the start-up is through.
  QImage shot;
  const bool started = user_->WaitFor(
      [&] {
        shot = user_->Screenshot();
        if (FrameShown(shot)) return true;
        user_->Key("Return");
        user_->Pause(700);
        return false;
      },
      60000);
  user_->Screenshot(out_, "tv_start.png");
  ASSERT_TRUE(started) << "the skinned frame did not show";
  const RECT video{kLeft + 100, kTop + 100, kLeft + 600, kTop + 500};
  // A change to another multiplex tunes the card first, which on a loaded machine takes
  // seconds more than the usual two: the waits for a moving picture allow for it.
  user_->Pause(1000);
  EXPECT_TRUE(VideoMoves(video, 20000, "tv_playing.png")) << "the picture moves";

  // The remote's 7: the OSD shows the number over the video, then program 7 (on the other
  // multiplex) plays.
  ASSERT_EQ(zun::devicehost::testing::Control("key " + std::to_string(kRemoteSeven)), "ok");
  // The OSD's green digit, at the top right of the video (where the kept aspect put it).
  const auto osd_shown = [](const QImage& shot) {
    for (int y = kTop; y < kTop + 150; ++y) {
      for (int x = kLeft + kWidth / 2; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.red() < 100 && c.green() > 220 && c.blue() < 100) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(user_->WaitFor([&] { return osd_shown(user_->Screenshot()); }, 20000)) << "the OSD shows the digit";
  user_->Screenshot(out_, "tv_digit.png");
  user_->Pause(5000);
  EXPECT_TRUE(VideoMoves(video, 30000, "tv_program7.png")) << "program 7 plays";

  // Up (acting on its release): the program panel's row above; the OSD shows its number
  // and the new program plays.
  user_->Click({kLeft + 300, kTop + 300});
  user_->Key("Up");
  QImage stepped;
  EXPECT_TRUE(user_->WaitFor(
      [&] {
        stepped = user_->Screenshot();
        return osd_shown(stepped);
      },
      20000))
      << "the OSD shows the new program's number";
  user_->Screenshot(out_, "tv_up.png");
  user_->Pause(5000);
  EXPECT_TRUE(VideoMoves(video, 30000, "tv_program_above.png")) << "the program above plays";

  // Space holds the picture (on a loaded machine the hold may come late): it stands still
  // between two screenshots a second and a half apart, and stays; Esc goes live again.
  user_->Click({kLeft + 300, kTop + 300});
  user_->Key("space");
  EXPECT_TRUE(user_->WaitFor(
      [&] {
        const QImage before = user_->Screenshot();
        user_->Pause(1500);
        return !AreaChanged(before, user_->Screenshot(), video);
      },
      30000))
      << "the picture stands still";
  const QImage held = user_->Screenshot(out_, "tv_held.png");
  user_->Pause(2000);
  EXPECT_FALSE(AreaChanged(held, user_->Screenshot(), video)) << "the held picture stays";
  user_->Key("Escape");
  user_->Pause(2000);
  EXPECT_TRUE(VideoMoves(video, 30000, "tv_live_again.png")) << "live again";

  // The volume key (Right arrow): the volume display's 32 dots over the video, as many lit
  // as the mixer's level (the run's sound card has no level of its own: one).
  const RECT video_area{kLeft, kTop, kLeft + kWidth, kTop + kHeight};
  user_->Click({kLeft + 300, kTop + 300});
  user_->Key("Right");
  EXPECT_TRUE(user_->WaitFor([&] { return LitVolumeDots(user_->Screenshot(), video_area) > 0; }, 20000))
      << "the volume display shows its dots";
  user_->Screenshot(out_, "tv_volume.png");

  // The control panel's EPG button opens the EPG dialog.
  char epg_title[260] = {};
  GetEPGTitle(epg_title, sizeof epg_title);
  const QImage before_epg = user_->Screenshot();
  const std::optional<XPlace> panel = XWindowPlace("Control Panel (Alt + C)");
  ASSERT_TRUE(panel.has_value()) << "the control panel shows";
  const zun::panel::layout::Look epg_button = zun::panel::layout::FindPart(zun::panel::layout::kPartEpg)->look;
  user_->Click({panel->left + epg_button.x + epg_button.width / 2, panel->top + epg_button.y + epg_button.height / 2});
  std::optional<XPlace> epg;
  EXPECT_TRUE(user_->WaitFor([&] { return (epg = XWindowPlace(epg_title)).has_value(); })) << "the EPG dialog opens";
  if (epg) {
    user_->Pause(500);
    const QImage with_epg = user_->Screenshot(out_, "tv_epg.png");
    // The dialog over the picture: its service tree's white inside and a changed screen.
    const RECT dialog{epg->left, epg->top, std::min(epg->left + epg->width, 1024),
                      std::min(epg->top + epg->height, 768)};
    EXPECT_TRUE(AreaChanged(before_epg, with_epg, dialog)) << "the dialog shows";
    EXPECT_TRUE(zun::ui::testing::ColourNear(with_epg, {epg->left + 60, epg->top + 60}, Qt::white, 12))
        << "its service tree shows";
    if (const HWND dialog = FindWindow(nullptr, epg_title)) PostMessage(dialog, WM_CLOSE, 0, 0);
    EXPECT_TRUE(user_->WaitFor([&] { return !XWindowPlace(epg_title).has_value(); })) << "the EPG dialog hides";
  }

  // Alt+S: the setup sheet of the DVB-T source with the dump page switched on: the skin,
  // capture, recording, DVB-T, group, lock and dump pages, each its own picture; the wheel
  // over the tabs steps through them and stops at the last.
  WritePrivateProfileString("DUMPDATA", "Enable", "1", "ZunDVBT.ini");
  user_->Click({kLeft + 300, kTop + 300});
  user_->Key("Alt+s");
  std::optional<XPlace> sheet;
  // The recording page says first that the run has no mixer.
  const bool sheet_open = user_->WaitFor(
      [&] {
        if ((sheet = XWindowPlace("DVB-T Configuration")).has_value()) return true;
        user_->Screenshot(out_, "tv_setup_no_mixer.png");
        user_->Key("Return");
        user_->Pause(1500);
        return false;
      },
      20000);
  ASSERT_TRUE(sheet_open) << "the setup sheet opens";
  user_->Pause(500);
  const POINT first_tab{sheet->left + 20, sheet->top + 18};
  const RECT page{sheet->left + 12, sheet->top + 40, sheet->left + sheet->width - 12, sheet->top + sheet->height - 50};
  user_->Click(first_tab);
  user_->Pause(500);
  QImage shown = user_->Screenshot(out_, "tv_setup_1.png");
  int pages = 1;
  for (int step = 0; step < 8; ++step) {
    user_->MoveTo(first_tab);
    user_->Click(first_tab, static_cast<UserInput::Button>(5));
    user_->Pause(700);
    const QImage next = user_->Screenshot();
    if (!AreaChanged(shown, next, page)) break;
    ++pages;
    shown = next;
    user_->Screenshot(out_, "tv_setup_" + std::to_string(pages) + ".png");
  }
  EXPECT_EQ(pages, 7) << "the sheet's pages";
  user_->Key("Escape");
  EXPECT_TRUE(user_->WaitFor([&] { return !XWindowPlace("DVB-T Configuration").has_value(); })) << "Cancel closes it";
  WritePrivateProfileString("DUMPDATA", "Enable", "0", "ZunDVBT.ini");

  // F11: full screen without the frame; F11 again: the frame where it was.
  // The TV window's place as the X server shows it (another process's window: the window
  // layer places it for that process only).
  const std::optional<XPlace> framed = XWindowPlace("ZunTV DVB-T");
  ASSERT_TRUE(framed.has_value());
  user_->Click({kLeft + 300, kTop + 300});
  user_->Key("F11");
  user_->Pause(2000);
  const QImage full = user_->Screenshot(out_, "tv_fullscreen.png");
  EXPECT_FALSE(FrameShown(full)) << "no frame in full screen";
  const RECT corner{900, 650, 1020, 760};
  user_->Pause(1000);
  EXPECT_TRUE(AreaChanged(full, user_->Screenshot(), corner)) << "the picture fills the screen";
  // In full screen the volume display is a topmost popup over the playing picture.
  user_->Key("Right");
  const RECT screen{0, 0, 1024, 768};
  EXPECT_TRUE(user_->WaitFor([&] { return LitVolumeDots(user_->Screenshot(), screen) > 0; }, 20000))
      << "the volume display shows its dots over the full-screen picture";
  user_->Screenshot(out_, "tv_fullscreen_volume.png");
  // The pointer left alone over the full-screen picture is hidden after a while.
  user_->MoveTo({500, 400});
  EXPECT_TRUE(user_->WaitFor(XCursorHidden, 10000)) << "the idle pointer is hidden";
  user_->Key("F11");
  EXPECT_TRUE(user_->WaitFor([&] { return FrameShown(user_->Screenshot()); })) << "the frame is back";
  user_->Screenshot(out_, "tv_framed_again.png");
  EXPECT_TRUE(user_->WaitFor([] { return !XCursorHidden(); })) << "the pointer shows again";
  const std::optional<XPlace> again = XWindowPlace("ZunTV DVB-T");
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->left == framed->left && again->top == framed->top && again->width == framed->width &&
              again->height == framed->height)
      << "the framed geometry as before: " << again->left << "," << again->top << " " << again->width << "x"
      << again->height << " was " << framed->left << "," << framed->top << " " << framed->width << "x"
      << framed->height;

  // A second ZunTVDVBT says the TV program runs already and ends; the first plays on.
  const pid_t second_tv = Spawn({(zun::testing::ProgramDir() / "ZunTVDVBT").string()});
  ASSERT_GT(second_tv, 0);
  user_->Pause(3000);
  user_->Screenshot(out_, "tv_second_instance.png");
  user_->Key("Return");
  EXPECT_TRUE(Ended(second_tv, 15s)) << "the second instance ends";
  EXPECT_TRUE(VideoMoves(video, 20000, "tv_first_plays_on.png")) << "the first plays on";

  // The remote's snapshot key: the still is stored on drive C: and opens in the album.
  ASSERT_TRUE(Stills(run_ / "c").empty());
  ASSERT_EQ(zun::devicehost::testing::Control("key " + std::to_string(kRemoteSnapshot)), "ok");
  char album_title[260] = {};
  GetAlbumBrowserTitle(album_title, sizeof album_title);
  EXPECT_TRUE(user_->WaitFor([&] { return !Stills(run_ / "c").empty(); }, 15000)) << "the still is stored";
  EXPECT_TRUE(user_->WaitFor([&] { return FindWindow(nullptr, album_title) != nullptr; }, 20000)) << "the album opens";
  user_->Pause(2000);
  user_->Screenshot(out_, "tv_album.png");
  for (const fs::path& still : Stills(run_ / "c")) {
    // A whole 24-bit picture of the video's size: "BM" and at least its rows of pixels.
    const std::string bytes = ReadFile(still);
    EXPECT_EQ(bytes.substr(0, 2), "BM") << still;
    EXPECT_GT(bytes.size(), 300000u) << still;
  }
  if (const HWND album = FindWindow(nullptr, album_title)) PostMessage(album, WM_CLOSE, 0, 0);
  EXPECT_TRUE(user_->WaitFor([&] { return FindWindow(nullptr, album_title) == nullptr; })) << "the album closes";

  // Alt+X ends it promptly, leaving its settings and tables.
  user_->Click({kLeft + 300, kTop + 300});
  user_->Key("Alt+x");
  EXPECT_TRUE(Ended(run_pid_, 15s)) << "Alt+X ends the TV program (and the run)";
  run_pid_ = -1;
  const std::string ini = ReadFile(run_ / "windows" / "ZunDVBT.ini");
  EXPECT_NE(ini.find("FullScreen=0"), std::string::npos) << ini;
  EXPECT_NE(ini.find("MainFrmPos_left=40"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Program="), std::string::npos) << ini;
  EXPECT_TRUE(fs::exists(run_ / "c" / "ZunTVDVBT" / "Chanvault.tbl"));
}

}  // namespace
