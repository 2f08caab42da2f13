// The TV window's own pictures and its frame buttons as a person meets them, under the
// conditions of the other screen tests (a virtual X server, the device host, the tray
// program and the splash as `./zun run` starts them), on the shipped broadcast with a channel
// table of its own: program 2 marked scrambled and program 3 without a video PID (a radio
// program). The remote's 2 shows the no-video picture (bitmap 155 stretched into the picture
// area), its 3 the audio-only background (the top of bitmap 164) with the banner of the
// program's number and name, its 1 the moving picture again. Hovering the power and volume-up buttons shows their tool
// tips; the right-click menu's "16 Program Preview" opens the preview; during a recording (Alt+R) the power button does
// nothing, and after Esc it ends the program. With the card's analog input given a picture,
// Alt+V shows its moving colour bars and Space (the time-shift) holds them still: the
// window's copy of the graph's picture drawn into the picture area. Alt+P plays a recording
// with sound and no picture (cut by ffmpeg from the broadcast's sound): the audio-only
// background with the recording's name in the banner. Screenshots are kept in
// test-output/tvwindow.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QToolTip>
#include <filesystem>
#include <optional>
#include <string>

#include "chanvault/chanvault.h"
#include "devicehost/testing/host_process.h"
#include "shipped_broadcast.h"
#include "tv_pictures.h"
#include "tv_run_fixture.h"
#include "tvcore/window/window_state.h"
#include "ui/gdi.h"
#include "ui/resources.h"
#include "ui/testing/user_input.h"
#include "win/profile.h"
#include "x_cursor.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zun::ui::testing::AreaChanged;
using zun::ui::testing::ColourNear;
using zun::ui::testing::UserInput;

// The remote control's key codes of the digits 1, 2 and 3.
constexpr int kRemoteOne = 138;
constexpr int kRemoteTwo = 74;
constexpr int kRemoteThree = 202;
// The programs the table of these tests changes: scrambled and without video.
constexpr int kScrambledNumber = 2;
constexpr int kRadioNumber = 3;
// The layer draws a 3-pixel sizing border around the client area.
constexpr int kBorder = 3;
// The card's analog picture: 75 % colour bars, left to right white, yellow, cyan, green,
// magenta, red, blue and black, each an eighth of the width.
constexpr QRgb kColourBars[8] = {0xBFBFBF, 0xBFBF00, 0x00BFBF, 0x00BF00, 0xBF00BF, 0xBF0000, 0x0000BF, 0x000000};

// The TV window's client area on the screen.
struct Client {
  int left;
  int top;
  int width;
  int height;
  POINT At(int x, int y) const { return {left + x, top + y}; }
};

std::optional<Client> ClientOfTv() {
  const std::optional<XPlace> place = XWindowPlace(kTvTitle);
  if (!place) return std::nullopt;
  return Client{place->left + kBorder, place->top + kBorder, place->width - 2 * kBorder, place->height - 2 * kBorder};
}

// A broadcast folder beside the run: the shipped multiplexes with the shipped group file and
// a channel table in which one program is scrambled and another has sound only.
fs::path BroadcastWithScrambledAndRadio() {
  return ShippedBroadcastWithTable("tvpictures_broadcast", [](FreqTable& table) {
    for (FreqPage* page = table.firstPage; page != nullptr; page = page->next) {
      for (FreqChannel* channel = page->firstChannel; channel != nullptr; channel = channel->next) {
        for (FreqProgram* program = channel->firstProgram; program != nullptr; program = program->next) {
          if (program->programNumber == kScrambledNumber) program->scrambled = 1;
          if (program->programNumber == kRadioNumber) program->videoPid = 0;
        }
      }
    }
    return true;
  });
}

// The program's own picture `id` as this process loads it from the same generated data.
QImage OwnPicture(int id) {
  HBITMAP bitmap = LoadBitmap(zun::tvwindow::TvPictureModule(), MAKEINTRESOURCE(id));
  QImage picture = zun::ui::ImageOf(bitmap);
  DeleteObject(bitmap);
  return picture;
}

// The picture area's point that shows the source point (x, y) of a `source_width` x
// `source_height` picture stretched into it: (5, 5, W - 10, H - 40) of the client area.
POINT Stretched(const Client& client, int x, int y, int source_width, int source_height) {
  const int area_width = client.width - 10;
  const int area_height = client.height - 40;
  return client.At(5 + (2 * x + 1) * area_width / (2 * source_width),
                   5 + (2 * y + 1) * area_height / (2 * source_height));
}

// Every probe of `picture` (at source points in areas of one colour) shows on the screen.
bool PictureShown(const QImage& shot, const Client& client, const QImage& picture, int shown_width, int shown_height,
                  std::initializer_list<QPoint> probes) {
  for (const QPoint probe : probes) {
    const QColor wanted(picture.pixel(probe) & 0xFFFFFF);
    if (!ColourNear(shot, Stretched(client, probe.x(), probe.y(), shown_width, shown_height), wanted, 14)) return false;
  }
  return true;
}

// The banner's text: pixels of the banner area (client width, H - 65 to H - 40) that differ
// from the band of picture 164 behind it, near the middle and not at the ends.
bool BannerWritten(const QImage& shot, const Client& client, QColor band) {
  int text = 0;
  int at_ends = 0;
  for (int y = client.height - 62; y < client.height - 43; ++y) {
    for (int x = 10; x < client.width - 10; ++x) {
      const POINT at = client.At(x, y);
      const QColor c = shot.pixelColor(at.x, at.y);
      const bool differs =
          std::abs(c.red() - band.red()) + std::abs(c.green() - band.green()) + std::abs(c.blue() - band.blue()) > 60;
      if (!differs) continue;
      if (std::abs(x - client.width / 2) < 150) ++text;
      if (x < 60 || x > client.width - 60) ++at_ends;
    }
  }
  return text > 20 && at_ends == 0;
}

// The audio-only background: the top 638 x 447 of `audio_only` (picture 164) stretched
// into the picture area, and the banner's text over the band at its foot.
bool AudioOnlyShown(const QImage& shot, const Client& client, const QImage& audio_only) {
  const QColor band(audio_only.pixel(20, 430) & 0xFFFFFF);
  return PictureShown(shot, client, audio_only, 638, 447,
                      {QPoint(40, 40), QPoint(225, 205), QPoint(290, 205), QPoint(20, 400), QPoint(600, 440)}) &&
         BannerWritten(shot, client, band);
}

// The picture area (5, 5, W - 10, H - 40) of the client area on the screen.
RECT PictureArea(const Client& client) {
  return {client.left + 5, client.top + 5, client.left + client.width - 5, client.top + client.height - 35};
}

// The colour bars fill `area`: in each bar, a third and two thirds down, at least four of
// five points across its middle show its colour (the picture's moving stripe may cover one).
bool ColourBarsShown(const QImage& shot, const RECT& area) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  for (int bar = 0; bar < 8; ++bar) {
    const QColor wanted(kColourBars[bar]);
    for (const int y : {area.top + height / 3, area.top + 2 * height / 3}) {
      int matching = 0;
      for (int point = 0; point < 5; ++point) {
        const int x = area.left + (bar * 10 + 3 + point) * width / 80;
        const QColor shown = shot.pixelColor(x, y);
        if (std::abs(shown.red() - wanted.red()) <= 24 && std::abs(shown.green() - wanted.green()) <= 24 &&
            std::abs(shown.blue() - wanted.blue()) <= 24)
          ++matching;
      }
      if (matching < 4) return false;
    }
  }
  return true;
}

// The tool tip near `pointer`: the leftmost and rightmost pixels of the tip's colour in the
// rows below it; nothing when no tip shows.
std::optional<std::pair<int, int>> TipExtent(const QImage& shot, POINT pointer) {
  const QColor base = QToolTip::palette().color(QPalette::ToolTipBase);
  int left = shot.width();
  int right = -1;
  int rows = 0;
  for (int y = pointer.y + 8; y < pointer.y + 60 && y < shot.height(); ++y) {
    int in_row = 0;
    for (int x = std::max(0, static_cast<int>(pointer.x) - 300); x < shot.width() && x < pointer.x + 300; ++x) {
      if (!ColourNear(shot, {x, y}, base, 6)) continue;
      ++in_row;
      left = std::min(left, x);
      right = std::max(right, x);
    }
    if (in_row > 20) ++rows;
  }
  if (rows < 6) return std::nullopt;
  return std::make_pair(left, right);
}

class TvPictureScreens : public TvRunScreens {
 protected:
  void SetUp() override {
    StartScreen();
    if (IsSkipped() || HasFatalFailure()) return;
    broadcast_ = BroadcastWithScrambledAndRadio();
    ASSERT_FALSE(broadcast_.empty());
    StartRun({"--broadcast", broadcast_.string()});
  }

  // Waits for the TV window's framed client area, saying yes to what the start says about
  // the missing sound card.
  std::optional<Client> Started() {
    std::optional<Client> client;
    user_->WaitFor(
        [&] {
          client = ClientOfTv();
          if (client && client->width > 300) return true;
          user_->Key("Return");
          user_->Pause(700);
          return false;
        },
        60000);
    return client;
  }

  // Presses a digit on the remote and waits for the OSD's digit and its end.
  void RemoteDigit(int code) { ASSERT_EQ(zun::devicehost::testing::Control("key " + std::to_string(code)), "ok"); }

  fs::path broadcast_;
};

TEST_F(TvPictureScreens, ScrambledAndRadioProgramsShowTheWindowsOwnPictures) {
  std::optional<Client> client = Started();
  ASSERT_TRUE(client.has_value()) << "the TV window shows";

  const QImage no_video = OwnPicture(zun::tvwindow::kBitmapNoVideo);
  const QImage audio_only = OwnPicture(zun::tvwindow::kBitmapAudioOnly);
  ASSERT_EQ(no_video.size(), QSize(640, 480));
  ASSERT_EQ(audio_only.size(), QSize(638, 480));

  // The remote's 2: the scrambled program shows picture 155 stretched into the picture area:
  // the background, the set's screen and the padlock.
  RemoteDigit(kRemoteTwo);
  QImage shot;
  const auto no_video_shown = [&] {
    client = ClientOfTv();
    shot = user_->Screenshot();
    return client && PictureShown(shot, *client, no_video, 640, 480,
                                  {QPoint(40, 40), QPoint(600, 440), QPoint(200, 300), QPoint(320, 265),
                                   QPoint(168, 220), QPoint(320, 240)});
  };
  EXPECT_TRUE(user_->WaitFor(no_video_shown, 20000)) << "the no-video picture shows";
  user_->Screenshot(out_, "pictures_scrambled.png");

  // The remote's 3: the radio program shows the top 638 x 447 of picture 164 stretched, and
  // the banner writes its number and name over the band at its foot.
  RemoteDigit(kRemoteThree);
  const auto audio_only_shown = [&] {
    client = ClientOfTv();
    shot = user_->Screenshot();
    return client && AudioOnlyShown(shot, *client, audio_only);
  };
  EXPECT_TRUE(user_->WaitFor(audio_only_shown, 20000)) << "the audio-only background and its banner show";
  user_->Screenshot(out_, "pictures_radio.png");

  // The remote's 1: the picture moves again where the window's own picture was.
  RemoteDigit(kRemoteOne);
  user_->Pause(3000);
  client = ClientOfTv();
  ASSERT_TRUE(client.has_value());
  const POINT from = client->At(100, 100);
  const POINT to = client->At(client->width - 100, client->height - 100);
  EXPECT_TRUE(VideoMoves({from.x, from.y, to.x, to.y}, 30000, "pictures_video_again.png")) << "program 1 plays";
}

TEST_F(TvPictureScreens, FrameButtonsShowTipsOpenThePreviewAndRestDuringARecording) {
  std::optional<Client> client = Started();
  ASSERT_TRUE(client.has_value()) << "the TV window shows";
  // The start's picture widens the window and moves it with its panels: the buttons are
  // found where they stand after that.
  std::string where;
  ASSERT_TRUE(DockedAtThePicture(&where)) << where;
  client = ClientOfTv();
  ASSERT_TRUE(client.has_value());

  // Hovering: the power button's tip, then the volume-up segment's, the longer text the
  // wider tip.
  const POINT power = client->At(client->width - 14, client->height - 17);
  const POINT volume_up = client->At(client->width - 30, client->height - 17);
  std::optional<std::pair<int, int>> power_tip;
  user_->MoveTo(power);
  EXPECT_TRUE(user_->WaitFor([&] { return (power_tip = TipExtent(user_->Screenshot(), power)).has_value(); }, 30000))
      << "hovering the power button shows its tip";
  user_->Screenshot(out_, "pictures_tip_power.png");
  user_->MoveTo(client->At(client->width / 2, client->height / 2));
  EXPECT_TRUE(user_->WaitFor([&] { return !TipExtent(user_->Screenshot(), power).has_value(); }, 30000))
      << "the power button's tip goes when the pointer leaves it";
  std::optional<std::pair<int, int>> volume_tip;
  user_->MoveTo(volume_up);
  EXPECT_TRUE(
      user_->WaitFor([&] { return (volume_tip = TipExtent(user_->Screenshot(), volume_up)).has_value(); }, 30000))
      << "hovering the volume-up segment shows its tip";
  user_->Screenshot(out_, "pictures_tip_volume.png");
  if (power_tip && volume_tip) {
    EXPECT_GT(power_tip->second - power_tip->first, volume_tip->second - volume_tip->first + 30)
        << "\"Power Off (Alt + X)\" is longer than \"Volume Up\"";
  }

  // The right-click menu's second item, "16 Program Preview", opens the preview: its keys
  // are pressed once the menu shows.
  const POINT video = client->At(client->width / 2, client->height / 2);
  user_->Click(video, UserInput::Button::Right);
  ASSERT_TRUE(user_->WaitFor([&] { return XPopupAt(video.x, video.y).has_value(); }, 30000)) << "the menu opens";
  user_->Key("Down");
  user_->Key("Down");
  user_->Key("Return");
  EXPECT_TRUE(user_->WaitFor([] { return XWindowPlace(zun::tvcore::kPreviewTitle).has_value(); }, 30000))
      << "the preview opens";
  user_->Screenshot(out_, "pictures_preview.png");
  user_->Key("Escape");
  EXPECT_TRUE(user_->WaitFor([] { return !XWindowPlace(zun::tvcore::kPreviewTitle).has_value(); }, 30000))
      << "Esc ends it";
  ASSERT_TRUE(DockedAtThePicture(&where)) << "the TV window is back with its panels: " << where;

  // Alt+R records; the power button is off meanwhile; Esc stops, and then it ends the program.
  client = ClientOfTv();
  ASSERT_TRUE(client.has_value());
  user_->Click(client->At(client->width / 2, client->height / 2));
  user_->Key("Alt+r");
  const fs::path temporary = run_ / "c" / "ZunRecord.tmp";
  ASSERT_TRUE(user_->WaitFor(
      [&] {
        std::error_code error;
        if (fs::file_size(temporary, error) > 0 && !error) return true;
        if (XWindowPlace("ZunDTV DVB-T").has_value()) user_->Key("Return");  // no sound card, it says
        user_->Pause(500);
        return false;
      },
      60000))
      << "the recording starts";
  user_->Click(client->At(client->width - 14, client->height - 17));
  user_->Screenshot(out_, "pictures_recording_power.png");
  // Esc after the click stops the recording: the program takes them in turn, so a power
  // button that had acted would have ended it instead of going back to live viewing.
  user_->Click(client->At(client->width / 2, client->height / 2));
  user_->Key("Escape");
  // The stop leaves the finished recording on drive C: under its own name.
  const auto finished = [&] {
    for (const auto& entry : fs::directory_iterator(run_ / "c")) {
      if (entry.path().extension() == ".mpg") return true;
    }
    return false;
  };
  EXPECT_TRUE(user_->WaitFor(finished, 30000)) << "Esc stops the recording";
  user_->Screenshot(out_, "pictures_recording_stopped.png");
  client = ClientOfTv();
  ASSERT_TRUE(client.has_value()) << "the power button does nothing during a recording";
  const POINT from = client->At(100, 100);
  const POINT to = client->At(client->width - 100, client->height - 100);
  EXPECT_TRUE(VideoMoves({from.x, from.y, to.x, to.y}, 30000)) << "live viewing goes on after the recording";
  EXPECT_FALSE(Ended(run_pid_, 0ms)) << "the power button does nothing during a recording";
  user_->Click(client->At(client->width - 14, client->height - 17));
  EXPECT_TRUE(Ended(run_pid_, 60s)) << "after the recording the power button ends the program";
  run_pid_ = -1;
}

TEST_F(TvPictureScreens, TheAnalogTimeShiftHoldsTheStillFrameInThePictureArea) {
  std::optional<Client> client = Started();
  ASSERT_TRUE(client.has_value()) << "the TV window shows";
  user_->Pause(2000);

  // The card's analog input gets a PAL picture; Alt+V switches to it: the bars move.
  ASSERT_EQ(zun::devicehost::testing::Control("signal 1 625"), "ok");
  client = ClientOfTv();
  ASSERT_TRUE(client.has_value());
  user_->Click(client->At(client->width / 2, client->height / 2));
  user_->Key("Alt+v");
  const auto bars_shown = [&] {
    client = ClientOfTv();
    return client && ColourBarsShown(user_->Screenshot(), PictureArea(*client));
  };
  ASSERT_TRUE(user_->WaitFor(bars_shown, 20000)) << "the analog picture shows";
  EXPECT_TRUE(VideoMoves(PictureArea(*client), 10000, "pictures_analog_live.png")) << "the analog picture moves";

  // Space starts the time-shift: the window keeps the graph's picture and draws it into the
  // picture area, where it stands still.
  user_->Key("space");
  const auto held = [&] {
    if (XWindowPlace("ZunDTV DVB-T").has_value()) {
      user_->Key("Return");  // what the time-shift says about the missing sound card
      return false;
    }
    client = ClientOfTv();
    const QImage before = user_->Screenshot();
    user_->Pause(1500);
    const QImage after = user_->Screenshot();
    return client && ColourBarsShown(after, PictureArea(*client)) && !AreaChanged(before, after, PictureArea(*client));
  };
  EXPECT_TRUE(user_->WaitFor(held, 30000)) << "the time-shift shows the still frame";
  user_->Screenshot(out_, "pictures_analog_still.png");

  // Esc ends the time-shift: the still goes and the picture moves again.
  user_->Key("Escape");
  EXPECT_TRUE(VideoMoves(PictureArea(*client), 20000)) << "the picture moves again";
}

TEST_F(TvPictureScreens, AnAudioOnlyRecordingPlaysOverTheAudioOnlyBackgroundWithItsBanner) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg cuts the recording from the broadcast";
  std::optional<Client> client = Started();
  ASSERT_TRUE(client.has_value()) << "the TV window shows";
  user_->Pause(2000);

  // A recording with sound and no picture: the first program's sound of the shipped
  // broadcast, six times over (about 14 s), as a program stream on drive C:; the playback
  // takes the last recording's name from the settings.
  const fs::path recording = run_ / "c" / "ZunRadio.mpg";
  const zun::testing::CommandRun cut = zun::testing::RunCommandStatus(
      "ffmpeg -nostdin -v error -y -stream_loop 5 -i '" + (broadcast_ / "474000.ts").string() +
      "' -map 0:a:0 -c:a mp2 -b:a 192k -f vob '" + recording.string() + "'");
  ASSERT_EQ(cut.status, 0) << "ffmpeg cuts the sound";
  ASSERT_TRUE(WritePrivateProfileString("HW_INFO", "PlaybackFile", "C:\\ZunRadio.mpg", "ZunDVBT.ini"));

  // Alt+P plays it: the top 638 x 447 of picture 164 stretched into the picture area, and
  // the banner writes the recording's name over the band at its foot.
  client = ClientOfTv();
  ASSERT_TRUE(client.has_value());
  user_->Click(client->At(client->width / 2, client->height / 2));
  user_->Key("Alt+p");
  const QImage audio_only = OwnPicture(zun::tvwindow::kBitmapAudioOnly);
  const auto audio_only_shown = [&] {
    if (XWindowPlace("ZunDTV DVB-T").has_value()) {
      user_->Key("Return");  // what the playback says about the missing sound card
      user_->Pause(500);
      return false;
    }
    client = ClientOfTv();
    const QImage shot = user_->Screenshot();
    return client && AudioOnlyShown(shot, *client, audio_only);
  };
  EXPECT_TRUE(user_->WaitFor(audio_only_shown, 20000)) << "the audio-only background and its banner show";
  user_->Screenshot(out_, "pictures_playback_audio_only.png");
}

}  // namespace
