/*
 * Runs the TV program as a separate process on a virtual X server and judges it from outside, by
 * window places and screenshots. StartScreen comes first, since it makes the screen, the run
 * folder and the input object that later steps use; StartRun then launches the run, and the
 * waiting methods poll until the expected state shows or a deadline passes. The geometry checks
 * are plain functions over one set of places, so a single read can be tested against several
 * rules. TearDown ends the run before it takes the input object and the X server away.
 */
#include "tv_run_fixture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <optional>
#include <thread>

#include "tvcore/layout/panel_layout.h"
#include "ui/window.h"
#include "win/process.h"
#include "x_cursor.h"
#include "zun/testing/test_paths.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A message in the range from WM_USER (0x0400) up, where each program gives numbers their own
// meaning; TearDown posts it to the TV window to ask for an orderly end.
constexpr UINT kCloseTvMessage = 0x0400 + 20;

// The TV window's frame around its video area: across, the border and 6 pixels on each
// side; down, the border, 6 pixels above and the 36-pixel bottom bar.
constexpr int kFrameAcross = 2 * 3 + 2 * 6;
// Comes to 48 against 18 across. VideoAreaOf takes 9 of it off the top, like each side, which
// leaves 39 for the bottom: the 3-pixel border and the 36-pixel bar.
constexpr int kFrameDown = 2 * 3 + 6 + 36;

}  // namespace

// The list must not be empty: its first entry serves both as the program to start and as the first
// of the arguments handed over.
pid_t Spawn(const std::vector<std::string>& arguments) {
  return zun::win::StartProgram(arguments.front(), arguments);
}

// Polls every 50 ms without blocking. The successful poll also reaps the child, so a later call
// for the same pid can no longer succeed; a test that has seen the run end sets run_pid_ to -1 for
// that reason.
bool Ended(pid_t pid, std::chrono::milliseconds limit) {
  for (auto waited = 0ms; waited < limit; waited += 50ms) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// A TV window of 658 x 408 at 0,0 gives 9,9 to 649,369, which is a video area of 640 x 360.
RECT VideoAreaOf(const XPlace& tv) {
  return {tv.left + kFrameAcross / 2, tv.top + kFrameAcross / 2, tv.left + tv.width - kFrameAcross / 2,
          tv.top + tv.height - (kFrameDown - kFrameAcross / 2)};
}

bool PictureShaped(const XPlace& tv) {
  const RECT video = VideoAreaOf(tv);
  const int width = video.right - video.left;
  const int height = video.bottom - video.top;
  // Cross-multiplying keeps the test in whole numbers. For a width of 650 the exact height is
  // 365.6, and both neighbours pass: 365 is off by 10 and 366 by 6. At 640 x 360 the difference is
  // 0, while 642 x 360 is off by 18 and fails.
  return width > 0 && height > 0 && std::abs(width * 9 - height * 16) < 16;
}

TvPlaces ReadTvPlaces() {
  return {XWindowPlace(kTvTitle), XWindowPlace(kControlPanelTitle), XWindowPlace(kProgramPanelTitle)};
}

std::string Where(const TvPlaces& places) {
  const auto of = [](const std::optional<XPlace>& place) { return place ? Where(*place) : std::string("none"); };
  return "TV " + of(places.tv) + ", panel " + of(places.panel) + ", program panel " + of(places.programs);
}

// The TV window and the control panel must both show; a missing program panel is accepted, and
// then the control panel alone decides. Positions must match to the pixel.
bool DockedByTheRule(const TvPlaces& places) {
  const std::optional<XPlace>& tv = places.tv;
  const std::optional<XPlace>& panel = places.panel;
  const std::optional<XPlace>& programs = places.programs;
  if (!tv || !panel) return false;
  // For a TV window of 658 x 408 at 40,40 the panel belongs at left 40 + 658 - 626 = 72 and top 40
  // + 408 - 32 = 416, so it overlaps the window's bottom 32 pixels.
  const bool docked = panel->left == tv->left + tv->width - 626 && panel->top == tv->top + tv->height - 32 &&
                      panel->width == zun::panel::layout::kWidth && panel->height == zun::panel::layout::kDockedHeight;
  if (!programs) return docked;
  // Continuing with a panel 720 x 176 at 72,416: the program panel's left is 72 + 720 - 50 = 742,
  // and its top is 592 - 247 = 345 when short or 592 - 407 = 185 when taller than 239.
  return docked && programs->left == panel->left + panel->width - 50 &&
         programs->top == panel->top + panel->height - (programs->height > 239 ? 407 : 247);
}

bool DockedByTheRule(std::string* where) {
  const TvPlaces places = ReadTvPlaces();
  *where = Where(places);
  return DockedByTheRule(places);
}

// A skip or a failed assertion returns from this function only, so a SetUp must check IsSkipped()
// and HasFatalFailure() before it goes on to StartRun.
void TvRunScreens::StartScreen(int width, int height) {
  if (kSanitized)
    GTEST_SKIP() << "the whole TV program on the card is run unsanitized; its parts are tested under the sanitizers";
  screen_width_ = width;
  screen_height_ = height;
  x_ = std::make_unique<zun::ui::testing::VirtualX>(std::to_string(width) + "x" + std::to_string(height) + "x24");
  ZUN_NEED_VIRTUAL_X(*x_);
  setenv("DISPLAY", x_->Display().c_str(), 1);
  // The programs show on the X server; this process's own Qt stays offscreen.
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // The window layer looks for other processes' windows in the runtime folder it first
  // looked in, for the life of this process, and a run keeps its runtime folder in the run
  // folder: every case of this process runs in the one folder of its first case, emptied
  // at each start (a run keeps the last run's files).
  static const fs::path kRunFolder = zun::testing::ScratchDir() / "tvrun";
  run_ = kRunFolder;
  fs::remove_all(run_);
  setenv("ZUN_RUN_DIR", run_.c_str(), 1);
  // This process finds the run's windows and device host as its programs do.
  setenv("ZUN_DRIVE_C", (run_ / "c").c_str(), 1);
  setenv("ZUN_WINDIR", (run_ / "windows").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (run_ / "config").c_str(), 1);
  setenv("ZUN_RUNTIME_DIR", (run_ / "runtime").c_str(), 1);
  out_ = zun::testing::TestOutputDir("tvwindow").string();
  user_ = std::make_unique<zun::ui::testing::UserInput>();
  ASSERT_TRUE(user_->Ready());
}

bool TvRunScreens::Started() {
  return user_->WaitFor(
      [&] {
        if (XWindowPlace(kControlPanelTitle).has_value() && XWindowPlace(kTvTitle).has_value()) return true;
        // The notice's title differs from kTvTitle by one letter, the D. Enter is sent only while
        // a window of that title shows, so that the key is not pressed without a notice to answer.
        if (XWindowPlace("ZunDTV DVB-T").has_value()) user_->Key("Return");
        user_->Pause(500);
        return false;
      },
      60000);
}

void TvRunScreens::StartRun(std::vector<std::string> options) {
  std::vector<std::string> words{(zun::testing::SourceDir() / "tools" / "run-main.sh").string(),
                                 zun::testing::BinaryDir().string()};
  words.insert(words.end(), options.begin(), options.end());
  // The pid is that of the run script, not of the TV program; it is kept in run_pid_ so that
  // TearDown can end the run even when the test stops early.
  run_pid_ = Spawn(words);
  ASSERT_GT(run_pid_, 0);
}

std::optional<XPlace> TvRunScreens::WidenedTvWindow(int deadline_ms) {
  std::optional<XPlace> tv;
  const bool wide = user_->WaitFor(
      [&] {
        tv = XWindowPlace(kTvTitle);
        return tv.has_value() && PictureShaped(*tv);
      },
      deadline_ms);
  return wide ? tv : std::nullopt;
}

// Failures are recorded with EXPECT and an early return, because the fatal ASSERT macros need a
// function returning void. On success the dialog is still open, and clicking Exit is left to the
// caller.
std::optional<POINT> TvRunScreens::ScanUpToExit(const std::string& shots) {
  const auto shot = [&](const std::string& name) {
    if (!shots.empty()) user_->Screenshot(out_, shots + name);
  };
  std::optional<XPlace> scan;
  const bool shown = user_->WaitFor(
      [&] {
        if ((scan = XWindowPlace("Scan")).has_value()) return true;
        if (XWindowPlace("ZunDTV DVB-T").has_value()) user_->Key("Return");
        user_->Pause(500);
        return false;
      },
      60000);
  shot("start.png");
  EXPECT_TRUE(shown) << "the first-run scan dialog opens";
  if (!shown) return std::nullopt;
  // The locations fill the list at the top; the first is chosen.
  const RECT locations{scan->left + 14, scan->top + 14, scan->left + scan->width - 14, scan->top + 140};
  EXPECT_TRUE(user_->WaitFor([&] { return zun::ui::testing::DarkPixels(user_->Screenshot(), locations) > 40; }))
      << "the locations show";
  shot("list.png");
  // Scan and Exit, the two buttons at the bottom (dialog units 37..87 and 97..147 of 200
  // across, 135..149 of 150 down); the progress bar above them.
  const POINT scan_button{scan->left + scan->width * 33 / 100, scan->top + scan->height * 90 / 100};
  // Shares of the dialog's size are used instead of fixed pixels. Exit spans 97 to 147 of 200, or
  // 48.5 to 73.5 percent, so 66 percent falls inside it; 33 percent likewise falls inside Scan's
  // 18.5 to 43.5.
  const POINT exit_button{scan->left + scan->width * 66 / 100, scan->top + scan->height * 90 / 100};
  const RECT progress{scan->left + 20, scan->top + scan->height * 66 / 100, scan->left + scan->width - 20,
                      scan->top + scan->height * 72 / 100};
  const QColor bar = QColor::fromRgb(0x30, 0x8C, 0xC6);
  user_->Click(scan_button);
  EXPECT_TRUE(
      user_->WaitFor([&] { return zun::ui::testing::ColourInArea(user_->Screenshot(), progress, bar, 40); }, 20000))
      << "the scan runs";
  shot("scanning.png");
  // The scan ends with its notice, which Enter closes.
  const bool done = user_->WaitFor([&] { return ScanNotice().has_value(); }, 120000);
  shot("finished.png");
  EXPECT_TRUE(done) << "the scan finishes";
  if (!done) return std::nullopt;
  EXPECT_TRUE(CloseScanNotice()) << "OK closes the notice";
  return exit_button;
}

// The title alone cannot tell the notice from the TV window, so the width does: the first window
// of that title narrower than 300 pixels is taken.
std::optional<XPlace> TvRunScreens::ScanNotice() const {
  for (const XPlace& place : XWindowPlaces(kTvTitle))
    if (place.width < 300) return place;
  return std::nullopt;
}

bool TvRunScreens::CloseScanNotice() {
  // Each try looks the notice up afresh, clicks and presses Enter, then gives it 3 seconds to go
  // before the next try, for 30 seconds in all. A notice that is already gone counts as closed.
  return user_->WaitFor(
      [&] {
        const std::optional<XPlace> notice = ScanNotice();
        if (!notice.has_value()) return true;
        user_->Click({notice->left + notice->width / 2, notice->top + notice->height / 3});
        user_->Key("Return");
        return user_->WaitFor([&] { return !ScanNotice().has_value(); }, 3000);
      },
      30000);
}

bool TvRunScreens::VideoMoves(const RECT& video, int deadline_ms, const std::string& first_shot) {
  QImage before = user_->Screenshot(out_, first_shot);
  return user_->WaitFor(
      [&] {
        user_->Pause(1000);
        const QImage now = user_->Screenshot();
        const bool moved = zun::ui::testing::AreaChanged(before, now, video);
        // Each screenshot is compared with the one before it, not with the first, so a slow start
        // does not matter: one change between two neighbours is enough.
        before = now;
        return moved;
      },
      deadline_ms);
}

bool OnTheScreen(const TvPlaces& places, int width, int height) {
  const auto whole = [&](const std::optional<XPlace>& place) {
    return !place || (place->left >= 0 && place->top >= 0 && place->left + place->width <= width &&
                      place->top + place->height <= height);
  };
  if (!places.tv || !whole(places.tv) || !whole(places.panel)) return false;
  const std::optional<XPlace>& programs = places.programs;
  // On a screen 1024 wide with the TV window at 0, a program panel at 702 and 300 wide spans 1002
  // and must show whole. At 400 wide it spans 1102: it may then pass the right edge, but must
  // begin on the screen, fit in height, and the TV window must stand exactly at 0.
  if (!programs || programs->left + programs->width - places.tv->left <= width) return whole(programs);
  return places.tv->left == 0 && programs->left < width && programs->top >= 0 &&
         programs->top + programs->height <= height;
}

bool TvRunScreens::DockedAtThePicture(std::string* where, int timeout_ms) {
  std::optional<TvPlaces> last;
  return user_->WaitFor(
      [&] {
        const TvPlaces now = ReadTvPlaces();
        *where = Where(now);
        // The order matters: DockedByTheRule is false without a TV window, which keeps the next
        // test from dereferencing an empty place.
        const bool docked =
            DockedByTheRule(now) && PictureShaped(*now.tv) && OnTheScreen(now, screen_width_, screen_height_);
        const bool still = docked && last == now;
        // A read that breaks a rule clears the memory, so two matching good reads must follow each
        // other directly; the first good read never ends the wait.
        last = docked ? std::optional<TvPlaces>(now) : std::nullopt;
        return still;
      },
      timeout_ms);
}

void TvRunScreens::TearDown() {
  if (run_pid_ > 0 && !Ended(run_pid_, 0ms)) {
    if (const HWND tv = FindWindow(nullptr, kTvTitle)) PostMessage(tv, kCloseTvMessage, 0, 0);
    // The program gets 15 seconds to close by itself; after that SIGTERM is sent to the run
    // script, and the wait for it has no time limit.
    if (!Ended(run_pid_, 15s)) {
      kill(run_pid_, SIGTERM);
      waitpid(run_pid_, nullptr, 0);
    }
  }
  // The input object works on the X server's display, so it goes before the server does.
  user_.reset();
  x_.reset();
}
