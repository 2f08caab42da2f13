// Still pictures taken with clicks on the control panel as a person takes them, on the
// display it is given (a virtual X server in the tests), with the real album program:
//   panel_test_stills <output folder> <program folder>
// One click on the still button writes the picture under its automatic name in the
// capture folder C:\Stills; the album of the program folder is started with "/V" and, once its
// window exists, handed the picture, which its window then shows (grabbed from the screen
// and probed). With the capture set to a sequence of 5 pictures 2 s apart, one click gives
// "Capture Image: 01/05" to "05/05" and 5 more files, each handed to the running album.
// Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "panel/control_panel.h"
#include "panel/desktop_peers.h"
#include "panel_fakes.h"
#include "title/title.h"
#include "tvcore/layout/panel_layout.h"
#include "tvcore/skin/skin_loader.h"
#include "ui/qt_pump.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "win/paths.h"
#include "win/profile.h"
#include "x_window_area.h"

namespace {

namespace fs = std::filesystem;
namespace layout = zun::panel::layout;
using zun::panel::testing::XWindowArea;
using zun::ui::testing::UserInput;

constexpr const char* kSettings = "ZunDVBT.ini";
// The album starts, reads its folders and draws its thumbnails: a while on a busy machine.
constexpr int kAlbumWaitMs = 30000;
// The colours of the pictures the graph writes: easy to find in the album's thumbnails.
const QColor kStillColour(230, 20, 200);
const QColor kStillBand(20, 200, 40);

bool Check(bool good, const std::string& what) {
  std::printf("%s: %s\n", what.c_str(), good ? "yes" : "NO");
  return good;
}

// The graph's still: a 24-bit bottom-up BMP of `size` in the still colour with a band
// across its middle, as the decoder's snapshot writes one.
int WriteStill(const std::string& path, zun::panel::PictureSize size) {
  const int row = (size.width * 3 + 3) & ~3;
  const std::uint32_t data = static_cast<std::uint32_t>(row * size.height);
  std::string file(54 + data, '\0');
  auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, 54 + data, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(size.width), 4);
  put(22, static_cast<std::uint32_t>(size.height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, data, 4);
  for (int y = 0; y < size.height; ++y) {
    const bool band = y > size.height * 2 / 5 && y < size.height * 3 / 5;
    const QColor colour = band ? kStillBand : kStillColour;
    for (int x = 0; x < size.width; ++x) {
      const std::size_t at = 54 + static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) * 3;
      file[at] = static_cast<char>(colour.blue());
      file[at + 1] = static_cast<char>(colour.green());
      file[at + 2] = static_cast<char>(colour.red());
    }
  }
  std::ofstream out(zun::win::HostPath(path), std::ios::binary);
  out << file;
  return out ? 1 : 0;
}

// The TV side of the panel on fakes, with a graph whose stills are real pictures.
class StillWorld final : public zun::panel::testing::FakeWorld {
 public:
  int SaveSnapshot(const std::string& path, int from_decoder, zun::panel::PictureSize size) override {
    log.push_back("SaveSnapshot " + path + " " + std::to_string(from_decoder));
    return WriteStill(path, size);
  }
};

// Pixels of `area` in the shot near `colour`.
int CountNear(const QImage& shot, const QRect& area, QColor colour) {
  int count = 0;
  const QRect inside = area.intersected(shot.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor seen(shot.pixel(x, y));
      if (std::abs(seen.red() - colour.red()) <= 12 && std::abs(seen.green() - colour.green()) <= 12 &&
          std::abs(seen.blue() - colour.blue()) <= 12) {
        ++count;
      }
    }
  }
  return count;
}

std::set<std::string> Stills(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".bmp") names.insert(entry.path().filename().string());
  }
  return names;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  const std::string out = argv[1];
  const fs::path programs = argv[2];
  const std::string capture_folder = "C:\\Stills\\";
  const fs::path capture = zun::win::HostPath(capture_folder);
  fs::remove_all(capture);
  fs::create_directories(capture);
  UserInput user;
  if (!user.Ready()) return 2;

  WritePrivateProfileString("APP_PATH", "PATH", programs.c_str(), kSettings);
  WritePrivateProfileString("MAINFRM_INFO", "SHELL_FILE", "blue.skn", kSettings);
  // The panel opens at (40, 404), below the album's compact window at the screen's corner.
  WritePrivateProfileString("MAINFRM_INFO", "MainFrmPos_left", "100", kSettings);
  WritePrivateProfileString("MAINFRM_INFO", "MainFrmPos_top", "100", kSettings);
  WritePrivateProfileString("MAINFRM_INFO", "MainFrmPos_right", "569", kSettings);
  WritePrivateProfileString("MAINFRM_INFO", "MainFrmPos_bottom", "339", kSettings);
  WritePrivateProfileString("CAPTUREIMAGE", "SaveDrive", capture_folder.c_str(), kSettings);
  WritePrivateProfileString("CAPTUREIMAGE", "IsSaveFileNameAuto", "1", kSettings);
  WritePrivateProfileString("CAPTUREIMAGE", "IsSingleCapture", "1", kSettings);
  WritePrivateProfileString("CAPTUREIMAGE", "CaptureShow", "0", kSettings);

  StillWorld world;
  world.app_directory = zun::win::WindowsPath(programs) + "\\";
  world.video_size = {352, 288};
  std::unique_ptr<CControlPanel> panel;
  zun::panel::DesktopPeers peers([&panel] { return panel ? panel->Handle() : nullptr; });
  panel = std::make_unique<CControlPanel>(CControlPanel::Neighbours{world, world, world, peers, kSettings, 800, 600});
  const int ids[] = {132, 134, 135, 197};
  auto bitmaps = zun::tvcore::SkinLoader(zun::tvcore::TvSettings(kSettings)).Load(ids);
  if (!bitmaps) return Check(false, "the skin loads") ? 0 : 3;
  panel->SetSkinBitmaps([&](int id) { return bitmaps->Take(id); });
  ShowWindow(panel->Handle(), SW_SHOW);
  const HWND shown = user.WaitForWindow("Control Panel (Alt + C)");
  if (shown == nullptr) return Check(false, "the panel shows") ? 0 : 3;
  user.Pause(500);
  auto screen = [&](POINT at) { return user.ClientPoint(shown, at.x, at.y); };
  const POINT still = Inside(layout::kPartSnapshot);
  char album_title[MAX_PATH] = {};
  GetAlbumBrowserTitle(album_title, sizeof album_title);
  bool good = true;

  // A single still: the picture under its automatic name, the album started and handed it.
  good = Check(FindWindow(nullptr, album_title) == nullptr, "no album runs before the still") && good;
  user.Click(screen(still));
  good =
      Check(user.WaitFor([&] { return Stills(capture).size() == 1; }), "a click on the still button writes a still") &&
      good;
  const std::set<std::string> first = Stills(capture);
  char stored[MAX_PATH] = {};
  GetPrivateProfileString("CAPTUREIMAGE", "BMPFile", "", stored, sizeof stored, kSettings);
  good = Check(!first.empty() && std::string(stored) == capture_folder + *first.begin(),
               "the still has its automatic name in the capture folder") &&
         good;
  good = Check(!fs::exists(zun::win::HostPath("c:\\ZunCapture.tmp")), "the temporary picture was moved") && good;
  // Another program's window: found by its title, not waited for as one of this program's.
  good = Check(user.WaitFor([&] { return FindWindow(nullptr, album_title) != nullptr; }, kAlbumWaitMs),
               "the album was started and shows its window") &&
         good;
  // The album's window, grabbed once it shows the picture (after the panel's hand-off).
  std::optional<QRect> area;
  QImage shot;
  const bool shows = user.WaitFor(
      [&] {
        area = XWindowArea(album_title);
        if (!area) return false;
        shot = user.Screenshot();
        return CountNear(shot, *area, kStillColour) > 200 && CountNear(shot, *area, kStillBand) > 50;
      },
      kAlbumWaitMs);
  if (area) {
    shot.copy(*area).save(QString::fromStdString(out + "/panel_still_album.png"));
    std::printf("album window at %d,%d %dx%d: %d still-coloured pixels\n", area->x(), area->y(), area->width(),
                area->height(), CountNear(shot, *area, kStillColour));
  }
  good = Check(shows, "the album's window shows the still") && good;
  good = Check(world.pictures_sent.empty(), "the hand-off went to the real album, not the fake") && good;
  user.Screenshot(out, "panel_still_desktop.png");

  // A sequence of 5 pictures 2 s apart from one click, each handed to the running album.
  WritePrivateProfileString("CAPTUREIMAGE", "IsSingleCapture", "0", kSettings);
  WritePrivateProfileString("CAPTUREIMAGE", "TotalPicture", "5", kSettings);
  WritePrivateProfileString("CAPTUREIMAGE", "TimeCapture", "2", kSettings);
  // A released part waits for the pointer's next move over it, as a hand on the mouse makes.
  user.Click(screen({still.x + 1, still.y + 1}));
  std::vector<std::string> texts;
  QElapsedTimer watch;
  watch.start();
  user.WaitFor(
      [&] {
        const std::string& text = panel->Logic().status_text;
        if (!text.empty() && (texts.empty() || texts.back() != text)) {
          texts.push_back(text);
          if (text == "Capture Image: 03/05") user.Screenshot(out, "panel_still_sequence.png");
        }
        return !panel->Logic().CaptureRunning() && Stills(capture).size() >= 6;
      },
      20000);
  std::printf("the sequence took %lld ms\n", static_cast<long long>(watch.elapsed()));
  for (const std::string& text : texts) std::printf("  %s\n", text.c_str());
  good = Check(texts == std::vector<std::string>{"Capture Image: 01/05", "Capture Image: 02/05", "Capture Image: 03/05",
                                                 "Capture Image: 04/05", "Capture Image: 05/05"},
               "the name area counts 01/05 to 05/05") &&
         good;
  user.Pause(2500);
  good = Check(Stills(capture).size() == 6, "the sequence wrote 5 more stills") && good;
  good = Check(!panel->Logic().CaptureRunning() && panel->Logic().status_text.empty(), "the sequence ended") && good;
  // The album shows the sequence's pictures beside the first one.
  const int single_pixels = area ? CountNear(shot, *area, kStillColour) : 0;
  area = XWindowArea(album_title);
  shot = user.Screenshot();
  if (area) shot.copy(*area).save(QString::fromStdString(out + "/panel_still_album_sequence.png"));
  good = Check(area && CountNear(shot, *area, kStillColour) > 2 * single_pixels, "the album shows the sequence too") &&
         good;

  // The album is closed as a person closes it; the panel goes with the program.
  if (HWND running = FindWindow(nullptr, album_title)) PostMessage(running, WM_CLOSE, 0, 0);
  good = Check(user.WaitFor([&] { return FindWindow(nullptr, album_title) == nullptr; }, kAlbumWaitMs),
               "the album closes") &&
         good;
  panel.reset();
  return good ? 0 : 3;
}
