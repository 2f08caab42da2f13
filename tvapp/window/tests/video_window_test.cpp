// The TV window itself over its logic on fakes: its first real paint (shown on the offscreen
// platform and painted by the window layer) asks for the program-number display of the
// current program, and later paints leave that display as it is.
#include "video_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <memory>

#include "tvcore/window/lifecycle.h"
#include "ui/qt_pump.h"
#include "ui/user.h"
#include "window_fakes.h"

namespace zun::tvwindow {
namespace {

class VideoWindowTest : public zun::tvcore::testing::WindowHarness {
 protected:
  VideoWindowTest() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
    pump_ = std::make_unique<zun::ui::QtMessagePump>();
  }
  ~VideoWindowTest() override {
    // The window goes first: its end runs the shutdown over the logic and the fakes.
    video_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Paints what is invalid of the window now, as the window layer does for a shown window.
  void PaintNow() {
    UpdateWindow(video_->Handle());
    QCoreApplication::processEvents();
  }

  int argc_ = 1;
  char name_[9] = "tv_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<zun::ui::QtMessagePump> pump_;
  zun::tvcore::TvLifecycle lifecycle_{window_};
  std::unique_ptr<CVideoWnd> video_ = std::make_unique<CVideoWnd>();
};

TEST_F(VideoWindowTest, TheFirstPaintShowsTheProgramNumberAndLaterPaintsKeepIt) {
  StartedWithGraph();
  window_.state.width = 652;
  window_.state.height = 522;
  video_->Attach(window_, lifecycle_);
  ASSERT_NE(video_->Handle(), nullptr);
  EXPECT_NE(osd_.kind, zun::tvcore::kOsdProgramNumber) << "the selection shows its text, not the number";

  video_->Show(true);
  PaintNow();
  const QImage painted = zun::ui::GrabWindow(video_->Handle());
  ASSERT_EQ(painted.size(), QSize(652, 522)) << "the window was painted at its client size";
  EXPECT_TRUE(osd_.exists) << "the first paint shows the program number";
  EXPECT_EQ(osd_.kind, zun::tvcore::kOsdProgramNumber);
  EXPECT_EQ(osd_.text, std::to_string(program_panel_.PositionOfProgram(1))) << "the program's place in the panel";
  EXPECT_EQ(Entries("osd Create 3").size(), 1U);
  log_.clear();

  // A second program-number request would take the number away: later paints ask for none.
  video_->Repaint();
  PaintNow();
  video_->Repaint();
  PaintNow();
  EXPECT_TRUE(osd_.exists) << "a later paint leaves the number shown";
  EXPECT_TRUE(Entries("osd").empty()) << "later paints neither show nor take away a display";
}

}  // namespace
}  // namespace zun::tvwindow
