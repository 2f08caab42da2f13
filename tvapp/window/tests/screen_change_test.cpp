// Program changes as a viewer sees them, under the conditions of the other screen tests (a
// virtual X server, the device host, the tray program and the splash as `./zun run` starts
// them), on a capture whose programs each show a picture of their own (a made capture on
// 474 MHz, the shipped broadcast on 522 MHz) with a channel table of the test's own: the
// capture's three programs, then a radio program (the second one's sound alone), then the
// shipped broadcast's programs. Programs are changed with real keys (the arrows on the TV
// window, the remote's digits through the device host and the tray program), and every
// screenshot of the picture area from the key on is read as the picture of one of the
// capture's programs, black, or another picture: from the moment the change is made the
// picture area shows no picture of any program but the new one, only black (or the
// window's own picture) until the new program's first picture, also from a radio program
// to a TV program and across multiplexes. A committed number shows black with the OSD's
// number and the control panel's new name while the card tunes, even with the new
// multiplex off the air. The same holds after the first-run scan of a fresh install on the
// capture: from its Exit on, only black until the first program's picture. Screenshots are
// kept in test-output/tvwindow.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "broadcast_oracle.h"
#include "chanvault/chanvault.h"
#include "devicehost/testing/host_process.h"
#include "shipped_broadcast.h"
#include "tv_run_fixture.h"
#include "x_cursor.h"
#include "zun/testing/made_captures.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;

// The remote control's key codes of the digits 0 to 9.
constexpr int kRemoteDigits[10] = {162, 138, 74, 202, 146, 82, 210, 154, 90, 218};
// The window commits a number entered with the remote this long after its last digit.
constexpr std::chrono::milliseconds kDigitCommit{2500};
// The layer draws a 3-pixel sizing border around the client area.
constexpr int kBorder = 3;
// The capture's programs on the first multiplex: its rows 1 to 3 are the made programs 1
// to 3, row 4 the second one's sound alone; the shipped broadcast's programs follow.
constexpr int kRadioRow = 4;
constexpr int kMadeCaptureRows = 4;

// What a screenshot's picture area shows.
enum Reading : int {
  kNoWindow = -2,                      // the TV window does not show
  kFlat = zun::testing::kFlatPicture,  // black (or one colour)
  kOther = 0,                          // a picture of none of the capture's programs
  // 1 to 3: the picture of that made program.
};

std::string Name(int reading) {
  if (reading == kNoWindow) return "no window";
  if (reading == kFlat) return "black";
  if (reading == kOther) return "another picture";
  return "program " + std::to_string(reading);
}

struct Client {
  int left;
  int top;
  int width;
  int height;
};

std::optional<Client> ClientOfTv() {
  const std::optional<XPlace> place = XWindowPlace(kTvTitle);
  if (!place) return std::nullopt;
  return Client{place->left + kBorder, place->top + kBorder, place->width - 2 * kBorder, place->height - 2 * kBorder};
}

// The video rectangle (6, 6, W - 12, H - 42) of the client area, read.
int ReadPicture(const QImage& shot, const Client& client) {
  const int left = client.left + 6;
  const int top = client.top + 6;
  return zun::testing::ReadPictureArea(client.width - 12, client.height - 42, [&](int x, int y) {
    return static_cast<std::uint32_t>(shot.pixel(left + x, top + y)) & 0xFFFFFF;
  });
}

// A broadcast folder beside the run: the shipped multiplexes and group file, and the shipped
// channel table whose first multiplex's four programs become the capture's three and a
// radio program of the second one's sound.
fs::path BroadcastWithCapturePrograms() {
  return ShippedBroadcastWithTable("tvchange_broadcast", [](FreqTable& table) {
    if (table.firstPage == nullptr || table.firstPage->firstChannel == nullptr) return false;
    FreqChannel* first = table.firstPage->firstChannel;
    if (first->programCount != kMadeCaptureRows) return false;
    FreqProgram* program = first->firstProgram;
    for (int row = 1; row <= kMadeCaptureRows && program != nullptr; ++row, program = program->next) {
      // The made programs' PIDs: video 0x201, 0x211, 0x221 and audio one above.
      const int made = row == kRadioRow ? 2 : row;
      const std::string name = row == kRadioRow ? "Capture Two Radio" : zun::testing::kMadePrograms[made - 1].name;
      std::memset(program->name, 0, sizeof(program->name));
      std::memcpy(program->name, name.data(), name.size());
      program->videoPid = row == kRadioRow ? 0 : 0x201 + 0x10 * (made - 1);
      program->audioPid = 0x202 + 0x10 * (made - 1);
      program->scrambled = 0;
      if (program->extraInfo != nullptr) program->extraInfo->teletextPid = 0;
    }
    return true;
  });
}

// A run with the made capture on 474 MHz, whose programs each show a picture of their own,
// read from what the TV window's picture area shows, screenshot after screenshot.
class TvPictureScreens : public TvRunScreens {
 protected:
  // Starts the X server and the run with the capture and `options`.
  void StartOnCapture(std::vector<std::string> options) {
    StartScreen();
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path capture = zun::testing::MadeCapture("cut-5s-byte.ts");
    if (capture.empty()) GTEST_SKIP() << "ffmpeg makes the captures";
    options.insert(options.end(), {"--stream", "474000=" + capture.string()});
    StartRun(options);
  }

  // One screenshot's reading of the picture area.
  int Look() {
    const std::optional<Client> client = ClientOfTv();
    if (!client || client->width < 300) return kNoWindow;
    return ReadPicture(user_->Screenshot(), *client);
  }

  // Screenshots from now until `done` holds for one (or the generous deadline passes); the
  // readings in order.
  std::vector<int> LookUntil(const std::function<bool(int)>& done) {
    std::vector<int> readings;
    user_->WaitFor(
        [&] {
          readings.push_back(Look());
          return done(readings.back());
        },
        60000);
    return readings;
  }

  // Waits until the picture of made program `number` shows in several screenshots running.
  bool Playing(int number) {
    int running = 0;
    return user_->WaitFor([&] { return (running = Look() == number ? running + 1 : 0) >= 3; }, 60000);
  }
};

class TvChangeScreens : public TvPictureScreens {
 protected:
  void SetUp() override {
    broadcast_ = BroadcastWithCapturePrograms();
    ASSERT_FALSE(broadcast_.empty());
    StartOnCapture({"--broadcast", broadcast_.string()});
  }

  fs::path broadcast_;
};

// The readings in order, a run of alike ones said once with its length.
std::string Said(const std::vector<int>& readings) {
  std::string text;
  for (std::size_t i = 0; i < readings.size();) {
    std::size_t run = 1;
    while (i + run < readings.size() && readings[i + run] == readings[i]) ++run;
    text += (text.empty() ? "" : ", ") + Name(readings[i]) + (run > 1 ? " x" + std::to_string(run) : "");
    i += run;
  }
  return text;
}

// The readings from a change's key until the new program's picture: the picture shown before
// (`old`) may show only until the change is made, which the first black screenshot shows;
// from then on only black until `wanted` (a made program, or another picture).
::testing::AssertionResult NothingOfTheOldProgram(const std::vector<int>& readings, int old, int wanted) {
  bool black_seen = false;
  for (const int reading : readings) {
    if (reading == kFlat) {
      black_seen = true;
    } else if (reading == wanted && (black_seen || wanted > 0)) {
      if (!black_seen) {
        return ::testing::AssertionFailure() << "the new program's picture followed " << Name(old)
                                             << " without a black picture between: " << Said(readings);
      }
      return ::testing::AssertionSuccess();
    } else if (black_seen) {
      return ::testing::AssertionFailure() << Name(reading) << " after the change was made: " << Said(readings);
    }
  }
  return ::testing::AssertionFailure() << Name(wanted) << " never showed: " << Said(readings);
}

TEST_F(TvChangeScreens, AChangeShowsNothingOfTheProgramBeforeIt) {
  ASSERT_TRUE(Started()) << "the TV window shows";
  ASSERT_TRUE(Playing(1)) << "the capture's first program plays";
  const std::optional<Client> client = ClientOfTv();
  ASSERT_TRUE(client.has_value());
  // The keyboard's arrows reach the TV window once it has the focus.
  user_->Click({client->left + client->width / 2, client->top + client->height / 2});

  // Down: the next program of the multiplex, twice.
  for (const int next : {2, 3}) {
    user_->Key("Down");
    const std::vector<int> readings = LookUntil([next](int reading) { return reading == next; });
    EXPECT_TRUE(NothingOfTheOldProgram(readings, next - 1, next)) << "program " << next - 1 << " to " << next;
    ASSERT_TRUE(Playing(next));
  }
  user_->Screenshot(out_, "change_within.png");

  // Down: the radio program (the second one's sound) shows the window's own picture and
  // nothing of the third program's after it.
  user_->Key("Down");
  std::vector<int> readings = LookUntil([](int reading) { return reading == kOther; });
  bool left = false;
  bool back = false;
  for (const int reading : readings) {
    back = back || (left && reading == 3);
    left = left || reading != 3;
  }
  EXPECT_FALSE(back) << "program 3 after the radio program's change: " << Said(readings);
  user_->Screenshot(out_, "change_radio.png");

  // Down again, from the radio program to the other multiplex's first program: the picture
  // shown before the radio program never comes back.
  user_->Key("Down");
  user_->Pause(500);
  readings = LookUntil([](int reading) { return reading == kFlat; });
  const std::vector<int> after = LookUntil([](int reading) { return reading == kOther; });
  readings.insert(readings.end(), after.begin(), after.end());
  EXPECT_EQ(std::count(readings.begin(), readings.end(), 3), 0) << "from the radio program: " << Said(readings);
  user_->Pause(3000);
  user_->Screenshot(out_, "change_across.png");

  // The remote's 2 twice (22 is more than the table's 8 rows: the 2 is taken at once),
  // back across the multiplexes to the capture's second program: the other multiplex's
  // picture only until the change, then black until program 2.
  for (int press = 0; press < 2; ++press) {
    ASSERT_EQ(zun::devicehost::testing::Control("key " + std::to_string(kRemoteDigits[2])), "ok");
    user_->Pause(600);
  }
  readings = LookUntil([](int reading) { return reading == 2; });
  EXPECT_TRUE(NothingOfTheOldProgram(readings, kOther, 2)) << "the other multiplex to program 2";
  ASSERT_TRUE(Playing(2));

  // The remote's 6 twice: the other multiplex's second program, from program 2: black until
  // its picture.
  for (int press = 0; press < 2; ++press) {
    ASSERT_EQ(zun::devicehost::testing::Control("key " + std::to_string(kRemoteDigits[6])), "ok");
    user_->Pause(600);
  }
  readings = LookUntil([](int reading) { return reading == kFlat; });
  const std::vector<int> across = LookUntil([](int reading) { return reading == kOther; });
  readings.insert(readings.end(), across.begin(), across.end());
  EXPECT_TRUE(NothingOfTheOldProgram(readings, 2, kOther)) << "program 2 to the other multiplex";
  user_->Screenshot(out_, "change_back_across.png");
}

// What one screenshot shows of a change: the picture area's reading, whether it is black,
// the control panel's name, and whether the OSD's green number shows over the picture.
struct Sight {
  int reading = kNoWindow;
  bool black = false;
  std::string name;
  bool number = false;
};

// The picture area is black (a window's vivid displays over it left out).
bool BlackPicture(const QImage& shot, const Client& client) {
  const int left = client.left + 6;
  const int top = client.top + 6;
  const int width = client.width - 12;
  const int height = client.height - 42;
  int dark = 0;
  int count = 0;
  for (int y = height / 8; y < height * 7 / 8; y += std::max(1, height / 32)) {
    for (int x = width / 16; x < width; x += std::max(1, width / 32)) {
      const QColor c = shot.pixelColor(left + x, top + y);
      if (std::min({c.red(), c.green(), c.blue()}) <= 40 && std::max({c.red(), c.green(), c.blue()}) >= 100) continue;
      ++count;
      dark += std::max({c.red(), c.green(), c.blue()}) <= 24 ? 1 : 0;
    }
  }
  return count > 0 && dark == count;
}

// The OSD's green number in its box at the top right of the picture area.
bool NumberShows(const QImage& shot, const Client& client) {
  const int video_left = client.left + 6;
  const int video_top = client.top + 6;
  const int video_width = client.width - 12;
  for (int y = video_top + 25; y < video_top + 55; ++y) {
    for (int x = video_left + video_width - 200; x < video_left + video_width - 10; ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() < 100 && c.green() > 220 && c.blue() < 100) return true;
    }
  }
  return false;
}

// Seconds from `from` to now.
double Since(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

std::string Seconds(const std::optional<double>& figure) {
  if (!figure) return "never";
  char text[32];
  std::snprintf(text, sizeof(text), "%.3f s", *figure);
  return text;
}

// What a change showed from the commit of its number on, in seconds.
struct CommitFigures {
  // How far the commit may lie before the moment it is taken at: the time between the
  // last screenshot without the digit's OSD and the first with it.
  double within = 0;
  std::optional<double> black;    // the picture area black
  std::optional<double> shown;    // black, the new name and the OSD's number, all at once
  std::optional<double> on_air;   // the new multiplex back on the air, where it was held off
  std::optional<double> picture;  // the new program's first picture after black

  std::string Said() const {
    char within_ms[32];
    std::snprintf(within_ms, sizeof(within_ms), "%.0f ms", within * 1000);
    return "from the commit (less up to " + std::string(within_ms) + "), black " + Seconds(black) +
           ", black with the number and name " + Seconds(shown) + ", first picture " + Seconds(picture) +
           (on_air ? " (back on the air at " + Seconds(on_air) + ")" : "");
  }
};

class TvCommitScreens : public TvChangeScreens {
 protected:
  // The programs' names by row, from the run's channel table.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int row = 1; row <= 8; ++row) {
      if (const std::optional<TableProgram> program = FindTableProgram(broadcast_ / "Chanvault.tbl", 1, row)) {
        names.push_back(program->name);
      }
    }
    return names;
  }

  Sight See(const std::vector<std::string>& names) {
    Sight sight;
    const std::optional<Client> client = ClientOfTv();
    const std::optional<XPlace> panel = XWindowPlace(kControlPanelTitle);
    if (!client || client->width < 300 || !panel) return sight;
    const QImage shot = user_->Screenshot();
    sight.reading = ReadPicture(shot, *client);
    sight.black = sight.reading == kFlat && BlackPicture(shot, *client);
    sight.name = ReadNameArea(shot, POINT{panel->left, panel->top}, names).name;
    sight.number = NumberShows(shot, *client);
    return sight;
  }

  // The remote's digit `row`, once no OSD shows: the window shows it on the OSD and commits
  // it 2.5 s later. The moment of the commit, as the first screenshot with the digit
  // places it; how much earlier it may lie in `figures`.
  std::chrono::steady_clock::time_point EnterRow(int row, const std::vector<std::string>& names,
                                                 CommitFigures& figures) {
    EXPECT_TRUE(user_->WaitFor([&] { return !See(names).number; }, 20000)) << "the OSD of the change before went";
    EXPECT_EQ(zun::devicehost::testing::Control("key " + std::to_string(kRemoteDigits[row])), "ok");
    auto without = std::chrono::steady_clock::now();
    auto with = without;
    EXPECT_TRUE(user_->WaitFor(
        [&] {
          const auto taken = std::chrono::steady_clock::now();
          if (See(names).number) return true;
          without = taken;
          return false;
        },
        20000))
        << "the OSD shows the digit";
    with = std::chrono::steady_clock::now();
    figures.within = std::chrono::duration<double>(with - without).count();
    return with + kDigitCommit;
  }
};

// A number committed with the remote's digit takes the old program's picture away and
// shows the new program's number and name at once, within the multiplex and across: the
// picture area goes black under the OSD's number and the new name in the control panel
// before the new program's first picture, and nothing of the program before shows after.
// Across multiplexes the card's tune comes between, and the window does not wait for it:
// with the new multiplex off the air, so that the tune cannot lock (and after three tries
// the program would be lost), black, the new number and name show all the same, and once
// the multiplex is back on the air the new program plays. The figures from the commit (the
// digit's time-out) to black and to the new program's first picture are printed for each
// change.
TEST_F(TvCommitScreens, ACommitShowsBlackAndTheNewNumberAndNameWhileTheCardTunes) {
  ASSERT_TRUE(Started()) << "the TV window shows";
  ASSERT_TRUE(Playing(1)) << "the capture's first program plays";
  const std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 8u) << "the run's table has eight rows";

  struct Case {
    const char* change;
    int row;       // the row entered, which is its program's number
    int before;    // the picture playing before (a made program, or another picture)
    int picture;   // the new program's
    int held_khz;  // the new multiplex, held off the air during the tune (0: on the air)
  };
  const Case cases[] = {
      {"within the multiplex", 2, 1, 2, 0},
      {"across multiplexes", 6, 2, kOther, 0},
      {"across multiplexes, the new one off the air", 3, kOther, 3, 474000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    const std::string& name = names[static_cast<std::size_t>(c.row - 1)];
    CommitFigures figures;
    if (c.held_khz != 0) {
      ASSERT_EQ(zun::devicehost::testing::Control("multiplex " + std::to_string(c.held_khz) + " off"), "ok");
    }
    const auto committed = EnterRow(c.row, names, figures);
    std::vector<int> readings;
    user_->WaitFor(
        [&] {
          const Sight sight = See(names);
          const double at = Since(committed);
          readings.push_back(sight.reading);
          if (sight.black && !figures.black) figures.black = at;
          if (sight.black && sight.name == name && sight.number && !figures.shown) figures.shown = at;
          if (figures.black && sight.reading == c.picture && !figures.picture) figures.picture = at;
          // Off the air the tune goes on without lock until the multiplex is back.
          return c.held_khz != 0 ? figures.shown.has_value() : figures.picture.has_value();
        },
        60000);
    user_->Screenshot(out_, "commit_row" + std::to_string(c.row) + ".png");
    EXPECT_TRUE(figures.shown.has_value())
        << "black, the number " << c.row << " and the name " << name << " did not show together: " << Said(readings);
    if (c.held_khz != 0) {
      EXPECT_FALSE(figures.picture.has_value()) << "a picture while the multiplex was off the air";
      figures.on_air = Since(committed);
      ASSERT_EQ(zun::devicehost::testing::Control("multiplex " + std::to_string(c.held_khz) + " on"), "ok");
      const std::vector<int> after = LookUntil([&](int reading) { return reading == c.picture; });
      readings.insert(readings.end(), after.begin(), after.end());
      if (!after.empty() && after.back() == c.picture) figures.picture = Since(committed);
    }
    EXPECT_TRUE(NothingOfTheOldProgram(readings, c.before, c.picture)) << c.change;
    ASSERT_TRUE(figures.picture.has_value()) << "the new program never showed: " << Said(readings);
    if (c.picture > 0) {
      ASSERT_TRUE(Playing(c.picture));
    }
    const std::string said = std::string(c.change) + ": " + figures.Said();
    std::printf("%s\n", said.c_str());
    RecordProperty("row" + std::to_string(c.row), said);
  }
}

// A fresh install's first run on the made capture (474 MHz) beside the shipped broadcast
// (522 MHz): the first-run scan finds the capture's programs first, and its last tune has
// left the card on the other multiplex.
class TvScanExitScreens : public TvPictureScreens {
 protected:
  void SetUp() override { StartOnCapture({"--fresh"}); }
};

// From the click on the scan's Exit on, the picture area shows no picture of any program
// but the first one the scan found: no window yet, or black, until its own picture, which
// then shows and plays.
TEST_F(TvScanExitScreens, AfterTheScansExitOnlyTheFirstProgramsPictureShows) {
  const std::optional<POINT> exit_button = ScanUpToExit("scan_exit_");
  ASSERT_TRUE(exit_button.has_value());
  user_->Click(*exit_button);
  const std::vector<int> readings = LookUntil([](int reading) { return reading == 1; });
  user_->Screenshot(out_, "scan_exit_first_picture.png");
  ASSERT_FALSE(readings.empty());
  EXPECT_EQ(readings.back(), 1) << "the first program's picture never showed: " << Said(readings);
  for (const int reading : readings) {
    EXPECT_TRUE(reading == kNoWindow || reading == kFlat || reading == 1)
        << Name(reading) << " after Exit: " << Said(readings);
  }
  EXPECT_TRUE(Playing(1)) << "the first program's picture holds";
  const std::optional<Client> client = ClientOfTv();
  ASSERT_TRUE(client.has_value());
  const RECT video{client->left + 6, client->top + 6, client->left + client->width - 6,
                   client->top + client->height - 36};
  EXPECT_TRUE(VideoMoves(video, 60000, "scan_exit_playing.png")) << "the first program plays";
}

}  // namespace
