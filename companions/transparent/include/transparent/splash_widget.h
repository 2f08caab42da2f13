// The splash window on Qt: a frameless window without a taskbar button, centred on the
// screen, that shows the chosen frame inside that frame's outline.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>

#include "transparent/splash.h"

namespace zun::transparent {

class SplashWidget final : public QWidget, public SplashView {
 public:
  SplashWidget();
  void ShowFrame(int frame) override;
  int CurrentFrame() const { return current_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<QImage, kFrameCount> frames_;
  std::array<zun::ui::Region, kFrameCount> outlines_;
  int current_ = 0;
};

}  // namespace zun::transparent
