// The control panel inside the running TV program, on a virtual X server with the device
// host and the shipped broadcast as `./zun run` starts them, driven by real clicks and drags
// through the X test extension. Screenshots (kept in test-output/panel) are probed against
// the blue skin's own bitmaps: the panel in live viewing, recording, time-shift and
// playback; a still from the panel's button handed to the real album, whose window shows
// the picture's thumbnail; the panel dragged by its background away from the TV window and
// back near its dock point, where it snaps, with the program panel following it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "album/folder_items.h"
#include "ks/device_host.h"
#include "panel/panel_rules.h"
#include "panel_run_fixture.h"
#include "title/title.h"
#include "tvcore/layout/panel_layout.h"
#include "tvcore/skin/skin_loader.h"
#include "ui/testing/user_input.h"
#include "ui/window.h"
#include "win/unix_socket.h"
#include "x_cursor.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;
namespace layout = zun::panel::layout;
using zun::ui::testing::ColourNear;

// Where `thumbnail` best matches the screenshot inside `area`, probed on a grid of its inner
// points: the mean difference per channel there (255 when nothing fits).
// The thumbnail's picture as 8 x 8 blocks of mean colour: what a person sees of it, the
// same whichever way the picture was scaled down (the album samples pixels, the test
// smooths them), where single pixels of a busy picture differ a lot.
constexpr int kBlocks = 8;
// The thumbnail shows where its blocks differ from the screen's by less than this on
// average: a few steps of a colour for the two ways of scaling; another picture, or the
// album's empty background, lies far above it.
constexpr int kShownLimit = 10;

// Sums of each colour over the rectangles from the image's top left corner, to take the
// mean of any block at once.
class AreaSums {
 public:
  explicit AreaSums(const QImage& image)
      : width_(image.width() + 1), sums_(static_cast<std::size_t>(width_) * (image.height() + 1) * 3, 0) {
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        const int values[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
        for (int c = 0; c < 3; ++c) {
          At(x + 1, y + 1, c) = values[c] + At(x, y + 1, c) + At(x + 1, y, c) - At(x, y, c);
        }
      }
    }
  }
  // The mean of colour `c` over the rectangle [left, right) x [top, bottom).
  int Mean(int left, int top, int right, int bottom, int c) const {
    const long long sum = At(right, bottom, c) - At(left, bottom, c) - At(right, top, c) + At(left, top, c);
    return static_cast<int>(sum / std::max(1, (right - left) * (bottom - top)));
  }

 private:
  long long& At(int x, int y, int c) { return sums_[(static_cast<std::size_t>(y) * width_ + x) * 3 + c]; }
  long long At(int x, int y, int c) const { return sums_[(static_cast<std::size_t>(y) * width_ + x) * 3 + c]; }
  int width_;
  std::vector<long long> sums_;
};

// The place in `area` of the screenshot where the thumbnail's blocks are closest to the
// screen's, and their mean difference there (0 to 255 a colour).
int BestMatch(const QImage& shot, const XPlace& area, const QImage& thumbnail, QPoint* at) {
  const int w = thumbnail.width();
  const int h = thumbnail.height();
  const AreaSums wanted(thumbnail);
  std::vector<int> want;
  for (int by = 0; by < kBlocks; ++by) {
    for (int bx = 0; bx < kBlocks; ++bx) {
      for (int c = 0; c < 3; ++c) {
        want.push_back(
            wanted.Mean(w * bx / kBlocks, h * by / kBlocks, w * (bx + 1) / kBlocks, h * (by + 1) / kBlocks, c));
      }
    }
  }
  const AreaSums seen(shot);
  int best = 255;
  for (int top = std::max(area.top, 0); top + h <= std::min(area.top + area.height, shot.height()); ++top) {
    for (int left = std::max(area.left, 0); left + w <= std::min(area.left + area.width, shot.width()); ++left) {
      int sum = 0;
      std::size_t i = 0;
      for (int by = 0; by < kBlocks; ++by) {
        for (int bx = 0; bx < kBlocks; ++bx) {
          for (int c = 0; c < 3; ++c) {
            sum += std::abs(want[i++] - seen.Mean(left + w * bx / kBlocks, top + h * by / kBlocks,
                                                  left + w * (bx + 1) / kBlocks, top + h * (by + 1) / kBlocks, c));
          }
        }
      }
      const int mean = sum / static_cast<int>(want.size());
      if (mean < best) {
        best = mean;
        *at = QPoint(left, top);
      }
    }
  }
  return best;
}

TEST_F(PanelRunScreens, ThePanelThroughLiveRecordTimeShiftAndPlayback) {
  ASSERT_TRUE(Started()) << "the TV program starts";
  const fs::path drive = run_ / "c";
  ASSERT_TRUE(DragPanelUp()) << "the panel is dragged up from its dock spot";

  // Live: play, time-shift and record on, stop off.
  EXPECT_TRUE(WaitForLooks("panel_run_live.png", true, [&](const QImage& shot) {
    return Enabled(shot, layout::kPartPlay) && Enabled(shot, layout::kPartRecord) &&
           Enabled(shot, layout::kPartSetup) && Disabled(shot, layout::kPartStop);
  })) << "live viewing";

  // Record: stop on; play, setup, the source and open file off.
  ClickPart(layout::kPartRecord);
  EXPECT_TRUE(WaitForLooks("panel_run_record.png", false, [&](const QImage& shot) {
    return Enabled(shot, layout::kPartStop) && Disabled(shot, layout::kPartPlay) &&
           Disabled(shot, layout::kPartSetup) && Disabled(shot, layout::kPartSource) &&
           Disabled(shot, layout::kPartOpenFile);
  })) << "recording";
  const fs::path temporary = drive / "ZunRecord.tmp";
  EXPECT_TRUE(user_->WaitFor(
      [&] {
        std::error_code error;
        return fs::file_size(temporary, error) > 200000 && !error;
      },
      30000))
      << "the recording grows";
  ClickPart(layout::kPartStop);
  EXPECT_TRUE(WaitForLooks("panel_run_live_again.png", true, [&](const QImage& shot) {
    return Enabled(shot, layout::kPartPlay) && Disabled(shot, layout::kPartStop);
  })) << "live again after the recording";
  std::vector<fs::path> recordings;
  EXPECT_TRUE(user_->WaitFor([&] { return (recordings = FilesOf(drive, ".mpg")).size() == 1; }))
      << "the recording under its automatic name";
  if (!recordings.empty()) {
    EXPECT_EQ(recordings[0].filename().string().size(), std::string("05090703.mpg").size());
  }

  // Time-shift: the picture held; play and stop on, record lit, setup off.
  ClickPart(layout::kPartTimeShift);
  EXPECT_TRUE(WaitForLooks("panel_run_timeshift.png", false, [&](const QImage& shot) {
    return Enabled(shot, layout::kPartStop) && Enabled(shot, layout::kPartPlay) &&
           Shows(shot, layout::kPartRecord, lit_, normal_) && Disabled(shot, layout::kPartSetup) &&
           Disabled(shot, layout::kPartForward);
  })) << "time-shift";
  ClickPart(layout::kPartStop);
  EXPECT_TRUE(WaitForLooks("panel_run_live_after_timeshift.png", true, [&](const QImage& shot) {
    return Enabled(shot, layout::kPartRecord) && Disabled(shot, layout::kPartStop);
  })) << "live again after time-shift";

  // Playback of the recording: stop, pause, forward and backward on, play off, record lit.
  ClickPart(layout::kPartPlay);
  EXPECT_TRUE(WaitForLooks("panel_run_playback.png", false, [&](const QImage& shot) {
    return Enabled(shot, layout::kPartStop) && Enabled(shot, layout::kPartTimeShift) &&
           Enabled(shot, layout::kPartForward) && Enabled(shot, layout::kPartBackward) &&
           Disabled(shot, layout::kPartPlay) && Shows(shot, layout::kPartRecord, lit_, normal_);
  })) << "playback";
  ClickPart(layout::kPartStop);
  EXPECT_TRUE(WaitForLooks("panel_run_live_after_playback.png", true, [&](const QImage& shot) {
    return Enabled(shot, layout::kPartPlay) && Disabled(shot, layout::kPartStop) &&
           Disabled(shot, layout::kPartBackward);
  })) << "live again after playback";
}

// The TV program recording onto a disk that runs full: the run starts with a file-size limit
// (every process of it refuses to write a file past `kRoom` bytes, as a full disk refuses a
// write). The recording's writes fail there; the graph tells the TV window, which stops the
// recording through the panel (its file gets the automatic name) and then warns with the
// drive in a box. After Enter the panel shows live viewing, and the recording keeps what was
// written; ffprobe reads its streams.
class PanelRunFullDisk : public PanelRunScreens {
 protected:
  static constexpr rlim_t kRoom = 3'000'000;

  void SetUp() override {
    StartScreen();
    if (IsSkipped() || HasFatalFailure()) return;
    out_ = zun::testing::TestOutputDir("panel").string();
    // The limit passes to the run's processes (the TV program ignores the signal a write past
    // it raises, so the write fails); this process keeps its own limit.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &own), 0);
    rlimit full = own;
    full.rlim_cur = kRoom;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    StartRun();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &own), 0);
  }
};

TEST_F(PanelRunFullDisk, ARecordingOntoAFullDiskStopsAndTheWarningFollows) {
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is the oracle";
  ASSERT_TRUE(Started()) << "the TV program starts";
  const fs::path drive = run_ / "c";
  ASSERT_TRUE(DragPanelUp()) << "the panel is dragged up from its dock spot";
  ASSERT_TRUE(WaitForLooks("panel_run_full_disk_live.png", true, [&](const QImage& shot) {
    return Enabled(shot, layout::kPartRecord) && Disabled(shot, layout::kPartStop);
  })) << "live viewing";

  ClickPart(layout::kPartRecord);
  // The room fills: the temporary file reaches it, or (when the stop came between two looks)
  // the finished recording, which the temporary file becomes, has.
  const fs::path temporary = drive / "ZunRecord.tmp";
  const auto full = [](const fs::path& file) {
    std::error_code error;
    return fs::file_size(file, error) > kRoom - 64 * 1024 && !error;
  };
  EXPECT_TRUE(user_->WaitFor(
      [&] {
        const std::vector<fs::path> finished = FilesOf(drive, ".mpg");
        return full(temporary) || std::any_of(finished.begin(), finished.end(), full);
      },
      60000))
      << "the recording fills the room";
  // The warning box (the TV program's caption) shows once the recording has stopped: its
  // file already has the automatic name then.
  std::optional<XPlace> box;
  ASSERT_TRUE(user_->WaitFor([&] { return (box = XWindowPlace("ZunDTV DVB-T")).has_value(); }, 30000))
      << "the warning shows";
  std::vector<fs::path> recordings = FilesOf(drive, ".mpg");
  EXPECT_EQ(recordings.size(), 1u) << "the recording stopped before the warning";
  // The box drawn: most of its area is its plain light face, where the picture was.
  const auto drawn = [&](const QImage& shot) {
    int light = 0;
    int all = 0;
    for (int y = box->top + 4; y < box->top + box->height - 4 && y < shot.height(); y += 4) {
      for (int x = box->left + 4; x < box->left + box->width - 4 && x < shot.width(); x += 4) {
        const QColor colour(shot.pixel(x, y));
        light += colour.red() > 200 && colour.green() > 200 && colour.blue() > 200 &&
                 std::abs(colour.red() - colour.blue()) < 16;
        ++all;
      }
    }
    return all > 0 && light * 2 > all;
  };
  QImage shot;
  EXPECT_TRUE(user_->WaitFor([&] { return drawn(shot = user_->Screenshot()); }, 20000)) << "the box is drawn";
  shot.save(QString::fromStdString(out_ + "/panel_run_full_disk_warning.png"));
  user_->Key("Return");
  EXPECT_TRUE(user_->WaitFor([&] { return !XWindowPlace("ZunDTV DVB-T").has_value(); })) << "Enter closes it";
  EXPECT_TRUE(WaitForLooks("panel_run_full_disk_stopped.png", true, [&](const QImage& after) {
    return Enabled(after, layout::kPartRecord) && Disabled(after, layout::kPartStop);
  })) << "live viewing again";

  ASSERT_TRUE(user_->WaitFor([&] { return (recordings = FilesOf(drive, ".mpg")).size() == 1; }))
      << "the recording under its automatic name";
  const std::uintmax_t kept = fs::file_size(recordings[0]);
  EXPECT_GT(kept, kRoom - 256 * 1024) << "what was written stays";
  EXPECT_LE(kept, kRoom);
  std::string streams = zun::testing::RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" +
                                                 recordings[0].string() + "'");
  std::vector<std::string> codecs;
  std::string name;
  for (const char c : streams + "\n") {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      name += c;
    } else if (!name.empty()) {
      codecs.push_back(name);
      name.clear();
    }
  }
  std::sort(codecs.begin(), codecs.end());
  EXPECT_EQ(codecs, (std::vector<std::string>{"mp2", "mpeg2video"})) << streams;
  std::printf("full disk: %s kept %ju bytes; ffprobe: %s\n", recordings[0].filename().c_str(),
              static_cast<std::uintmax_t>(kept), streams.c_str());
}

// The card stops answering during a recording: the device host is killed (found as the
// process that serves the run's control socket). The TV program ends the recording as the
// Stop button does, so its file stops at the card's end, gets the automatic name and reads
// as a program stream with its video and sound, and a box says that the card stopped
// answering. After Enter the panel shows live viewing again: Record on, Stop off.
TEST_F(PanelRunScreens, ARecordingWhoseCardStopsAnsweringEndsWholeAndSaysSo) {
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is the oracle";
  ASSERT_TRUE(Started()) << "the TV program starts";
  const fs::path drive = run_ / "c";
  ASSERT_TRUE(DragPanelUp()) << "the panel is dragged up from its dock spot";
  ASSERT_TRUE(WaitForLooks("panel_run_card_live.png", true, [&](const QImage& shot) {
    return Enabled(shot, layout::kPartRecord) && Disabled(shot, layout::kPartStop);
  })) << "live viewing";

  ClickPart(layout::kPartRecord);
  const fs::path temporary = drive / "ZunRecord.tmp";
  ASSERT_TRUE(user_->WaitFor(
      [&] {
        std::error_code error;
        return fs::file_size(temporary, error) > 300000 && !error;
      },
      30000))
      << "the recording grows";
  const int control = zun::win::ConnectSocket(zun::ks::DeviceHostControlPath());
  ASSERT_GE(control, 0) << "the device host answers";
  const pid_t host = zun::win::PeerProcess(control);
  ::close(control);
  ASSERT_GT(host, 0);
  ASSERT_EQ(::kill(host, SIGKILL), 0);

  ASSERT_TRUE(user_->WaitFor([&] { return XWindowPlace("ZunDTV DVB-T").has_value(); }, 20000))
      << "a box says that the card stopped answering";
  user_->Screenshot(out_, "panel_run_card_gone.png");
  std::vector<fs::path> recordings = FilesOf(drive, ".mpg");
  ASSERT_EQ(recordings.size(), 1u) << "the recording ended under its automatic name before the box";
  EXPECT_FALSE(fs::exists(temporary));
  user_->Key("Return");
  EXPECT_TRUE(user_->WaitFor([&] { return !XWindowPlace("ZunDTV DVB-T").has_value(); })) << "Enter closes it";
  EXPECT_TRUE(WaitForLooks("panel_run_card_gone_live.png", true, [&](const QImage& shot) {
    return Enabled(shot, layout::kPartRecord) && Disabled(shot, layout::kPartStop);
  })) << "live viewing again";
  const std::string streams = zun::testing::RunCommand(
      "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + recordings[0].string() + "'");
  EXPECT_NE(streams.find("mpeg2video"), std::string::npos) << streams;
  EXPECT_NE(streams.find("mp2"), std::string::npos) << streams;
  std::printf("card gone: %s kept %ju bytes\n", recordings[0].filename().c_str(),
              static_cast<std::uintmax_t>(fs::file_size(recordings[0])));
}

// A still of the live picture from the panel's button: the album program starts, is handed
// the picture and shows its thumbnail, found in the album window's screenshot.
TEST_F(PanelRunScreens, AStillOfTheCardsPictureShowsInTheRealAlbum) {
  ASSERT_TRUE(Started()) << "the TV program starts";
  const fs::path drive = run_ / "c";
  ASSERT_TRUE(FilesOf(drive, ".bmp").empty());
  char album_title[260] = {};
  GetAlbumBrowserTitle(album_title, sizeof album_title);
  ASSERT_FALSE(XWindowPlace(album_title).has_value()) << "no album before the still";
  // The window takes its shape from the first picture, which may stand for most of a second
  // on a loaded machine before the pictures after it follow. A still is made from a picture
  // the decoder gives within half a second after the click, so, as a person does, the test
  // clicks once the panel shows the button on and the picture moves.
  std::string where;
  ASSERT_TRUE(DockedAtThePicture(&where)) << "the picture's window and its docked panel: " << where;
  EXPECT_TRUE(WaitForLooks("panel_run_still_ready.png", true, [&](const QImage& shot) {
    return Enabled(shot, layout::kPartSnapshot);
  })) << "the still button shows on";
  const std::optional<XPlace> tv = XWindowPlace(kTvTitle);
  ASSERT_TRUE(tv.has_value());
  ASSERT_TRUE(VideoMoves(VideoAreaOf(*tv), 30000)) << "the picture plays";
  ClickPart(layout::kPartSnapshot);
  std::vector<fs::path> stills;
  ASSERT_TRUE(user_->WaitFor([&] { return (stills = FilesOf(drive, ".bmp")).size() == 1; }, 20000))
      << "the still is stored on drive C:";
  QImage still;
  ASSERT_TRUE(user_->WaitFor([&] { return still.load(QString::fromStdString(stills[0].string()), "BMP"); }));
  std::printf("still %s: %dx%d\n", stills[0].filename().c_str(), still.width(), still.height());
  const auto [width, height] = zun::album::FitThumbnailSize(still.width(), still.height());
  const QImage thumbnail = still.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGB32);

  std::optional<XPlace> album;
  QImage shot;
  int difference = 255;
  QPoint at;
  const bool shown = user_->WaitFor(
      [&] {
        album = XWindowPlace(album_title);
        if (!album) return false;
        shot = user_->Screenshot();
        difference = BestMatch(shot, *album, thumbnail, &at);
        return difference < kShownLimit;
      },
      60000);
  user_->Screenshot(out_, "panel_run_album.png");
  if (album) {
    shot.copy(album->left, album->top, album->width, album->height)
        .save(QString::fromStdString(out_ + "/panel_run_album_window.png"));
  }
  EXPECT_TRUE(shown) << "the album's window shows the still's thumbnail (best mean difference " << difference << " at "
                     << at.x() << "," << at.y() << ")";
  // Beside it, how far the same thumbnail upside down is from anything in the window: how
  // well the match tells the still's picture apart.
  if (album) {
    QPoint elsewhere;
    const int upside_down = BestMatch(shot, *album, thumbnail.mirrored(false, true), &elsewhere);
    std::printf("album: the still's thumbnail at %d,%d, mean block difference %d; upside down %d\n", at.x(), at.y(),
                difference, upside_down);
  }
  if (const HWND running = FindWindow(nullptr, album_title)) PostMessage(running, WM_CLOSE, 0, 0);
  EXPECT_TRUE(user_->WaitFor([&] { return FindWindow(nullptr, album_title) == nullptr; }, 20000)) << "the album closes";
}

// Real drags of the panel's background (press, moves, release through the X test
// extension): the program panel shows first beside the panel and is dragged away by its
// title strip; the panel moved so that its dock point for the program panel comes within
// 10 pixels of the shown program panel snaps that beside it; dragged on, the program panel
// follows; dragged back to within 10 pixels of its dock point at the TV window, the panel
// snaps there at its docked height of 176, the program panel with it.
TEST_F(PanelRunScreens, DragsOfThePanelSnapTheProgramPanelAndDockAtTheTvWindow) {
  ASSERT_TRUE(Started()) << "the TV program starts";
  // The program panel's dock point: 50 left of the panel's right edge, 247 (short) or 407
  // (tall) above its bottom.
  const auto rise = [](const XPlace& list) { return list.height > 239 ? 407 : 247; };
  const auto beside = [&](const XPlace& panel) {
    const std::optional<XPlace> list = XWindowPlace(kProgramPanelTitle);
    return list && list->left == panel.left + panel.width - 50 && list->top == panel.top + panel.height - rise(*list);
  };
  // Once the picture plays the TV window takes its shape and the docked panel moves along.
  std::string where;
  ASSERT_TRUE(DockedAtThePicture(&where)) << "the panel starts docked: " << where;
  ClickPart(layout::kPartProgramPanel);
  std::optional<XPlace> list;
  ASSERT_TRUE(user_->WaitFor([&] { return (list = XWindowPlace(kProgramPanelTitle)).has_value(); }))
      << "the program panel shows";
  // It starts docked: its first showing is beside the panel. Dragged by its title strip it
  // stands at its own place.
  EXPECT_TRUE(user_->WaitFor([&] { return beside(Panel()); })) << "it shows beside the panel";
  user_->Screenshot(out_, "panel_run_program_panel_shown.png");
  DragFrom({list->left + 120, list->top + 12}, {-250, -200});
  EXPECT_TRUE(user_->WaitFor([&] {
    list = XWindowPlace(kProgramPanelTitle);
    return list.has_value() && !beside(Panel());
  })) << "dragged away, it shows at its own place";
  user_->Screenshot(out_, "panel_run_program_panel_own_place.png");

  // Each drag moves the panel by `by` and waits until it stands at `expected` with the
  // program panel beside it.
  const auto drag = [&](POINT by, const XPlace& expected, const std::string& name) {
    DragPanel(by);
    XPlace now;
    const bool there = user_->WaitFor([&] {
      now = Panel();
      return now.left == expected.left && now.top == expected.top && now.height == expected.height && beside(now);
    });
    user_->Screenshot(out_, name);
    const XPlace at = XWindowPlace(kProgramPanelTitle).value_or(XPlace{});
    std::printf("%s: panel %d,%d %dx%d, program panel %d,%d\n", name.c_str(), now.left, now.top, now.width, now.height,
                at.left, at.top);
    return there;
  };
  // 1. The panel's dock point for the program panel 4 pixels right of and 3 above the
  // program panel's corner: the program panel snaps beside the panel.
  XPlace panel = Panel();
  XPlace target{list->left + 54 - panel.width, list->top + rise(*list) - 3 - panel.height, panel.width, panel.height};
  EXPECT_TRUE(drag({target.left - panel.left, target.top - panel.top}, target, "panel_run_program_panel_snapped.png"))
      << "the program panel snaps beside the panel";
  // 2. Dragged on, the program panel follows.
  panel = Panel();
  target = XPlace{panel.left + 150, panel.top + 100, panel.width, panel.height};
  EXPECT_TRUE(drag({150, 100}, target, "panel_run_program_panel_follows.png")) << "the program panel follows";
  // 3. Back to 3 pixels left of and 4 below its dock point at the TV window: the panel
  // snaps there, the program panel beside it.
  panel = Panel();
  const XPlace tv = XWindowPlace(kTvTitle).value_or(XPlace{});
  target = XPlace{tv.left + tv.width - 626, tv.top + tv.height - 32, 720, 176};
  EXPECT_TRUE(drag({target.left - 3 - panel.left, target.top + 4 - panel.top}, target, "panel_run_docked_again.png"))
      << "the panel snaps to its dock point";
  EXPECT_TRUE(DockedByTheRule(&where)) << where;
}

}  // namespace
