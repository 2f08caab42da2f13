// Hit tests of the panel's parts: points inside and just outside each shape, the ring's
// sector edges, the wings of the outline, and disabled parts never found.
#include <gtest/gtest.h>

#include "panel/panel_layout.h"
#include "panel/panel_rules.h"

namespace zun::panel {
namespace {

using namespace layout;

struct HitCase {
  int x;
  int y;
  int mode;
  EnableContext context;
  int part;
};

TEST(PanelHitTest, PointsFindTheirPartInHitOrder) {
  const EnableContext dvbt{};
  const EnableContext analog{false, false, false, false};
  const EnableContext sequence{true, false, true, false};
  const EnableContext buffer{true, false, false, true};
  const HitCase cases[] = {
      {499, 20, kModeLive, dvbt, kNoPart},  // stop is disabled live
      {499, 20, kModeTimeShift, dvbt, kPartStop},
      {499, 82, kModeLive, dvbt, kPartPlay},  // the hub lies in the play button
      {440, 60, kModeLive, dvbt, kPartTimeShift},
      {440, 60, kModeRecord, dvbt, kNoPart},
      {499, 150, kModeLive, dvbt, kPartRecord},
      {499, 150, kModeTimeShift, dvbt, kNoPart},
      {560, 90, kModePlayback, dvbt, kPartForward},
      {560, 90, kModePlayback, sequence, kNoPart},
      {560, 90, kModeTimeShift, dvbt, kNoPart},
      {560, 90, kModeTimeShift, buffer, kPartForward},
      {440, 110, kModePlayback, dvbt, kPartBackward},
      {440, 110, kModeLive, dvbt, kNoPart},
      {73, 101, kModeLive, dvbt, kPartSnapshot},
      {73, 101, kModeRecord, dvbt, kNoPart},
      {48, 125, kModeLive, dvbt, kPartSetup},
      {30, 100, kModeLive, dvbt, kPartEpg},
      {30, 100, kModeLive, analog, kNoPart},
      {80, 140, kModeLive, dvbt, kPartTeletext},
      {600, 68, kModeLive, dvbt, kPartProgramPanel},
      {600, 68, kModeLive, analog, kNoPart},
      {588, 49, kModeRecord, dvbt, kPartMinimize},
      {608, 49, kModeRecord, dvbt, kPartHelp},
      {627, 49, kModeRecord, dvbt, kPartPower},
      {368, 144, kModeRecord, dvbt, kPartMute},
      {100, 60, kModeRecord, dvbt, kPartWebSite},
      {380, 110, kModeRecord, dvbt, kPartVolume},
      {220, 125, kModeRecord, dvbt, kPartLeftChannel},
      {236, 125, kModeRecord, dvbt, kPartRightChannel},
      {284, 50, kModeRecord, dvbt, kPartBar},
      {630, 95, kModeLive, dvbt, kPartSource},
      {630, 95, kModeLive, sequence, kNoPart},
      {630, 120, kModeLive, dvbt, kPartOpenFile},
      {600, 150, kModeRecord, dvbt, kPartScheduler},
      {150, 110, kModeLive, dvbt, kNoPart},  // the time display
  };
  for (const HitCase& c : cases) {
    EXPECT_EQ(PartAt(c.x, c.y, c.mode, c.context), c.part) << c.x << "," << c.y << " mode " << c.mode;
  }
}

TEST(PanelHitTest, RingSectorsMeetOnTheirEdges) {
  // Along the line from the hub (499,81) to (599,47), the stop sector lies above and the
  // forward sector below; no two sectors share a pixel.
  for (int x = 535; x < 578; ++x) {
    for (int y = 10; y < 150; ++y) {
      const int owners = InPartShape(kPartTimeShift, x, y) + InPartShape(kPartStop, x, y) +
                         InPartShape(kPartRecord, x, y) + InPartShape(kPartForward, x, y) +
                         InPartShape(kPartBackward, x, y);
      EXPECT_LE(owners, 1) << x << "," << y;
    }
  }
  EXPECT_TRUE(InPartShape(kPartStop, 560, 58));     // above the edge
  EXPECT_TRUE(InPartShape(kPartForward, 560, 63));  // below it
}

TEST(PanelHitTest, OutlineHoldsTheWingsAndLeavesTheCorners) {
  EXPECT_TRUE(InOutline(10, 100));
  EXPECT_TRUE(InOutline(690, 95));
  EXPECT_TRUE(InOutline(500, 5));  // the top of the ring
  EXPECT_FALSE(InOutline(0, 0));
  EXPECT_FALSE(InOutline(719, 195));
  EXPECT_FALSE(InOutline(300, 10));
  EXPECT_FALSE(InOutline(300, 180));
  // Every part lies within the outline (the docked height cuts nothing off).
  for (const PartInfo& part : kParts) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (!InPartShape(part.id, x, y)) continue;
        ASSERT_LT(y, kDockedHeight) << part.id;
      }
    }
  }
}

}  // namespace
}  // namespace zun::panel
