// A Qt application on the offscreen platform with the message pump, for tests of visible
// windows; and where tests keep their pictures.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <filesystem>
#include <memory>
#include <string>

#include "ui/message_loop.h"
#include "ui/qt_pump.h"
#include "zun/testing/test_paths.h"

namespace zun::ui::testing {

class QtApp : public ::testing::Test {
 protected:
  QtApp() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
    pump_ = std::make_unique<QtMessagePump>();
  }
  // Widgets of windows destroyed while their input was being delivered go when the event
  // loop next turns; a test may end before it does. What the case's windows left in the
  // thread's message queue goes too: a quit a main window posted as it was destroyed would
  // end the next case's first modal loop (a menu, a message box) at once, where a case of
  // its own process starts with an empty queue.
  ~QtApp() override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Posted messages and the quit come before timers, which a window still open keeps.
    MSG left{};
    while (PeekMessage(&left, nullptr, 0, 0, PM_REMOVE) && left.message != WM_TIMER) {
    }
  }

  int argc_ = 1;
  char name_[9] = "ui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QtMessagePump> pump_;
};

// The folder that keeps the pictures a module's tests take (screenshots, renderings).
inline std::filesystem::path TestOutputDir(const std::string& module = "ui") {
  return zun::testing::TestOutputDir(module);
}

inline void KeepPicture(const QImage& image, const std::string& name, const std::string& module = "ui") {
  image.save(QString::fromStdString((TestOutputDir(module) / name).string()));
}

}  // namespace zun::ui::testing
