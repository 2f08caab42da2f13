/*
 * Builds pixel regions from edges, combines and measures them, and clips windows to them. Right
 * and bottom edges are exclusive, so the builders convert edges to a position and a size, and they
 * answer an empty region for input that encloses nothing. Each operation returns a new value and
 * leaves its operands unchanged. SetWindowRegion hands a finished shape to Qt as the widget's
 * mask.
 */
#include "ui/region.h"

#include <QPolygon>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace zun::ui {

Region Region::Rect(int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return Region();
  return Region(QRegion(left, top, right - left, bottom - top));
}

Region Region::Ellipse(int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return Region();
  return Region(QRegion(left, top, right - left, bottom - top, QRegion::Ellipse));
}

Region Region::Polygon(std::span<const QPoint> points, FillMode mode) {
  if (points.size() < 3) return Region();
  QPolygon polygon;
  polygon.reserve(static_cast<qsizetype>(points.size()));
  for (const QPoint& point : points) polygon.append(point);
  return Region(QRegion(polygon, mode == FillMode::Winding ? Qt::WindingFill : Qt::OddEvenFill));
}

Region Region::RoundRect(int left, int top, int right, int bottom, int ellipse_width, int ellipse_height) {
  if (right <= left || bottom <= top) return Region();
  // Ellipse sizes count by magnitude and are capped by the box: 40 on a box 10 wide becomes 10.
  const int corner_width = std::min(std::abs(ellipse_width), right - left);
  const int corner_height = std::min(std::abs(ellipse_height), bottom - top);
  if (corner_width < 2 || corner_height < 2) return Rect(left, top, right, bottom);
  // The middle bands, then an ellipse in each corner.
  QRegion shape(left + corner_width / 2, top, right - left - corner_width / 2 * 2, bottom - top);
  // Halving before doubling makes an odd corner overlap the band instead of leaving a gap: 5
  // shortens it by 4.
  shape += QRegion(left, top + corner_height / 2, right - left, bottom - top - corner_height / 2 * 2);
  const QRect corners[4] = {QRect(left, top, corner_width, corner_height),
                            QRect(right - corner_width, top, corner_width, corner_height),
                            QRect(left, bottom - corner_height, corner_width, corner_height),
                            QRect(right - corner_width, bottom - corner_height, corner_width, corner_height)};
  for (const QRect& corner : corners) shape += QRegion(corner, QRegion::Ellipse);
  return Region(shape);
}

Region Region::Combined(const Region& other, CombineMode mode) const {
  switch (mode) {
    case CombineMode::And:
      return Region(region_.intersected(other.region_));
    case CombineMode::Or:
      return Region(region_.united(other.region_));
    case CombineMode::Xor:
      return Region(region_.xored(other.region_));
    case CombineMode::Diff:
      return Region(region_.subtracted(other.region_));
    case CombineMode::Copy:
      return *this;
  }
  // Reached only by a value outside the enumerators.
  return *this;
}

std::int64_t Region::Area() const {
  std::int64_t area = 0;
  // The rectangles of a QRegion do not overlap, so each pixel counts once; widening first keeps
  // the product from overflowing int.
  for (const QRect& rect : region_) area += static_cast<std::int64_t>(rect.width()) * rect.height();
  return area;
}

void SetWindowRegion(QWidget& window, const Region& region, bool redraw) {
  window.setMask(region.ToQRegion());
  if (redraw) window.repaint();
}

}  // namespace zun::ui
