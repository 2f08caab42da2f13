#include "tv_run_fixture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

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

constexpr UINT kCloseTvMessage = 0x0400 + 20;

}  // namespace

pid_t Spawn(const std::vector<std::string>& arguments) {
  return zun::win::StartProgram(arguments.front(), arguments);
}

bool Ended(pid_t pid, std::chrono::milliseconds limit) {
  for (auto waited = 0ms; waited < limit; waited += 50ms) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

void TvRunScreens::StartScreen(int width, int height) {
  if (kSanitized)
    GTEST_SKIP() << "the whole TV program on the card is run unsanitized; its parts are tested under the sanitizers";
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
  run_pid_ = Spawn(words);
  ASSERT_GT(run_pid_, 0);
}

std::optional<XPlace> TvRunScreens::WidenedTvWindow(int deadline_ms) {
  // The frame around the 652 x 522 picture of the first start is below this; the 16:9
  // picture's (865 x 522) above it.
  constexpr int kNarrowestWide = 800;
  std::optional<XPlace> tv;
  const bool wide = user_->WaitFor(
      [&] {
        tv = XWindowPlace(kTvTitle);
        return tv.has_value() && tv->width > kNarrowestWide;
      },
      deadline_ms);
  return wide ? tv : std::nullopt;
}

bool TvRunScreens::VideoMoves(const RECT& video, int deadline_ms, const std::string& first_shot) {
  QImage before = user_->Screenshot(out_, first_shot);
  return user_->WaitFor(
      [&] {
        user_->Pause(1000);
        const QImage now = user_->Screenshot();
        const bool moved = zun::ui::testing::AreaChanged(before, now, video);
        before = now;
        return moved;
      },
      deadline_ms);
}

void TvRunScreens::TearDown() {
  if (run_pid_ > 0 && !Ended(run_pid_, 0ms)) {
    if (const HWND tv = FindWindow(nullptr, kTvTitle)) PostMessage(tv, kCloseTvMessage, 0, 0);
    if (!Ended(run_pid_, 15s)) {
      kill(run_pid_, SIGTERM);
      waitpid(run_pid_, nullptr, 0);
    }
  }
  user_.reset();
  x_.reset();
}
