// Where the panel opens for the TV window's stored frame: at the frame's bottom right,
// centred when that lies below 600 or wholly beyond the screen's left or right edge.
#include <gtest/gtest.h>

#include "panel/control_panel.h"

namespace {

TEST(PanelPlacement, AtTheFramesCornerOrCentredWhenItCouldNotBeFound) {
  struct Case {
    int left, top, width, height;
    POINT expected;
  };
  const POINT centre{(1024 - 720) / 2, (768 - 196) / 2};
  for (const Case& c : {
           Case{100, 100, 600, 200, {71, 265}},     // right + width - 629, bottom - 35
           Case{100, 435, 600, 200, {71, 600}},     // exactly 600: kept
           Case{100, 436, 600, 200, centre},        // below 600
           Case{-200, 100, 109, 200, centre},       // x + 720 = 0: wholly off to the left
           Case{-200, 100, 110, 200, {-719, 265}},  // one column on the screen: kept
           Case{1400, 100, 253, 200, centre},       // x = the screen width: off to the right
           Case{1400, 100, 252, 200, {1023, 265}},  // one column on the screen: kept
       }) {
    SCOPED_TRACE(::testing::Message() << c.left << "," << c.top << " " << c.width << "x" << c.height);
    const POINT place = CControlPanel::PlaceFor(c.left, c.top, c.width, c.height, 1024, 768);
    EXPECT_EQ(place.x, c.expected.x);
    EXPECT_EQ(place.y, c.expected.y);
  }
}

}  // namespace
