// Window regions: rectangles, ellipses and polygons combined into one shape, as the skinned
// windows and the splash use them for their outlines and hit tests. Coordinates follow the
// Windows rules: a rectangle (left, top, right, bottom) holds the pixels left <= x < right
// and top <= y < bottom; an ellipse fills the rectangle it is given.
#pragma once

#include <QPoint>
#include <QRegion>
#include <cstdint>
#include <span>

class QWidget;

namespace zun::ui {

// CombineRgn modes, with their Windows values.
enum class CombineMode { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };
// Polygon fill modes: ALTERNATE (even-odd) and WINDING.
enum class FillMode { Alternate = 1, Winding = 2 };

class Region {
 public:
  Region() = default;
  static Region Rect(int left, int top, int right, int bottom);
  static Region Ellipse(int left, int top, int right, int bottom);
  static Region Polygon(std::span<const QPoint> points, FillMode mode);
  // A rectangle with corners rounded by ellipses `ellipse_width` by `ellipse_height`.
  static Region RoundRect(int left, int top, int right, int bottom, int ellipse_width, int ellipse_height);

  // `*this` combined with `other`: And, Or, Xor, Diff (this minus other) or Copy (this).
  Region Combined(const Region& other, CombineMode mode) const;

  bool Contains(int x, int y) const { return region_.contains(QPoint(x, y)); }
  bool Empty() const { return region_.isEmpty(); }
  // The number of pixels inside.
  std::int64_t Area() const;
  const QRegion& ToQRegion() const { return region_; }

 private:
  explicit Region(QRegion region) : region_(std::move(region)) {}
  QRegion region_;
};

// Gives a widget's window the region's shape (outside it nothing is drawn and no mouse
// input arrives); `redraw` repaints at once.
void SetWindowRegion(QWidget& window, const Region& region, bool redraw);

}  // namespace zun::ui
