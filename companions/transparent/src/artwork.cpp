// The splash's seven frames: a picture drawn in code and its window outline. Each frame
// keeps a dark panel in the middle (what is left after the border strips are cut away) and
// a row of shapes below it that stand out of the panel and turn from frame to frame; the
// outline polygons trace exactly those shapes.
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

#include "transparent/splash.h"

namespace zun::transparent {
namespace {

using Rectangle = FrameShape::Rectangle;
constexpr int W = kWidth;
constexpr int H = kHeight;

// The border strips of each frame, the panel they leave, and the point count of each
// polygon of its artwork.
struct FramePlan {
  std::array<Rectangle, 5> strips;
  int strip_count;
  Rectangle panel;
  std::vector<int> polygon_points;
};

const std::array<FramePlan, kFrameCount>& Plans() {
  static const std::array<FramePlan, kFrameCount> plans = {{
      {{{{0, 0, 25, H}, {25, 0, W, 25}, {25, 275, W, H}, {403, 25, W, 275}}},
       4,
       {25, 25, 403, 275},
       {47, 52, 33, 39, 38, 15, 14, 6}},
      {{{{0, 0, 13, H}, {13, 0, W, 15}, {13, 312, W, H}, {408, 15, W, 312}}},
       4,
       {13, 15, 408, 312},
       {42, 30, 47, 52, 75, 57, 44, 27, 17, 11}},
      {{{{0, 0, W, 15}, {0, 15, 13, H}, {13, 310, W, H}, {408, 15, W, 310}}},
       4,
       {13, 15, 408, 310},
       {198, 197, 77, 39, 15}},
      {{{{0, 0, W, 15}, {0, 15, 13, H}, {13, 310, W, H}, {408, 15, W, 310}, {164, 15, 169, 29}}},
       5,
       {13, 15, 408, 310},
       {303, 79, 14, 78, 39, 38, 14, 13, 11, 22, 37, 19, 9}},
      {{{{0, 0, 13, H}, {13, 0, W, 15}, {13, 312, W, H}, {408, 15, W, 312}}},
       4,
       {13, 15, 408, 312},
       {287, 48, 41, 41, 109, 89, 118, 68, 40, 40, 14, 13, 12}},
      {{{{0, 0, 13, H}, {13, 0, W, 15}, {13, 313, W, H}, {409, 15, 435, 313}}},
       4,
       {13, 15, 409, 313},
       {101, 118, 137, 130, 34, 33, 32, 31, 24, 29, 33, 32, 31, 28, 30, 27, 33, 30, 28}},
      {{{{0, 0, 13, H}, {13, 0, W, 15}, {13, 313, W, H}, {408, 15, W, 313}}}, 4, {13, 15, 408, 313}, {}},
  }};
  return plans;
}

Rectangle Panel(int frame) {
  return Plans()[static_cast<std::size_t>(frame)].panel;
}

// A rounded shape with a few lobes, sampled at `points` points.
std::vector<QPoint> Blob(double cx, double cy, double radius, int lobes, double turn, int points) {
  std::vector<QPoint> polygon;
  polygon.reserve(static_cast<std::size_t>(points));
  for (int i = 0; i < points; ++i) {
    const double angle = 2 * std::numbers::pi * i / points;
    const double r = radius * (0.78 + 0.22 * std::cos(lobes * angle + turn));
    polygon.emplace_back(static_cast<int>(std::lround(cx + r * std::cos(angle))),
                         static_cast<int>(std::lround(cy + r * std::sin(angle))));
  }
  return polygon;
}

// The shapes below the panel, side by side, each as wide as its share of sqrt(points).
std::vector<std::vector<QPoint>> Shapes(int frame) {
  const FramePlan& plan = Plans()[static_cast<std::size_t>(frame)];
  const Rectangle panel = Panel(frame);
  const double strip_height = H - panel.bottom;
  const double left = 16, right = W - 16;
  double weights = 0;
  for (int points : plan.polygon_points) weights += std::sqrt(points);
  std::vector<std::vector<QPoint>> shapes;
  double x = left;
  for (std::size_t k = 0; k < plan.polygon_points.size(); ++k) {
    const int points = plan.polygon_points[k];
    const double width = (right - left) * std::sqrt(points) / weights;
    // Kept clear of the panel and of the neighbours, so exclusive-or only adds them.
    const double radius = std::min(width * 0.42, strip_height * 0.40);
    const int lobes = 3 + static_cast<int>(k % 4);
    const double turn = frame * std::numbers::pi / 7 + static_cast<double>(k);
    shapes.push_back(Blob(x + width / 2, panel.bottom + strip_height / 2, radius, lobes, turn, points));
    x += width;
  }
  return shapes;
}

QColor ShapeColor(int frame, std::size_t k) {
  return QColor::fromHsv(static_cast<int>((frame * 40 + k * 23) % 360), 200, 255);
}

}  // namespace

FrameShape ShapeOfFrame(int frame) {
  if (frame < 0 || frame >= kFrameCount) return {};
  const FramePlan& plan = Plans()[static_cast<std::size_t>(frame)];
  FrameShape shape;
  shape.rectangles.assign(plan.strips.begin(), plan.strips.begin() + plan.strip_count);
  shape.polygons = Shapes(frame);
  return shape;
}

zun::ui::Region FrameOutline(int frame) {
  using zun::ui::CombineMode;
  using zun::ui::Region;
  const FrameShape shape = ShapeOfFrame(frame);
  Region outline = Region::Rect(0, 0, W, H);
  for (const Rectangle& r : shape.rectangles) {
    outline = outline.Combined(Region::Rect(r.left, r.top, r.right, r.bottom), CombineMode::Xor);
  }
  for (const auto& polygon : shape.polygons) {
    outline = outline.Combined(Region::Polygon(polygon, zun::ui::FillMode::Alternate), CombineMode::Xor);
  }
  return outline;
}

QImage FrameArtwork(int frame) {
  QImage image(W, H, QImage::Format_RGB32);
  image.fill(Qt::black);
  if (frame < 0 || frame >= kFrameCount) return image;
  const Rectangle panel = Panel(frame);
  const QRectF inner(panel.left, panel.top, panel.right - panel.left, panel.bottom - panel.top);
  QPainter painter(&image);

  // The panel: a deep blue sky with a screen whose signal waves grow frame by frame.
  QLinearGradient sky(inner.topLeft(), inner.bottomLeft());
  sky.setColorAt(0, QColor(8, 20, 60));
  sky.setColorAt(1, QColor(10, 70, 110));
  painter.fillRect(inner, sky);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QPointF centre = inner.center() + QPointF(0, 20);
  const QRectF screen(centre.x() - 90, centre.y() - 55, 180, 110);
  QRadialGradient glow(screen.center(), 120);
  glow.setColorAt(0, QColor(90, 200, 255));
  glow.setColorAt(1, QColor(20, 60, 120));
  painter.setPen(QPen(QColor(220, 230, 255), 4));
  painter.setBrush(glow);
  painter.drawRoundedRect(screen, 14, 14);
  painter.drawLine(QPointF(centre.x() - 30, screen.top()), QPointF(centre.x() - 60, screen.top() - 45));
  painter.drawLine(QPointF(centre.x() + 30, screen.top()), QPointF(centre.x() + 60, screen.top() - 45));
  painter.setBrush(Qt::NoBrush);
  for (int wave = 0; wave <= frame; ++wave) {
    const double r = 18 + wave * 12;
    painter.setPen(QPen(QColor::fromHsv(190 - wave * 12, 160, 255), 3));
    painter.drawArc(QRectF(screen.center().x() - r, screen.center().y() - r, 2 * r, 2 * r), 30 * 16, 120 * 16);
  }
  // Progress along the panel's foot.
  const QRectF track(inner.left() + 20, inner.bottom() - 14, inner.width() - 40, 6);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(30, 40, 70));
  painter.drawRect(track);
  painter.setBrush(QColor(120, 220, 140));
  painter.drawRect(QRectF(track.left(), track.top(), track.width() * (frame + 1) / kFrameCount, track.height()));

  // The shapes below the panel, drawn exactly as the outline cuts them (no smoothing).
  painter.setRenderHint(QPainter::Antialiasing, false);
  const auto shapes = Shapes(frame);
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    QPolygon polygon;
    for (const QPoint& point : shapes[k]) polygon.append(point);
    painter.setBrush(ShapeColor(frame, k));
    painter.drawPolygon(polygon, Qt::OddEvenFill);
  }
  return image;
}

}  // namespace zun::transparent
