// The program panel's geometry: hit tests of both layouts, the thumbs' arithmetic and
// round trip, docking beside the control panel, the size toggle and the setting.
#include "tvcore/layout/program_panel_geometry.h"

#include <gtest/gtest.h>

namespace zun::guide {
namespace {

TEST(PanelGeometry, ButtonsAreHitInBothLayoutsWhereTheyLie) {
  struct Case {
    int x, y;
    bool vertical, horizontal;
    int short_part;
  };
  const Case cases[] = {
      {110, 210, true, true, kPartLoop},        {40, 210, true, true, kPartAdd},
      {70, 215, true, true, kPartDelete},       {219, 205, true, true, kPartUp},
      {219, 216, true, true, kPartUp},          {219, 217, true, true, kPartDown},
      {219, 230, true, true, kPartDown},        {201, 198, true, true, kPartNone},  // outside the circle
      {36, 188, true, true, kPartLeftScroll},   {36, 188, true, false, kPartNone},
      {226, 188, true, true, kPartRightScroll}, {229, 180, true, true, kPartScrollDown},
      {229, 180, false, true, kPartNone},       {229, 28, true, true, kPartScrollUp},
      {229, 28, false, true, kPartNone},        {130, 100, true, true, kPartNone},
  };
  const PanelLayout short_layout(0), tall_layout(1);
  for (const Case& c : cases) {
    EXPECT_EQ(short_layout.ButtonAt(c.x, c.y, c.vertical, c.horizontal), c.short_part) << c.x << "," << c.y;
    // In the tall layout everything but the title strip and Scroll-Up lies 160 lower.
    const bool fixed = c.short_part == kPartScrollUp;
    const int tall_y = fixed ? c.y : c.y + kTallExtra;
    EXPECT_EQ(tall_layout.ButtonAt(c.x, tall_y, c.vertical, c.horizontal), c.short_part) << c.x << "," << tall_y;
  }
  EXPECT_EQ(tall_layout.ButtonAt(110, 210, true, true), kPartNone) << "the short place is the list in the tall layout";
  EXPECT_TRUE(tall_layout.Contains(kPartTitle, 5, 5));
  EXPECT_FALSE(tall_layout.Contains(kPartTitle, 5, 25));
  EXPECT_TRUE(tall_layout.Contains(kPartVerticalBar, 230, 300));
  EXPECT_FALSE(short_layout.Contains(kPartVerticalBar, 230, 300));
}

TEST(PanelGeometry, SizesListAndNotchFollowTheLayout) {
  const PanelLayout short_layout(SizeModeOfSetting(0)), tall_layout(SizeModeOfSetting(1));
  EXPECT_EQ(short_layout.Height(), 239);
  EXPECT_EQ(tall_layout.Height(), 399);
  EXPECT_EQ(short_layout.VisibleRows(), 10);
  EXPECT_EQ(tall_layout.VisibleRows(), 20);
  EXPECT_EQ(tall_layout.ListRect().bottom, 343);
  EXPECT_EQ(tall_layout.NotchEllipse().top, 269);
  for (int value : {7, -1, 2}) EXPECT_EQ(SizeModeOfSetting(value), 0) << value;
}

TEST(PanelGeometry, BackgroundBandsStretchByTheExtraHeight) {
  const auto blits = PanelLayout(1).BackgroundBlits();
  ASSERT_EQ(blits.size(), 4u);
  EXPECT_EQ(blits[1].dest.top, 280);
  EXPECT_EQ(blits[1].dest.bottom, 399);
  EXPECT_EQ(blits[2].source.top, 118);
  EXPECT_EQ(blits[2].dest.bottom, 280);
  EXPECT_EQ(blits[3].source.bottom, 94);
  EXPECT_EQ(blits[3].dest.left, 223);
}

TEST(PanelThumbs, OffsetsAreTruncatedFloatingPoint) {
  // Vertical track of the short layout: 138 long, thumb 14.
  EXPECT_EQ(ThumbOffset(0, 0, 0, 138, 14), 0);
  EXPECT_EQ(ThumbOffset(1, 0, 3, 138, 14), 41);  // 124 / 3 = 41.33
  EXPECT_EQ(ThumbOffset(2, 0, 3, 138, 14), 82);
  EXPECT_EQ(ThumbOffset(3, 0, 3, 138, 14), 124);
  EXPECT_EQ(ThumbOffset(7, 0, 67, 167, 14), 15);  // 7 * 153 / 67 = 15.98
}

TEST(PanelThumbs, EveryPositionRoundTripsThroughItsOffset) {
  for (int max : {1, 2, 5, 15, 67, 150, 300}) {
    for (int p = 0; p <= max; ++p) {
      const int vertical = ThumbOffset(p, 0, max, 138, kVerticalThumbHeight);
      const int vertical_back = PositionAtOffset(vertical, max, 138, kVerticalThumbHeight);
      EXPECT_EQ(ThumbOffset(vertical_back, 0, max, 138, kVerticalThumbHeight), vertical) << max << " " << p;
      if (max <= 124) {
        EXPECT_EQ(vertical_back, p) << max;
      }
      const int horizontal = ThumbOffset(p, 0, max, 167, kHorizontalThumbWidth);
      const int back = PositionAtOffset(horizontal, max, 167, kHorizontalThumbWidth);
      // A range longer than the track gives several positions one offset: the last.
      EXPECT_EQ(ThumbOffset(back, 0, max, 167, kHorizontalThumbWidth), horizontal) << max << " " << p;
      if (max <= 153) {
        EXPECT_EQ(back, p) << max;
      }
    }
    // The end of the track reaches the maximum; a step short of an offset stays below it.
    EXPECT_EQ(PositionAtOffset(167 - kHorizontalThumbWidth, max, 167, kHorizontalThumbWidth), max);
    EXPECT_EQ(PositionAtOffset(ThumbOffset(1, 0, max, 138, 14) - 1, max, 138, 14), 0);
  }
  EXPECT_EQ(PositionAtOffset(-3, 5, 138, 14), 0);
}

TEST(PanelDocking, SnapsWithinTenPixelsAndDocksAtThePoint) {
  const RECT control_panel{100, 400, 820, 596};
  // Dock point: x = 820 - 50 = 770, y = 596 - 247 = 349 (short), 596 - 407 = 189 (tall).
  struct Case {
    int x, y, mode;
    DockAnswer answer;
  };
  const Case cases[] = {
      {770, 349, 0, DockAnswer::kDocked},   {770, 189, 1, DockAnswer::kDocked},   {780, 349, 0, DockAnswer::kSnap},
      {760, 339, 0, DockAnswer::kSnap},     {760, 359, 0, DockAnswer::kSnap},     {781, 349, 0, DockAnswer::kUndocked},
      {770, 360, 0, DockAnswer::kUndocked}, {770, 349, 1, DockAnswer::kUndocked}, {770, 199, 1, DockAnswer::kSnap},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DockingOf(c.x, c.y, control_panel, c.mode), c.answer) << c.x << "," << c.y;
  }
  // A control panel at the right edge of a 1024 x 768 screen: the point stays beside it,
  // off the screen (x = 1024 - 50), and the tall panel's above the screen's top (y = -131);
  // a panel moved in to the screen's edge is undocked.
  const RECT at_edge{304, 100, 1024, 276};
  const Case on_small_screen[] = {
      {974, 29, 0, DockAnswer::kDocked},  {772, 29, 0, DockAnswer::kUndocked}, {974, -131, 1, DockAnswer::kDocked},
      {974, 0, 1, DockAnswer::kUndocked}, {980, -125, 1, DockAnswer::kSnap},
  };
  for (const Case& c : on_small_screen) {
    EXPECT_EQ(DockingOf(c.x, c.y, at_edge, c.mode), c.answer) << c.x << "," << c.y;
  }
}

TEST(PanelToggle, KeepsTheBottomEdge) {
  const RECT short_rect{100, 300, 352, 539};
  const RECT tall = ToggledRect(short_rect, 1);
  EXPECT_EQ(tall.top, 140);
  EXPECT_EQ(tall.bottom, 539);
  const RECT back = ToggledRect(tall, 0);
  EXPECT_EQ(back.top, 300);
  EXPECT_EQ(back.right, 352);
}

}  // namespace
}  // namespace zun::guide
