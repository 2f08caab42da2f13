// The Qt side on an offscreen display: the event loop drives the message queue, message
// boxes and waits keep dispatching.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <thread>

#include "ui/message_loop.h"
#include "ui/qt_message_box.h"
#include "ui/qt_pump.h"
#include "ui/window.h"
#include "win/clock.h"

namespace {

// Drives the window message queue from a Qt event loop and checks that posted messages, timers and
// a quit message come through it. The fixture builds the application and then the pump; each test
// creates a window that counts WM_USER and WM_TIMER, and lets QApplication::exec, a modal message
// box or DispatchFor do the dispatching. Helper threads only post to the window's handle; the
// counters are changed in WindowProc.
class CountingWindow : public zun::ui::Window {
 public:
  int posted = 0;
  int timers = 0;
  std::function<void()> on_timer;
  // Destroyed here, while the override above still answers; in the base destructor virtual calls
  // no longer reach this class.
  ~CountingWindow() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_USER) ++posted;
    if (message == WM_TIMER) {
      ++timers;
      // Called after the count goes up, so the callback sees the current tick included.
      if (on_timer) on_timer();
    }
    return Window::WindowProc(message, wParam, lParam);
  }
};

class QtSide : public ::testing::Test {
 protected:
  QtSide() {
    // Qt reads the platform name while QApplication is constructed, so it must be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
    pump_ = std::make_unique<zun::ui::QtMessagePump>();
  }

  // QApplication keeps references to argc and argv, so they are members declared before it and
  // outlive it.
  int argc_ = 1;
  char name_[9] = "ui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<zun::ui::QtMessagePump> pump_;
};

TEST_F(QtSide, EventLoopDispatchesPostsFromOtherThreadsTimersAndQuit) {
  CountingWindow window;
  ASSERT_TRUE(window.Create("Qt driven"));
  std::thread poster([hwnd = window.Handle()] {
    for (int i = 0; i < 5; ++i) PostMessage(hwnd, WM_USER, 0, 0);
  });
  // Joined before the loop starts, so the five posts must wait in the queue until exec runs.
  poster.join();
  SetTimer(window.Handle(), 1, 20);
  window.on_timer = [&] {
    if (window.timers == 3) PostQuitMessage(4);
  };
  EXPECT_EQ(QApplication::exec(), 4);
  EXPECT_EQ(window.posted, 5);
  EXPECT_EQ(window.timers, 3);
}

TEST_F(QtSide, MessageBoxAnswersWithTheButtonAndKeepsWindowsServed) {
  CountingWindow window;
  ASSERT_TRUE(window.Create("Behind the box"));
  zun::ui::QtMessageBoxPresenter presenter;
  zun::win::ScopedMessageBoxPresenter scoped(presenter);
  std::thread poster;
  QString text;
  // MessageBox blocks, so this zero timer can only fire from inside the box's own loop.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    text = box->text();
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Cancel));
    poster = std::thread([hwnd = window.Handle()] { PostMessage(hwnd, WM_USER, 0, 0); });
    poster.join();
    // Clicked once the posted message has been dispatched under the open box.
    auto* timer = new QTimer(box);
    QObject::connect(timer, &QTimer::timeout, [&window, box] {
      if (window.posted == 1) box->button(QMessageBox::Cancel)->click();
    });
    timer->start(5);
  });
  EXPECT_EQ(MessageBox(nullptr, "Continue?", "Uninstall", MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2), IDCANCEL);
  EXPECT_EQ(text, "Continue?");
  EXPECT_EQ(window.posted, 1);
}

TEST_F(QtSide, DispatchForWaitsAndServes) {
  CountingWindow window;
  ASSERT_TRUE(window.Create("Waiting"));
  PostMessage(window.Handle(), WM_USER, 0, 0);
  const DWORD start = GetTickCount();
  zun::ui::DispatchFor(50);
  EXPECT_GE(GetTickCount() - start, 50u);
  EXPECT_EQ(window.posted, 1);
}

}  // namespace
