#include "balloon.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QToolTip>
#include <algorithm>
#include <vector>

namespace zun::ui {
namespace {

constexpr int kPadding = 8;
constexpr int kRadius = 8;
constexpr int kStemHeight = 14;
constexpr int kStemWidth = 14;
// The tip stands this far from the balloon's nearer side edge.
constexpr int kStemInset = 18;
constexpr int kMaxTextWidth = 300;
// A balloon nobody moves away from goes after this long.
constexpr int kAutopopMilliseconds = 10000;

}  // namespace

Balloon::Balloon()
    : QWidget(nullptr,
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFont(QToolTip::font());
  autopop_.setSingleShot(true);
  QObject::connect(&autopop_, &QTimer::timeout, this, &QWidget::hide);
}

void Balloon::ShowAt(QPoint tip, const QString& text, int max_text_width) {
  tip_ = tip;
  text_ = text;
  const int text_width = max_text_width > 0 ? max_text_width : kMaxTextWidth;
  const QFontMetrics metrics(font());
  const QRect text_rect = metrics.boundingRect(QRect(0, 0, text_width, 10000), Qt::TextWordWrap, text);
  const int width = std::max(text_rect.width() + 2 * kPadding, 2 * kStemInset + kStemWidth);
  const int body_height = text_rect.height() + 2 * kPadding;
  const int height = body_height + kStemHeight;

  QScreen* screen = QGuiApplication::screenAt(tip);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect bounds = screen != nullptr ? screen->geometry() : QRect(0, 0, 1 << 15, 1 << 15);
  stem_up_ = tip.y() + height <= bounds.bottom() + 1 || tip.y() - height < bounds.top();
  // The tip near the box's left side, unless that runs off the screen's right edge.
  int left = tip.x() - kStemInset;
  left = std::clamp(left, bounds.left(), std::max(bounds.left(), bounds.right() + 1 - width));
  stem_x_ = tip.x() - left;
  const int top = stem_up_ ? tip.y() : tip.y() - height + 1;
  setGeometry(left, top, width, height);

  // The shape: the rounded box and the stem, the tip's pixel included.
  const int body_top = stem_up_ ? kStemHeight : 0;
  QPainterPath shape;
  shape.addRoundedRect(QRectF(0, body_top, width, body_height), kRadius, kRadius);
  const int base_y = stem_up_ ? kStemHeight + kRadius / 2 : body_height - kRadius / 2;
  const int base_x = std::clamp(stem_x_, kRadius, width - kRadius - kStemWidth);
  QPolygonF stem;
  stem << QPointF(base_x, base_y) << QPointF(base_x + kStemWidth, base_y) << QPointF(stem_x_ + 1, stem_up_ ? 0 : height)
       << QPointF(stem_x_, stem_up_ ? 0 : height);
  shape.addPolygon(stem);
  shape.setFillRule(Qt::WindingFill);
  const QRegion region(shape.simplified().toFillPolygon().toPolygon());
  setMask(region);
  // The edge: each pixel of the shape with a neighbour outside it.
  edge_.clear();
  for (const QRect& run : region) {
    for (int y = run.top(); y <= run.bottom(); ++y) {
      for (int x = run.left(); x <= run.right(); ++x) {
        if (!region.contains(QPoint(x - 1, y)) || !region.contains(QPoint(x + 1, y)) ||
            !region.contains(QPoint(x, y - 1)) || !region.contains(QPoint(x, y + 1))) {
          edge_.push_back(QPoint(x, y));
        }
      }
    }
  }
  update();
  show();
  raise();
  autopop_.start(kAutopopMilliseconds);
}

void Balloon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette palette = QToolTip::palette();
  // The mask cuts the shape: the whole window is filled and the shape's edge drawn on it.
  painter.fillRect(rect(), palette.color(QPalette::ToolTipBase));
  painter.setPen(palette.color(QPalette::ToolTipText));
  painter.drawPoints(edge_.data(), static_cast<int>(edge_.size()));
  const int body_top = stem_up_ ? kStemHeight : 0;
  const int body_height = height() - kStemHeight;
  painter.drawText(QRect(kPadding, body_top + kPadding, width() - 2 * kPadding, body_height - 2 * kPadding),
                   Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
}

}  // namespace zun::ui
