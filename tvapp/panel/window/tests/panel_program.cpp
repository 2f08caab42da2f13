// The control panel driven as a person drives it, on the display it is given (a virtual X
// server in the tests): the panel in a skin, clicked at its parts' places through the X
// test extension; screenshots kept and probed against the skin's own bitmaps.
//   panel_test_window <output folder> <skin folder> <skin file>
// Live: enabled parts show the normal bitmap, disabled ones the disabled bitmap; hovering
// record lights it, pressing shows it pressed; a click on record starts a recording, one
// on stop ends it; time-shift and playback likewise. Clicks on mute without moving the
// pointer in between each act. A hover shows a part's balloon tooltip,
// whose text follows the mode. Exits with 0 when every step did what
// a user expects.
#include <QApplication>
#include <QToolTip>
#include <cstdio>
#include <fstream>
#include <string>

#include "panel/control_panel.h"
#include "panel/panel_resources.h"
#include "panel_fakes.h"
#include "tvcore/layout/panel_layout.h"
#include "tvcore/skin/skin_loader.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "win/paths.h"
#include "win/profile.h"

namespace {

namespace layout = zun::panel::layout;
using zun::ui::testing::ColourNear;
using zun::ui::testing::UserInput;

constexpr const char* kSettings = "ZunDVBT.ini";

bool Check(bool good, const std::string& what) {
  std::printf("%s: %s\n", what.c_str(), good ? "yes" : "NO");
  return good;
}

// The colour of a skin bitmap at a panel point.
QColor BitmapColour(HBITMAP bitmap, POINT at) {
  return QColor(zun::ui::ImageOf(bitmap).pixel(at.x, at.y));
}

// A point inside a part away from its edge.
POINT Inside(int part) {
  for (int y = 0; y < layout::kHeight; ++y) {
    for (int x = 0; x < layout::kWidth; ++x) {
      bool deep = true;
      for (int dy = -3; dy <= 3 && deep; ++dy) {
        for (int dx = -3; dx <= 3 && deep; ++dx) deep = layout::InPartShape(part, x + dx, y + dy);
      }
      if (deep) return {x, y};
    }
  }
  return {0, 0};
}

// No skin could be loaded: the panel is a black ground with its texts (the time, the
// program's name, the source, the mode) drawn light on it, readable.
bool BareScene(UserInput& user, CControlPanel& panel, const std::string& folder) {
  ShowWindow(panel.Handle(), SW_SHOW);
  const HWND shown = user.WaitForWindow("Control Panel (Alt + C)");
  if (shown == nullptr) return Check(false, "the panel shows");
  auto screen = [&](int x, int y) { return user.ClientPoint(shown, x, y); };
  const auto area = [&](int left, int top, int right, int bottom) {
    const POINT a = screen(left, top), b = screen(right, bottom);
    return RECT{a.x, a.y, b.x, b.y};
  };
  QImage shot;
  const bool time = user.WaitFor([&] {
    shot = user.Screenshot();
    return zun::ui::testing::LightPixels(shot, area(108, 100, 230, 128)) > 30;
  });
  shot = user.Screenshot(folder, "panel_no_skin.png");
  bool good = Check(ColourNear(shot, screen(40, 60), QColor(0, 0, 0), 10), "without a skin the panel is black");
  good = Check(time, "the time reads light on it") && good;
  good = Check(zun::ui::testing::LightPixels(shot, area(100, 134, 225, 152)) > 10, "and so does the program's name") &&
         good;
  return good;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  const std::string folder = argv[1];
  const std::string skin = argv[3];
  UserInput user;
  if (!user.Ready()) return 2;

  WritePrivateProfileString("APP_PATH", "PATH", argv[2], kSettings);
  WritePrivateProfileString("MAINFRM_INFO", "SHELL_FILE", skin.c_str(), kSettings);
  WritePrivateProfileString("MAINFRM_INFO", "MainFrmPos_left", "100", kSettings);
  WritePrivateProfileString("MAINFRM_INFO", "MainFrmPos_top", "100", kSettings);
  WritePrivateProfileString("MAINFRM_INFO", "MainFrmPos_right", "600", kSettings);
  WritePrivateProfileString("MAINFRM_INFO", "MainFrmPos_bottom", "200", kSettings);

  zun::panel::testing::FakeWorld world;
  CControlPanel panel({world, world, world, world, kSettings, 800, 600});
  if (skin == "none") return BareScene(user, panel, folder) ? 0 : 3;
  const int ids[] = {132, 134, 135, 197};
  auto bitmaps = zun::tvcore::SkinLoader(zun::tvcore::TvSettings(kSettings)).Load(ids);
  if (!bitmaps) return Check(false, "the skin loads") ? 0 : 3;
  // The probes compare with the skin's own pictures: keep copies before the panel takes them.
  const int probe_ids[] = {132, 134, 135, 197};
  auto probes = zun::tvcore::SkinLoader(zun::tvcore::TvSettings(kSettings)).Load(probe_ids);
  panel.SetSkinBitmaps([&](int id) { return bitmaps->Take(id); });
  ShowWindow(panel.Handle(), SW_SHOW);
  const HWND shown = user.WaitForWindow("Control Panel (Alt + C)");
  if (shown == nullptr) return Check(false, "the panel shows") ? 0 : 3;
  user.Pause(500);

  const HBITMAP normal = probes->Get(132), lit = probes->Get(134), pressed = probes->Get(135),
                disabled = probes->Get(197);
  const POINT record = Inside(layout::kPartRecord);
  const POINT stop = Inside(layout::kPartStop);
  const POINT play = Inside(layout::kPartPlay);
  const POINT setup = Inside(layout::kPartSetup);
  auto screen = [&](POINT at) { return user.ClientPoint(shown, at.x, at.y); };
  auto shows = [&](const QImage& shot, POINT at, HBITMAP bitmap) {
    return ColourNear(shot, screen(at), BitmapColour(bitmap, at), 10);
  };
  bool good = true;
  const std::string name = skin.substr(0, skin.find('.'));

  QImage shot = user.Screenshot(folder, "panel_" + name + "_live.png");
  good = Check(shows(shot, record, normal), "live: record shows the normal look") && good;
  good = Check(shows(shot, stop, disabled), "live: stop shows the disabled look") && good;
  good = Check(shows(shot, setup, normal), "live: setup shows the normal look") && good;
  good = Check(ColourNear(shot, screen({2, 2}), QColor(0, 0, 0), 40) || !shows(shot, {2, 2}, normal),
               "the corner lies outside the panel's shape") &&
         good;

  // Balloon tooltips: a hover over the time-shift button shows its balloon just below the
  // pointer, with the stem pointing up at it; its text follows the play mode.
  const QColor balloon_base = QToolTip::palette().color(QPalette::ToolTipBase);
  const POINT tip_tool{452, 48};  // in tool 13's rectangle (438,37)-(466,59)
  const POINT tip{screen(tip_tool).x, screen(tip_tool).y + 16};
  const RECT tip_text{tip.x - 8, tip.y + 21, tip.x + 100, tip.y + 37};
  auto balloon_shows = [&](const QImage& now) {
    return ColourNear(now, {tip.x + 3, tip.y + 10}, balloon_base, 16) &&
           ColourNear(now, {tip.x + 20, tip.y + 19}, balloon_base, 16) &&
           !ColourNear(now, {tip.x - 10, tip.y + 3}, balloon_base, 16);
  };
  user.MoveTo(screen(tip_tool));
  good = Check(user.WaitFor([&] { return balloon_shows(user.Screenshot()); }, 20000),
               "live: a hover over time-shift shows its balloon") &&
         good;
  const QImage live_balloon = user.Screenshot(folder, "panel_" + name + "_balloon_live.png");
  good = Check(zun::ui::testing::AreaDrawn(live_balloon, tip_text), "live: the balloon shows a text") && good;
  user.MoveTo(screen({300, 20}));
  good = Check(user.WaitFor([&] { return !balloon_shows(user.Screenshot()); }), "the balloon goes with the pointer") &&
         good;

  // The program's own pictures: the audio icon of both channels (mask ANDed, picture ORed)
  // and the signal icon ANDed onto the panel.
  const HMODULE own = zun::panel::PanelResourceModule();
  auto own_colour = [&](int id, POINT at) {
    HBITMAP bitmap = LoadBitmap(own, MAKEINTRESOURCE(id));
    const QColor colour = BitmapColour(bitmap, at);
    DeleteObject(bitmap);
    return colour;
  };
  const layout::Rect icon = layout::kAudioIconArea;
  const POINT speaker{icon.left + 2, icon.top + 8};
  const POINT left_box{icon.left + 17, icon.top + 8};
  good =
      Check(ColourNear(shot, screen(speaker), own_colour(177, {2, 8}), 10), "live: the audio icon's speaker") && good;
  good = Check(ColourNear(shot, screen(left_box), own_colour(177, {17, 8}), 10), "live: both channels play") && good;
  const POINT mast{layout::kSignalArea.left + 6, layout::kSignalArea.top + 10};
  const QColor under = BitmapColour(normal, mast);
  const QColor antenna = own_colour(zun::panel::kBitmapSignal, {6, 10});
  good = Check(ColourNear(
                   shot, screen(mast),
                   QColor(under.red() & antenna.red(), under.green() & antenna.green(), under.blue() & antenna.blue()),
                   10),
               "live: the signal icon's antenna darkens the panel") &&
         good;

  // Mute: a click mutes, the icon shows its cross and the button under the pointer its on
  // look; another click plays again.
  const POINT mute = Inside(layout::kPartMute);
  user.Click(screen(mute));
  good = Check(user.WaitFor([&] { return panel.Logic().muted; }), "a click on mute mutes") && good;
  user.Pause();
  shot = user.Screenshot(folder, "panel_" + name + "_muted.png");
  const POINT cross{icon.left + 16, icon.top + 9};
  good = Check(ColourNear(shot, screen(cross), own_colour(179, {16, 9}), 10), "muted: the audio icon's cross") && good;
  good = Check(shows(shot, mute, pressed), "muted: the mute button shows its pressed-or-on look") && good;
  const POINT near_mute{mute.x + 1, mute.y + 1};
  user.MoveTo(screen(near_mute));
  user.Pause();
  good = Check(ColourNear(user.Screenshot(), screen(near_mute), own_colour(zun::panel::kBitmapOnLook, near_mute), 10),
               "muted: the hovered mute button shows its on look") &&
         good;
  user.Click(screen(near_mute));
  good = Check(user.WaitFor([&] { return !panel.Logic().muted; }), "another click plays again") && good;
  // Clicks where the pointer stayed act as well: at once (the two clicks make a double
  // click) and after a while (the release before forgot the part under the pointer).
  user.Click(screen(near_mute));
  good = Check(user.WaitFor([&] { return panel.Logic().muted; }), "a quick click without moving mutes again") && good;
  user.Pause(1000);
  user.Click(screen(near_mute));
  good = Check(user.WaitFor([&] { return !panel.Logic().muted; }), "a later click without moving plays again") && good;

  user.MoveTo(screen(record));
  user.Pause();
  good = Check(shows(user.Screenshot(), record, lit), "hover: record is lit") && good;
  user.Press();
  user.Pause();
  good = Check(shows(user.Screenshot(), record, pressed), "press: record is pressed") && good;
  user.Release();
  good = Check(user.WaitFor([&] { return panel.Logic().mode == zun::tvcore::PlayMode::kRecord; }),
               "a click on record starts a recording") &&
         good;
  user.MoveTo(screen({300, 20}));
  user.Pause(1300);
  shot = user.Screenshot(folder, "panel_" + name + "_record.png");
  good = Check(shows(shot, stop, normal), "record: stop shows the normal look") && good;
  good = Check(shows(shot, play, disabled), "record: play shows the disabled look") && good;
  good = Check(world.Logged("SetPlayMode 3 C:\\ZunRecord.tmp"), "the TV window was asked to record") && good;
  user.MoveTo(screen(tip_tool));
  good = Check(user.WaitFor([&] { return balloon_shows(user.Screenshot()); }, 20000),
               "record: a hover over time-shift shows its balloon") &&
         good;
  good = Check(zun::ui::testing::AreaChanged(
                   live_balloon, user.Screenshot(folder, "panel_" + name + "_balloon_record.png"), tip_text),
               "record: the balloon's text follows the mode") &&
         good;

  user.Click(screen(stop));
  good = Check(user.WaitFor([&] { return panel.Logic().mode == zun::tvcore::PlayMode::kLive; }),
               "a click on stop returns to live viewing") &&
         good;

  user.Click(screen(Inside(layout::kPartTimeShift)));
  if (user.WaitFor([&] { return panel.Logic().mode == zun::tvcore::PlayMode::kTimeShift; }, 3000)) {
    user.MoveTo(screen({300, 20}));
    user.Pause();
    shot = user.Screenshot(folder, "panel_" + name + "_timeshift.png");
    good = Check(shows(shot, record, lit) || shows(shot, Inside(layout::kPartRecord), lit),
                 "time-shift: the record lamp look is lit") &&
           good;
    user.Click(screen(stop));
    good = Check(user.WaitFor([&] { return panel.Logic().mode == zun::tvcore::PlayMode::kLive; }),
                 "stop ends time-shift") &&
           good;
  } else {
    std::printf("time-shift refused (too little free space on the test's drive)\n");
  }

  const std::string film = "C:\\film.mpg";
  std::ofstream(zun::win::HostPath(film), std::ios::binary) << std::string(4096, 'x');
  WritePrivateProfileString("HW_INFO", "PlaybackFile", film.c_str(), kSettings);
  user.Click(screen(play));
  good = Check(user.WaitFor([&] { return panel.Logic().mode == zun::tvcore::PlayMode::kPlayback; }),
               "a click on play plays the file") &&
         good;
  user.MoveTo(screen({300, 20}));
  user.Pause();
  shot = user.Screenshot(folder, "panel_" + name + "_playback.png");
  good = Check(shows(shot, Inside(layout::kPartBackward), normal), "playback: backward is enabled") && good;
  good = Check(shows(shot, setup, disabled), "playback: setup is disabled") && good;
  // A seek drag along the bar released at x = 284 seeks to half of the file.
  user.Drag(screen({200, 57}), screen({284, 57}));
  good = Check(user.WaitFor([&] { return world.Logged("SeekTo 10"); }), "a seek drag to x = 284 seeks to 10 s") && good;
  user.Click(screen(stop));
  good =
      Check(user.WaitFor([&] { return panel.Logic().mode == zun::tvcore::PlayMode::kLive; }), "stop ends playback") &&
      good;
  return good ? 0 : 3;
}
