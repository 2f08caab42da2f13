// The splash: its command line, one instance at a time, the handshake with the TV
// program's event on virtual time, and the shaped window rendered on an offscreen display.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <chrono>
#include <memory>
#include <thread>

#include "transparent/splash.h"
#include "transparent/splash_widget.h"
#include "ui/message_loop.h"
#include "win/clock.h"
#include "win/sync.h"
#include "zun/testing/test_paths.h"

extern char** environ;

namespace {

using namespace zun::transparent;

TEST(SplashArguments, OnlyExactlySlashSStarts) {
  struct Case {
    std::vector<std::string> arguments;
    bool accepted;
  };
  const Case cases[] = {{{}, false},      {{"/S"}, true},   {{"/s"}, false}, {{"/S", "now"}, false},
                        {{"/Sx"}, false}, {{" /S"}, false}, {{"-S"}, false}, {{"/S "}, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(AcceptsArguments(c.arguments), c.accepted) << ::testing::PrintToString(c.arguments);
  }
}

// Starts the Transparent program and returns its exit code (-1 when it did not end in 20 s).
int RunProgram(const std::vector<std::string>& arguments) {
  const std::string program = zun::testing::ProgramPath("Transparent").string();
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -2;
  for (int i = 0; i < 2000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

TEST(SplashStart, TheProgramRefusesOtherCommandLinesAndASecondInstance) {
  EXPECT_EQ(RunProgram({}), 1);
  EXPECT_EQ(RunProgram({"/s"}), 1);
  EXPECT_EQ(RunProgram({"/S", "again"}), 1);

  class Shown : public zun::ui::Window {
  } shown;
  ASSERT_TRUE(shown.Create(kWindowTitle));
  EXPECT_FALSE(MayStart({"/S"}));
  EXPECT_EQ(RunProgram({"/S"}), 0);  // ends at once: a splash is up
  shown.Destroy();
  EXPECT_TRUE(MayStart({"/S"}));
}

// Records the frames drawn, with the tick count of each.
class RecordingView : public SplashView {
 public:
  std::vector<std::pair<int, DWORD>> frames;
  void ShowFrame(int frame) override { frames.emplace_back(frame, GetTickCount()); }
};

// Creates the TV program's event at a set time, as its start-up does.
class EventMaker : public zun::ui::Window {
 public:
  explicit EventMaker(UINT at_ms) : at_ms_(at_ms) {}
  ~EventMaker() override {
    Destroy();
    if (event_ != nullptr) CloseHandle(event_);
  }
  HANDLE event_ = nullptr;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CREATE) SetTimer(Handle(), 9, at_ms_);
    if (message == WM_TIMER) {
      KillTimer(Handle(), 9);
      event_ = CreateEvent(nullptr, FALSE, FALSE, kReadyEvent);
    }
    return Window::WindowProc(message, wParam, lParam);
  }

 private:
  UINT at_ms_;
};

class Handshake : public ::testing::Test {
 protected:
  // Runs the splash until its window is gone; returns the tick count at the end.
  DWORD RunSplash() {
    CSplashWnd window(view_);
    EXPECT_TRUE(window.Create());
    zun::ui::RunMessageLoop();
    missed_ = window.MissedHandshakes();
    return GetTickCount();
  }

  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_{clock_};
  RecordingView view_;
  int missed_ = 0;
};

TEST_F(Handshake, AnEventThatExistsIsSetAfterTheFirstPass) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, kReadyEvent);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(RunSplash(), 5600u);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  const std::vector<std::pair<int, DWORD>> frames = {{0, 0},    {1, 800},  {2, 1600}, {3, 2400},
                                                     {4, 3200}, {5, 4000}, {6, 4800}};
  EXPECT_EQ(view_.frames, frames);
  EXPECT_EQ(missed_, 0);
  CloseHandle(event);
}

TEST_F(Handshake, WithoutTheEventTheSplashGivesUpAfterThreePasses) {
  EXPECT_EQ(RunSplash(), 18400u);
  EXPECT_EQ(missed_, 3);
  ASSERT_EQ(view_.frames.size(), 1u + 6u + 7u + 7u);
  EXPECT_EQ(view_.frames[7], (std::pair<int, DWORD>{0, 6400}));  // the second pass starts at frame 0
  EXPECT_EQ(view_.frames.back(), (std::pair<int, DWORD>{6, 17600}));
}

TEST_F(Handshake, AnEventMadeDuringThePassesIsSetAtTheNextHandshake) {
  EventMaker maker(7000);
  ASSERT_TRUE(maker.Create("TV start-up", false));
  EXPECT_EQ(RunSplash(), 12000u);  // handshakes at 5600 (missed) and 12000
  EXPECT_EQ(missed_, 1);
  EXPECT_EQ(WaitForSingleObject(maker.event_, 0), WAIT_OBJECT_0);
}

TEST_F(Handshake, WmCloseEndsTheSplashAtOnce) {
  CSplashWnd window(view_);
  ASSERT_TRUE(window.Create());
  PostMessage(FindWindow(nullptr, kWindowTitle), WM_CLOSE, 0, 0);
  zun::ui::RunMessageLoop();
  EXPECT_EQ(GetTickCount(), 0u);
  EXPECT_EQ(window.Handle(), nullptr);
}

TEST(SplashOutline, EachFrameIsItsPanelPlusItsShapes) {
  // The panel left by each frame's border strips (frame 3 also loses a 5 x 14 notch).
  const std::int64_t panels[kFrameCount] = {378 * 250, 395 * 297, 395 * 295, 395 * 295 - 5 * 14,
                                            395 * 297, 396 * 298, 395 * 298};
  for (int frame = 0; frame < kFrameCount; ++frame) {
    SCOPED_TRACE(frame);
    const zun::ui::Region outline = FrameOutline(frame);
    // Every shape lies outside the panel and apart from the others, so exclusive-or adds
    // each one whole.
    std::int64_t shapes = 0;
    for (const auto& polygon : ShapeOfFrame(frame).polygons) {
      const auto shape = zun::ui::Region::Polygon(polygon, zun::ui::FillMode::Alternate);
      EXPECT_GT(shape.Area(), 0);
      EXPECT_EQ(outline.Combined(shape, zun::ui::CombineMode::And).Area(), shape.Area());
      shapes += shape.Area();
    }
    EXPECT_EQ(outline.Area(), panels[frame] + shapes);
    EXPECT_FALSE(outline.Contains(0, 0));
    EXPECT_TRUE(outline.Contains(200, 150));
  }
  EXPECT_EQ(ShapeOfFrame(5).polygons.size(), 19u);
  EXPECT_FALSE(FrameOutline(3).Contains(166, 20));  // the notch of frame 3
  EXPECT_TRUE(FrameOutline(2).Contains(166, 20));
}

class OffscreenSplash : public ::testing::Test {
 protected:
  OffscreenSplash() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  int argc_ = 1;
  char name_[18] = "transparent_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

TEST_F(OffscreenSplash, TheWindowShowsEachFrameInsideItsShape) {
  SplashWidget widget;
  widget.show();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(widget.geometry(), QRect((screen.width() - kWidth) / 2, (screen.height() - kHeight) / 2, kWidth, kHeight));
  EXPECT_EQ(widget.windowTitle(), kWindowTitle);
  for (int frame : {0, 3, 5}) {
    SCOPED_TRACE(frame);
    widget.ShowFrame(frame);
    QApplication::processEvents();
    ASSERT_EQ(widget.mask(), FrameOutline(frame).ToQRegion());

    // The window as the screen shows it: its picture inside its shape, nothing outside.
    QImage picture(kWidth, kHeight, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // render() places the region's bounding box at the target offset.
    widget.render(&painter, widget.mask().boundingRect().topLeft(), widget.mask());
    painter.end();

    const QImage artwork = FrameArtwork(frame);
    std::int64_t shown = 0, mismatched = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const QRgb pixel = picture.pixel(x, y);
        if (qAlpha(pixel) == 0) continue;
        ++shown;
        if ((pixel & 0xFFFFFF) != (artwork.pixel(x, y) & 0xFFFFFF)) ++mismatched;
      }
    }
    EXPECT_EQ(shown, FrameOutline(frame).Area());
    EXPECT_EQ(mismatched, 0);
    // The shapes below the panel are coloured, not the black of the cut-away strips.
    const auto first = ShapeOfFrame(frame).polygons.front();
    QPoint centre;
    for (const QPoint& point : first) centre += point;
    centre /= static_cast<int>(first.size());
    EXPECT_NE(picture.pixel(centre) & 0xFFFFFF, 0u);
  }
}

}  // namespace
