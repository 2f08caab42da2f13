/*
 * Checks the volume display's rules without a window: where its areas lie for a given picture
 * size, which of them make up each kind, which texts belong to a source or channel mode, and how
 * timer ticks end or blink a display. The rectangles are compared to the pixel.
 */
#include "pages/osd_model.h"

#include <gtest/gtest.h>

namespace zun::pages {
namespace {

// RECT has no comparison of its own.
bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(OsdModel, AreasFollowTheWindowSize) {
  const OsdGeometry g = OsdGeometryFor(640, 444);
  EXPECT_TRUE(Same(g.text.rect, RECT{440, 25, 630, 55}));
  EXPECT_EQ(g.text.corner, 40);
  // 32 dots 8 pixels wide, 10 apart, centred: x0 = (640 - 320) / 2.
  EXPECT_TRUE(Same(g.dots[0].rect, RECT{160, 399, 168, 420}));
  // The last dot starts at 160 + 31 * 10 = 470.
  EXPECT_TRUE(Same(g.dots[31].rect, RECT{470, 399, 478, 420}));
  // The label is 190 wide and centred: (640 - 190) / 2 = 225.
  EXPECT_TRUE(Same(g.label.rect, RECT{225, 364, 415, 394}));
  EXPECT_EQ(g.label.corner, 38);
  // 18 pixels in from each side: 640 - 18 = 622 and 444 - 18 = 426.
  EXPECT_TRUE(Same(g.indicator.rect, RECT{18, 18, 622, 426}));
  EXPECT_EQ(g.indicator.kind, OsdShape::Kind::kEllipse);
}

TEST(OsdModel, EachKindIsShapedByItsAreas) {
  const OsdGeometry g = OsdGeometryFor(400, 300);
  struct Case {
    int kind;
    size_t shapes;
    bool text;
    bool volume;
    UINT period;
  };
  // The volume has 32 dots and the label, 33 shapes; the text area makes it 34. Kinds with a
  // volume tick every 3000 ms, the other two every 1000.
  for (const Case& c :
       {Case{kOsdKindText, 1, true, false, 1000}, Case{kOsdKindVolume, 33, false, true, 3000},
        Case{kOsdKindTextAndVolume, 34, true, true, 3000}, Case{kOsdKindIndicator, 1, false, false, 1000}}) {
    const std::vector<OsdShape> shapes = OsdRegionShapes(g, c.kind);
    EXPECT_EQ(shapes.size(), c.shapes) << c.kind;
    EXPECT_EQ(ShowsText(c.kind), c.text) << c.kind;
    EXPECT_EQ(ShowsVolume(c.kind), c.volume) << c.kind;
    EXPECT_EQ(OsdTimerPeriod(c.kind), c.period) << c.kind;
  }
}

TEST(OsdModel, TextsBySourceAndChannelMode) {
  EXPECT_EQ(OsdSourceTextId(tvcore::VideoSource::kDvbt), 0u);
  EXPECT_EQ(OsdSourceTextId(tvcore::VideoSource::kComposite), kStrExt);
  EXPECT_EQ(OsdSourceTextId(tvcore::VideoSource::kSVideo), kStrSVideo);
  for (int mode = 0; mode <= 3; ++mode) EXPECT_EQ(ChannelModeTextId(mode), static_cast<UINT>(6006 + mode));
  // Modes outside 0 to 3 have no text, which the id 0 stands for, as it does for DVB-T above.
  EXPECT_EQ(ChannelModeTextId(4), 0u);
  EXPECT_EQ(ChannelModeTextId(-1), 0u);
}

TEST(OsdModel, TheFirstTickOnlyClearsItsFlag) {
  struct Case {
    int kind;
    OsdTick second;
    OsdTick third;
  };
  for (const Case& c :
       {Case{kOsdKindText, OsdTick::kEnd, OsdTick::kEnd}, Case{kOsdKindVolume, OsdTick::kEnd, OsdTick::kEnd},
        Case{kOsdKindIndicator, OsdTick::kToggleIndicator, OsdTick::kToggleIndicator}}) {
    OsdTimerState timer;
    EXPECT_TRUE(timer.FirstTick());
    // The first tick is used up by the flag, so a display lasts two periods: about 2 s for a text
    // and 6 s for the volume. The indicator has no end and toggles from the second tick on.
    EXPECT_EQ(timer.Tick(c.kind), OsdTick::kNothing);
    EXPECT_EQ(timer.Tick(c.kind), c.second);
    EXPECT_EQ(timer.Tick(c.kind), c.third);
  }
  // Showing the same kind again restarts the wait.
  OsdTimerState timer;
  EXPECT_EQ(timer.Tick(kOsdKindVolume), OsdTick::kNothing);
  timer.Restart();
  EXPECT_EQ(timer.Tick(kOsdKindVolume), OsdTick::kNothing);
  EXPECT_EQ(timer.Tick(kOsdKindVolume), OsdTick::kEnd);
}

}  // namespace
}  // namespace zun::pages
