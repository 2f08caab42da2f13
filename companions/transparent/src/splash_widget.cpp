/*
 * Builds every picture and outline once, in the constructor, so that changing frames only swaps
 * the window's mask and repaints from a stored image.
 */
#include "transparent/splash_widget.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace zun::transparent {

SplashWidget::SplashWidget() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool) {
  for (int frame = 0; frame < kFrameCount; ++frame) {
    frames_[static_cast<std::size_t>(frame)] = FrameArtwork(frame);
    outlines_[static_cast<std::size_t>(frame)] = FrameOutline(frame);
  }
  setWindowTitle(kWindowTitle);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedSize(kWidth, kHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    // On a 1920 x 1080 screen at the origin this gives (742, 360).
    move(area.x() + (area.width() - kWidth) / 2, area.y() + (area.height() - kHeight) / 2);
  }
  ShowFrame(0);
}

void SplashWidget::ShowFrame(int frame) {
  // An out-of-range frame leaves the current one showing, which keeps current_ a valid index for
  // paintEvent.
  if (frame < 0 || frame >= kFrameCount) return;
  current_ = frame;
  zun::ui::SetWindowRegion(*this, outlines_[static_cast<std::size_t>(frame)], false);
  update();
}

void SplashWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, frames_[static_cast<std::size_t>(current_)]);
}

}  // namespace zun::transparent
