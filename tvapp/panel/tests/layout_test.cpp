// Hit tests of the panel's parts: points inside and just outside each shape, the ring's
// sector edges, the wings of the outline, and disabled parts never found.
#include <gtest/gtest.h>

#include "panel/panel_rules.h"
#include "tvcore/layout/panel_layout.h"

namespace zun::panel {
namespace {

using namespace layout;

struct HitCase {
  int x;
  int y;
  PlayMode mode;
  EnableContext context;
  int part;
};

TEST(PanelHitTest, PointsFindTheirPartInHitOrder) {
  const EnableContext dvbt{};
  const EnableContext analog{false, false, false, false};
  const EnableContext sequence{true, false, true, false};
  const EnableContext buffer{true, false, false, true};
  const HitCase cases[] = {
      {499, 20, PlayMode::kLive, dvbt, kNoPart},  // stop is disabled live
      {499, 20, PlayMode::kTimeShift, dvbt, kPartStop},
      {499, 82, PlayMode::kLive, dvbt, kPartPlay},  // the hub lies in the play button
      {440, 60, PlayMode::kLive, dvbt, kPartTimeShift},
      {440, 60, PlayMode::kRecord, dvbt, kNoPart},
      {499, 150, PlayMode::kLive, dvbt, kPartRecord},
      {499, 150, PlayMode::kTimeShift, dvbt, kNoPart},
      {560, 90, PlayMode::kPlayback, dvbt, kPartForward},
      {560, 90, PlayMode::kPlayback, sequence, kNoPart},
      {560, 90, PlayMode::kTimeShift, dvbt, kNoPart},
      {560, 90, PlayMode::kTimeShift, buffer, kPartForward},
      {440, 110, PlayMode::kPlayback, dvbt, kPartBackward},
      {440, 110, PlayMode::kLive, dvbt, kNoPart},
      {73, 101, PlayMode::kLive, dvbt, kPartSnapshot},
      {73, 101, PlayMode::kRecord, dvbt, kNoPart},
      {48, 125, PlayMode::kLive, dvbt, kPartSetup},
      {30, 100, PlayMode::kLive, dvbt, kPartEpg},
      {30, 100, PlayMode::kLive, analog, kNoPart},
      {80, 140, PlayMode::kLive, dvbt, kPartTeletext},
      {600, 68, PlayMode::kLive, dvbt, kPartProgramPanel},
      {600, 68, PlayMode::kLive, analog, kNoPart},
      {588, 49, PlayMode::kRecord, dvbt, kPartMinimize},
      {608, 49, PlayMode::kRecord, dvbt, kPartHelp},
      {627, 49, PlayMode::kRecord, dvbt, kPartPower},
      {368, 144, PlayMode::kRecord, dvbt, kPartMute},
      {100, 60, PlayMode::kRecord, dvbt, kPartWebSite},
      {380, 110, PlayMode::kRecord, dvbt, kPartVolume},
      {220, 125, PlayMode::kRecord, dvbt, kPartLeftChannel},
      {236, 125, PlayMode::kRecord, dvbt, kPartRightChannel},
      {284, 50, PlayMode::kRecord, dvbt, kPartBar},
      {630, 95, PlayMode::kLive, dvbt, kPartSource},
      {630, 95, PlayMode::kLive, sequence, kNoPart},
      {630, 120, PlayMode::kLive, dvbt, kPartOpenFile},
      {600, 150, PlayMode::kRecord, dvbt, kPartScheduler},
      {150, 110, PlayMode::kLive, dvbt, kNoPart},  // the time display
  };
  for (const HitCase& c : cases) {
    EXPECT_EQ(PartAt(c.x, c.y, c.mode, c.context), c.part) << c.x << "," << c.y << " mode " << static_cast<int>(c.mode);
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
