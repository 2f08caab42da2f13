// Where the panel opens for the TV window's stored frame: at the frame's bottom right,
// centred when that lies below 600 or wholly beyond the screen's left or right edge, and
// moved as little as needed to show whole on the screen.
#include <gtest/gtest.h>

#include "panel/control_panel.h"

namespace {

TEST(PanelPlacement, AtTheFramesCornerOrCentredWhenItCouldNotBeFoundAndWholeOnTheScreen) {
  struct Case {
    int left, top, width, height;
    POINT expected;
  };
  const POINT centre{(1024 - 720) / 2, (768 - 196) / 2};
  for (const Case& c : {
           Case{100, 100, 600, 200, {71, 265}},    // right + width - 629, bottom - 35
           Case{100, 435, 600, 200, {71, 572}},    // exactly 600: kept, moved up to show whole
           Case{100, 436, 600, 200, centre},       // below 600
           Case{-200, 100, 109, 200, centre},      // x + 720 = 0: wholly off to the left
           Case{-200, 100, 110, 200, {0, 265}},    // one column on the screen: moved on whole
           Case{1400, 100, 253, 200, centre},      // x = the screen width: off to the right
           Case{1400, 100, 252, 200, {304, 265}},  // one column on the screen: moved on whole
           Case{50, 50, 524, 330, {0, 345}},       // a fresh install's 16:9 frame: x = -55, moved on
       }) {
    SCOPED_TRACE(::testing::Message() << c.left << "," << c.top << " " << c.width << "x" << c.height);
    const POINT place = CControlPanel::PlaceFor(c.left, c.top, c.width, c.height, 1024, 768);
    EXPECT_EQ(place.x, c.expected.x);
    EXPECT_EQ(place.y, c.expected.y);
  }
}

}  // namespace
