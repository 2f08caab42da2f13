// Region algebra, checked by pixel counts.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "ui/region.h"

namespace {

using zun::ui::CombineMode;
using zun::ui::FillMode;
using zun::ui::Region;

TEST(Region, CombinesTwoOverlappingSquares) {
  const Region a = Region::Rect(0, 0, 100, 100);
  const Region b = Region::Rect(50, 50, 150, 150);
  struct Case {
    CombineMode mode;
    std::int64_t area;
  };
  for (const Case& c : {Case{CombineMode::And, 2500}, Case{CombineMode::Or, 17500}, Case{CombineMode::Xor, 15000},
                        Case{CombineMode::Diff, 7500}, Case{CombineMode::Copy, 10000}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(a.Combined(b, c.mode).Area(), c.area);
  }
  const Region x = a.Combined(b, CombineMode::Xor);
  EXPECT_TRUE(x.Contains(0, 0));
  EXPECT_FALSE(x.Contains(75, 75));
  EXPECT_TRUE(x.Contains(149, 149));
  EXPECT_FALSE(x.Contains(150, 150));  // right and bottom edges are outside
}

TEST(Region, XorOfBorderStripsLeavesTheInnerRectangle) {
  // A window outline built as the splash builds it: the whole window, then each border
  // strip removed by exclusive-or.
  constexpr int W = 435, H = 360;
  Region outline = Region::Rect(0, 0, W, H);
  for (const auto& strip :
       {std::array{0, 0, 25, H}, std::array{25, 0, W, 25}, std::array{25, 275, W, H}, std::array{403, 25, W, 275}}) {
    outline = outline.Combined(Region::Rect(strip[0], strip[1], strip[2], strip[3]), CombineMode::Xor);
  }
  EXPECT_EQ(outline.Area(), (403 - 25) * (275 - 25));
  // A shape outside the inner rectangle is added by the same operation, one inside cut out.
  EXPECT_EQ(outline.Combined(Region::Rect(100, 300, 110, 310), CombineMode::Xor).Area(), outline.Area() + 100);
  EXPECT_EQ(outline.Combined(Region::Rect(100, 100, 110, 110), CombineMode::Xor).Area(), outline.Area() - 100);
}

TEST(Region, EllipseAndPolygonFillModes) {
  const double ellipse = static_cast<double>(Region::Ellipse(0, 0, 200, 100).Area());
  EXPECT_NEAR(ellipse, M_PI * 100 * 50, 0.02 * M_PI * 100 * 50);
  EXPECT_TRUE(Region::Ellipse(0, 0, 200, 100).Contains(100, 50));
  EXPECT_FALSE(Region::Ellipse(0, 0, 200, 100).Contains(2, 2));

  // A five-pointed star drawn in one stroke: its centre is inside only when winding.
  const std::array<QPoint, 5> star = {QPoint(100, 0), QPoint(159, 181), QPoint(5, 69), QPoint(195, 69),
                                      QPoint(41, 181)};
  const Region alternate = Region::Polygon(star, FillMode::Alternate);
  const Region winding = Region::Polygon(star, FillMode::Winding);
  EXPECT_FALSE(alternate.Contains(100, 100));
  EXPECT_TRUE(winding.Contains(100, 100));
  EXPECT_GT(winding.Area(), alternate.Area());
  EXPECT_EQ(winding.Combined(alternate, CombineMode::Diff).Area(), winding.Area() - alternate.Area());

  const std::array<QPoint, 3> triangle = {QPoint(0, 0), QPoint(100, 0), QPoint(0, 100)};
  EXPECT_NEAR(static_cast<double>(Region::Polygon(triangle, FillMode::Alternate).Area()), 5000.0, 150.0);
  EXPECT_TRUE(Region::Polygon(std::span(triangle.data(), 2), FillMode::Alternate).Empty());
  EXPECT_TRUE(Region::Rect(10, 10, 5, 20).Empty());
}

}  // namespace
