// ZunTVDVBT's start as a person sees it, on a virtual X server with the device host, the
// tray program and the splash as `./zun run` starts them, held against outside readings of
// the shipped broadcast: the picture in the TV window is the start program's video as
// ffmpeg decodes it, and the control panel names the program as ffprobe names its service.
// Given a capture of one's own (`--stream`), the run's card sends the capture. Screenshots
// and the matched pictures are kept in test-output/tvwindow.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "broadcast_oracle.h"
#include "ks/device_host.h"
#include "tv_run_fixture.h"
#include "tvcore/skin/skin_loader.h"
#include "ui/gdi.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/unix_socket.h"
#include "x_cursor.h"
#include "zun/testing/damaged_library.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zun::ui::testing::AreaChanged;

std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The video rectangle inside the framed window's client area: 6 pixels in from the left,
// top and right, above the 36-pixel bottom bar; the client area lies inside the window's
// 3-pixel border.
constexpr int kBorder = 3;
constexpr int kVideoEdge = kBorder + 6;
constexpr int kVideoBelow = kBorder + 36;
// The pictures are compared at a quarter of the video rectangle's size, each pixel the
// average of its block, so that the two scalers and the frame the screenshot catches half
// drawn do not count.
constexpr int kComparedShrink = 4;
// A shown picture is one of the decoded ones when it differs from it by less than this on
// average (of 255); the TV window's frame or a still picture of another kind differs by
// far more, the decoded pictures among themselves by several times as much.
constexpr double kSamePicture = 6.0;

// The video PID of the capture the run is given; the PID of stuffing packets.
constexpr int kCaptureVideoPid = 0x1000;
constexpr int kNullPid = 0x1FFF;

RECT VideoArea(const XPlace& tv) {
  return RECT{tv.left + kVideoEdge, tv.top + kVideoEdge, tv.left + tv.width - kVideoEdge,
              tv.top + tv.height - kVideoBelow};
}

// The shown picture beside the decoded one it matched, for the test output.
void KeepSideBySide(const QImage& shown, const QImage& decoded, const fs::path& file) {
  QImage both(shown.width() * 2, shown.height(), QImage::Format_RGB32);
  QPainter painter(&both);
  painter.drawImage(0, 0, shown);
  painter.drawImage(shown.width(), 0, decoded);
  painter.end();
  both.save(QString::fromStdString(file.string()));
}

class TvStartScreens : public TvRunScreens {
 protected:
  void SetUp() override {
    StartScreen();
    if (IsSkipped() || HasFatalFailure()) return;
    StartRun();
  }
};

TEST_F(TvStartScreens, ShowsTheStartProgramsVideoAndTheNameTheBroadcastGivesIt) {
  // The start program as the run's settings and channel table name it.
  const fs::path install = run_ / "c" / "ZunTVDVBT";
  ASSERT_TRUE(user_->WaitFor([&] { return fs::exists(install / "Chanvault.tbl") && fs::exists(run_ / "windows"); }));
  ASSERT_TRUE(Started()) << "the TV program starts";
  const int number = static_cast<int>(GetPrivateProfileInt("SATE_INFO", "Program", 1, "ZunDVBT.ini"));
  const int page = static_cast<int>(GetPrivateProfileInt("SATE_INFO", "nPage", 1, "ZunDVBT.ini"));
  const std::optional<TableProgram> start = FindTableProgram(install / "Chanvault.tbl", page, number);
  ASSERT_TRUE(start.has_value()) << "program " << number << " of page " << page;
  const fs::path stream = zun::testing::BinaryDir() / "broadcast" / (std::to_string(start->frequency_khz) + ".ts");
  ASSERT_TRUE(fs::exists(stream)) << stream;

  // What ffprobe names the services of the shipped multiplexes, the start program's among
  // them (found by its video).
  std::vector<std::string> names;
  std::string start_name;
  for (const auto& entry : fs::directory_iterator(stream.parent_path())) {
    if (entry.path().extension() != ".ts") continue;
    for (const ProbedService& service : ProbeServices(entry.path())) {
      names.push_back(service.name);
      if (entry.path() == stream && service.video_pid == start->video_pid) start_name = service.name;
    }
  }
  ASSERT_FALSE(start_name.empty()) << "ffprobe lists the start program's video in " << stream;

  // The picture takes the video's 16:9 shape and moves.
  const std::optional<XPlace> tv = WidenedTvWindow();
  ASSERT_TRUE(tv.has_value()) << "the TV window takes the picture's shape";
  const RECT video = VideoArea(*tv);
  const QSize compared((video.right - video.left) / kComparedShrink, (video.bottom - video.top) / kComparedShrink);
  const std::vector<QImage> decoded = DecodePictures(stream, start->video_pid, compared);
  ASSERT_GT(decoded.size(), 10u) << "ffmpeg decodes the start program's video";

  // Two screenshots a second apart: each shows one of the decoded pictures, and not the same.
  const auto shown_match = [&](const std::string& name, QImage* kept) {
    PictureMatch match;
    user_->WaitFor(
        [&] {
          const QImage shot = user_->Screenshot(out_, name);
          *kept = ShownPicture(shot, video, compared);
          match = ClosestPicture(*kept, decoded);
          return match.difference < kSamePicture;
        },
        30000);
    return match;
  };
  QImage first_shown;
  const PictureMatch first = shown_match("start_picture_1.png", &first_shown);
  EXPECT_LT(first.difference, kSamePicture) << "the start picture is one of the decoded pictures (picture "
                                            << first.index << "; the median differs by " << first.median << ")";
  user_->Pause(1000);
  QImage second_shown;
  const PictureMatch second = shown_match("start_picture_2.png", &second_shown);
  EXPECT_LT(second.difference, kSamePicture) << "a second later too (picture " << second.index << ")";
  EXPECT_NE(first.index, second.index) << "the picture moves on";
  EXPECT_TRUE(AreaChanged(first_shown, second_shown, RECT{0, 0, compared.width(), compared.height()}));
  std::printf("start pictures: decoded pictures %d and %d, differing by %.1f and %.1f (the median picture by %.1f)\n",
              first.index, second.index, first.difference, second.difference, first.median);
  // Far from the other pictures: the match is not just any picture of the broadcast.
  EXPECT_GT(first.median, 2 * first.difference) << "the decoded pictures differ among themselves";
  if (first.index >= 0)
    KeepSideBySide(first_shown, decoded[static_cast<std::size_t>(first.index)],
                   fs::path(out_) / "start_picture_1_matched.png");
  if (second.index >= 0)
    KeepSideBySide(second_shown, decoded[static_cast<std::size_t>(second.index)],
                   fs::path(out_) / "start_picture_2_matched.png");

  // The control panel's name area reads as ffprobe's name of the start program.
  std::optional<XPlace> panel;
  NameReading reading;
  const bool named = user_->WaitFor([&] {
    panel = XWindowPlace(kControlPanelTitle);
    if (!panel.has_value()) return false;
    reading = ReadNameArea(user_->Screenshot(), POINT{panel->left, panel->top}, names);
    return reading.name == start_name;
  });
  user_->Screenshot(out_, "start_name.png");
  EXPECT_TRUE(named) << "the panel shows \"" << reading.name << "\" (" << reading.overlap << "), ffprobe names \""
                     << start_name << "\"";
  EXPECT_GT(reading.overlap, 0.6) << "the shown text is that name as the panel draws it";
}

// A capture of one's own on the first multiplex, as `./zun run --stream 474000=FILE` puts it
// there: the card the TV program watches sends the capture's packets, not the shipped
// broadcast's.
class TvOwnCaptureScreens : public TvStartScreens {
 protected:
  void SetUp() override {
    StartScreen();
    if (IsSkipped() || HasFatalFailure()) return;
    StartRun({"--stream", "474000=" + Capture().string()});
  }
  static fs::path Capture() { return zun::testing::TestData("streams/sd-mpeg2-mp2.ts"); }
};

// The PIDs of the packets in `stream`, from the first sync byte that another follows a packet later.
std::set<int> Pids(const std::string& stream) {
  std::size_t first = 0;
  while (first + 188 < stream.size() && !(stream[first] == 0x47 && stream[first + 188] == 0x47)) ++first;
  std::set<int> pids;
  for (std::size_t at = first; at + 188 <= stream.size(); at += 188) {
    if (stream[at] != 0x47) continue;
    pids.insert((static_cast<unsigned char>(stream[at + 1]) & 0x1F) << 8 | static_cast<unsigned char>(stream[at + 2]));
  }
  return pids;
}

TEST_F(TvOwnCaptureScreens, TheRunsCardPlaysTheCaptureGivenOnItsCommandLine) {
  ASSERT_TRUE(Started()) << "the TV program starts";
  user_->Screenshot(out_, "own_capture_start.png");
  std::ifstream in(Capture(), std::ios::binary);
  const std::string capture{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::set<int> capture_pids = Pids(capture);
  // What the card the TV program has tuned sends: its transport-stream port, read as the
  // capture filter reads it.
  const int port = zun::win::ConnectSocket(zun::ks::DeviceHostStreamPath());
  ASSERT_GE(port, 0);
  std::string received;
  char buffer[4096];
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       received.size() < 2000 * 188 && std::chrono::steady_clock::now() < end;) {
    pollfd ready{port, POLLIN, 0};
    if (::poll(&ready, 1, 1000) <= 0) continue;
    const ssize_t got = ::read(port, buffer, sizeof buffer);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(port);
  ASSERT_GE(received.size(), 2000u * 188) << "the card sends packets";
  const std::set<int> sent = Pids(received);
  EXPECT_TRUE(sent.count(kCaptureVideoPid) == 1) << "the capture's video is on the air";
  for (const int pid : sent) {
    EXPECT_TRUE(capture_pids.count(pid) == 1 || pid == kNullPid) << "PID " << pid << " is not the capture's";
  }
}

TEST_F(TvStartScreens, ASecondRunKeepsTheUserFilesSettingsAndTablesAndOffersEveryShippedSkin) {
  ASSERT_TRUE(Started()) << "the first run starts";
  const fs::path install = run_ / "c" / "ZunTVDVBT";
  for (const char* skin : {"blue.skn", "black.skn"}) EXPECT_TRUE(fs::exists(install / "skins" / skin)) << skin;

  // A recording the user made on drive C:, a setting and the tables the first run leaves.
  const fs::path recording = run_ / "c" / "ZunRecord001.mpg";
  const std::string recorded(188 * 100, 'G');
  std::ofstream(recording, std::ios::binary) << recorded;
  std::optional<XPlace> tv = XWindowPlace(kTvTitle);
  ASSERT_TRUE(tv.has_value());
  user_->Click({tv->left + tv->width / 2, tv->top + tv->height / 2});
  user_->Key("Alt+x");
  ASSERT_TRUE(Ended(run_pid_, 20s)) << "Alt+X ends the first run";
  run_pid_ = -1;
  ASSERT_TRUE(WritePrivateProfileString("CAPTUREIMAGE", "SaveDrive", "C:\\Stills\\", "ZunDVBT.ini"));
  const std::string table = FileBytes(install / "Chanvault.tbl");
  const std::string groups = FileBytes(install / "GroupTable.lst");
  ASSERT_FALSE(table.empty());

  StartRun();
  ASSERT_TRUE(Started()) << "the second run starts";
  user_->Screenshot(out_, "second_run.png");
  EXPECT_EQ(FileBytes(recording), recorded) << "the recording is kept";
  char drive[64] = {};
  GetPrivateProfileString("CAPTUREIMAGE", "SaveDrive", "", drive, sizeof drive, "ZunDVBT.ini");
  EXPECT_STREQ(drive, "C:\\Stills\\") << "the settings are kept";
  EXPECT_EQ(FileBytes(install / "GroupTable.lst"), groups) << "the group file is kept";
  EXPECT_EQ(FileBytes(install / "Chanvault.tbl"), table) << "the channel table is kept";
}

// A channel table damaged on the disk (one bit of a channel's frequency flipped; its counts
// whole), as a run finds it: the start keeps it aside and names it, offers the scan, whose
// dialog says that there is no table, and the control panel does not call a program lost
// that was never there. Nothing takes the damaged table's place at the end, so the next
// run lays out the shipped table again and plays.
class TvDamagedTableScreens : public TvRunScreens {
 protected:
  void SetUp() override { StartScreen(); }
};

TEST_F(TvDamagedTableScreens, IsKeptAsideTheScanIsOfferedAndTheNextRunPlays) {
  const fs::path install = run_ / "c" / "ZunTVDVBT";
  const fs::path shipped = zun::testing::BinaryDir() / "broadcast" / "Chanvault.tbl";
  std::string damaged = FileBytes(shipped);
  // The first channel's frequency, 474000 kHz, read as 17251216 kHz.
  const std::size_t frequency = damaged.find(std::string("\x00\x07\x3B\x90", 4));
  ASSERT_NE(frequency, std::string::npos) << "the shipped table holds 474000 kHz";
  damaged[frequency] ^= 0x01;
  fs::create_directories(install);
  std::ofstream(install / "Chanvault.tbl", std::ios::binary) << damaged;

  StartRun();
  // The boxes (the run's missing mixer's, the damaged file's, the scan dialog's) are
  // answered with Enter until the scan dialog stands alone; the TV window shows after it.
  std::optional<XPlace> scan;
  int boxes = 0;
  const bool offered = user_->WaitFor(
      [&] {
        if (XWindowPlace("ZunDTV DVB-T").has_value()) {
          user_->Screenshot(out_, "damaged_table_box_" + std::to_string(++boxes) + ".png");
          user_->Key("Return");
          user_->Pause(500);
          return false;
        }
        return (scan = XWindowPlace("Scan")).has_value();
      },
      60000);
  user_->Screenshot(out_, "damaged_table_scan.png");
  ASSERT_TRUE(offered) << "the scan is offered";
  EXPECT_GE(boxes, 2) << "the damaged file's box and the scan dialog's";
  EXPECT_EQ(FileBytes(install / "Chanvault.tbl.damaged"), damaged) << "kept aside as it was";
  EXPECT_FALSE(fs::exists(install / "Chanvault.tbl"));

  // Exit, the scan dialog's right button.
  user_->Click({scan->left + scan->width * 66 / 100, scan->top + scan->height * 90 / 100});
  ASSERT_TRUE(user_->WaitFor([&] { return !XWindowPlace("Scan").has_value(); })) << "Exit closes the scan";
  ASSERT_TRUE(Started()) << "the TV window and its control panel show";

  // The panel's name area: no table, not a lost program.
  const std::string lost =
      "You lost the current program. We strongly recommend that you should :1. make sure your ANT system is OK;2. "
      "rescan programs again.";
  const std::string no_table = "No frequency table found!";
  NameReading reading;
  const bool named = user_->WaitFor([&] {
    const std::optional<XPlace> panel = XWindowPlace(kControlPanelTitle);
    if (!panel.has_value()) return false;
    reading = ReadNameArea(user_->Screenshot(), POINT{panel->left, panel->top}, {lost, no_table});
    return reading.name == no_table;
  });
  user_->Screenshot(out_, "damaged_table_panel.png");
  EXPECT_TRUE(named) << "the panel reads \"" << reading.name << "\" (" << reading.overlap << ")";

  const std::optional<XPlace> tv = XWindowPlace(kTvTitle);
  ASSERT_TRUE(tv.has_value());
  user_->Click({tv->left + tv->width / 2, tv->top + tv->height / 2});
  user_->Key("Alt+x");
  ASSERT_TRUE(Ended(run_pid_, 20s)) << "Alt+X ends the run";
  run_pid_ = -1;
  EXPECT_FALSE(fs::exists(install / "Chanvault.tbl")) << "no table takes the damaged one's place";
  EXPECT_EQ(FileBytes(install / "Chanvault.tbl.damaged"), damaged);

  // The next run finds no table and lays out the shipped one: the picture plays.
  StartRun();
  ASSERT_TRUE(Started()) << "the next run starts";
  EXPECT_EQ(FileBytes(install / "Chanvault.tbl"), FileBytes(shipped));
  const std::optional<XPlace> next = WidenedTvWindow();
  ASSERT_TRUE(next.has_value()) << "the TV window takes the picture's shape";
  EXPECT_TRUE(VideoMoves(VideoArea(*next), 30000, "damaged_table_next_run.png")) << "the next run plays";
  EXPECT_FALSE(XWindowPlace("Scan").has_value()) << "with a table there is no scan to offer";
}

}  // namespace

namespace {

// A start whose [MAINFRM_INFO] SHELL_FILE names a skin whose bytes are all there but with
// three flipped bits in its relocation table (a copy of the shipped black skin put into the
// install folder's skins as "sunset.skn").
class TvDamagedSkinScreens : public TvRunScreens {
 protected:
  void SetUp() override {
    StartScreen();
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path skins = run_ / "c" / "ZunTVDVBT" / "skins";
    fs::create_directories(skins);
    const std::string black = FileBytes(zun::testing::BinaryDir() / "bin" / "skins" / "black.skn");
    const std::string damaged =
        zun::testing::WithFlippedRelocationBits(black, zun::testing::RelocationField::Place, 44);
    ASSERT_EQ(damaged.size(), black.size());
    std::ofstream(skins / "sunset.skn", std::ios::binary) << damaged;
    const fs::path ini = run_ / "damaged-skin.ini";
    std::ofstream(ini) << "[APP_PATH]\nPATH=C:\\ZunTVDVBT\n[SHOW_WELCOM]\nFIRSTRUN=1\nRemoteCall=0\n"
                          "[MAINFRM_INFO]\nSHELL_FILE=sunset.skn\nMainFrmPos_left=40\nMainFrmPos_top=40\n"
                          "MainFrmPos_right=652\nMainFrmPos_bottom=522\n[SATE_INFO]\nProgram=1\nnPage=1\n"
                          "[CAPTUREIMAGE]\nSaveDrive=C:\\\n";
    StartRun({"--ini", ini.string()});
  }

  // Bitmap 151 of the shipped blue skin, which the frame's top-left piece is copied from.
  static QImage BlueAlternateFrame() {
    const fs::path blue = zun::testing::BinaryDir() / "bin" / "skins" / "blue.skn";
    HMODULE skin = LoadLibrary(blue.c_str());
    if (skin == nullptr) return {};
    QImage picture;
    if (const auto load = reinterpret_cast<ZunLoadBitmapFunction>(GetProcAddress(skin, zun::tvcore::kSkinExport))) {
      if (HBITMAP bitmap = load(zun::tvcore::kSkinFrameAlternate)) {
        picture = zun::ui::ImageOf(bitmap).copy();
        DeleteObject(bitmap);
      }
    }
    FreeLibrary(skin);
    return picture;
  }
};

// The frame's top-left piece of the window at `tv` shows the pixels of `alternate`.
bool FrameShows(const QImage& shot, const XPlace& tv, const QImage& alternate) {
  for (const QPoint at : {QPoint(20, 2), QPoint(150, 4), QPoint(3, 1)}) {
    const QColor colour(alternate.pixel(at) & 0xFFFFFF);
    if (!zun::ui::testing::ColourNear(shot, {tv.left + 3 + at.x(), tv.top + 3 + at.y()}, colour, 12)) return false;
  }
  return true;
}

}  // namespace

// The damaged skin would fault inside the loader at every start. The TV program starts in
// the blue skin instead, says once in a box that the chosen skin could not be loaded and
// that blue is used, and writes blue.skn to SHELL_FILE, so the next start says nothing.
TEST_F(TvDamagedSkinScreens, ADamagedChosenSkinIsReplacedByBlueAndTheUserIsToldOnce) {
  const QImage alternate = BlueAlternateFrame();
  ASSERT_FALSE(alternate.isNull()) << "the blue skin's frame";
  std::optional<XPlace> tv;
  std::optional<XPlace> box;
  QImage shot;
  const bool told = user_->WaitFor(
      [&] {
        tv = XWindowPlace(kTvTitle);
        box = XWindowPlace("ZunDTV DVB-T");
        const bool windows = tv.has_value() && XWindowPlace(kControlPanelTitle).has_value();
        // The notice that the run has no mixer comes before the windows show.
        if (!windows && box.has_value()) user_->Key("Return");
        if (!windows || !box.has_value()) {
          user_->Pause(500);
          return false;
        }
        shot = user_->Screenshot();
        return FrameShows(shot, *tv, alternate);
      },
      90000);
  user_->Screenshot(out_, "start_damaged_skin.png");
  ASSERT_TRUE(told) << "the TV window shows in the blue skin with a box over it";
  // The box says it in words: its light face with lines of dark text.
  int dark = 0;
  for (int y = box->top + 4; y < box->top + box->height - 4 && y < shot.height(); ++y) {
    for (int x = box->left + 4; x < box->left + box->width - 4 && x < shot.width(); ++x) {
      const QColor colour(shot.pixel(x, y));
      dark += colour.red() < 90 && colour.green() < 90 && colour.blue() < 90;
    }
  }
  EXPECT_GT(dark, 400) << "the box holds text";
  EXPECT_GT(box->width, 300) << "a sentence, not a bare code";
  char shell_file[64] = {};
  GetPrivateProfileString("MAINFRM_INFO", "SHELL_FILE", "", shell_file, sizeof shell_file, "ZunDVBT.ini");
  EXPECT_STREQ(shell_file, "blue.skn") << "the next start loads blue at once";
  user_->Key("Return");
  EXPECT_TRUE(user_->WaitFor([&] { return !XWindowPlace("ZunDTV DVB-T").has_value(); })) << "Enter closes it";
  EXPECT_TRUE(XWindowPlace(kTvTitle).has_value()) << "the TV program runs on";
}
