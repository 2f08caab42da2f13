// The enabling table, the display texts and bars, the signal icon, the volume knob, the
// disk thresholds and the checked formatter.
#include <gtest/gtest.h>

#include "panel/panel_rules.h"
#include "tvcore/layout/panel_layout.h"

namespace zun::panel {
namespace {

using namespace layout;

TEST(PanelEnableTest, TableByModeWithOverrides) {
  // Rows: part, live, time-shift, record, playback (plain context: DVB-T, picture).
  const int table[13][5] = {
      {kPartPlay, 1, 1, 0, 0},     {kPartTimeShift, 1, 0, 0, 1},    {kPartStop, 0, 1, 1, 1},
      {kPartRecord, 1, 0, 0, 0},   {kPartForward, 0, 0, 0, 1},      {kPartBackward, 0, 0, 0, 1},
      {kPartSource, 1, 0, 0, 0},   {kPartOpenFile, 1, 0, 0, 0},     {kPartSetup, 1, 0, 0, 0},
      {kPartSnapshot, 1, 0, 0, 1}, {kPartProgramPanel, 1, 0, 0, 0}, {kPartTeletext, 1, 0, 0, 0},
      {kPartEpg, 1, 0, 0, 0},
  };
  const PlayMode modes[] = {PlayMode::kLive, PlayMode::kTimeShift, PlayMode::kRecord, PlayMode::kPlayback};
  for (const auto& row : table) {
    for (int column = 0; column < 4; ++column) {
      EXPECT_EQ(PartEnabled(row[0], modes[column], {}), row[column + 1] != 0)
          << "part " << row[0] << " column " << column;
    }
  }
  EXPECT_TRUE(PartEnabled(kPartForward, PlayMode::kTimeShift, {true, false, false, true}));
  EXPECT_FALSE(PartEnabled(kPartForward, PlayMode::kPlayback, {true, false, true, false}));
  EXPECT_FALSE(PartEnabled(kPartBackward, PlayMode::kPlayback, {true, false, true, false}));
  EXPECT_FALSE(PartEnabled(kPartSource, PlayMode::kLive, {true, false, true, false}));
  EXPECT_FALSE(PartEnabled(kPartOpenFile, PlayMode::kLive, {true, false, true, false}));
  EXPECT_FALSE(PartEnabled(kPartSnapshot, PlayMode::kLive, {true, true, false, false}));
  EXPECT_FALSE(PartEnabled(kPartSnapshot, PlayMode::kPlayback, {true, true, false, false}));
  for (int part : {kPartProgramPanel, kPartTeletext, kPartEpg}) {
    EXPECT_FALSE(PartEnabled(part, PlayMode::kLive, {false, false, false, false})) << part;
  }
}

TEST(PanelTextTest, ElapsedTextsAndRecordBars) {
  struct Case {
    std::int64_t seconds;
    const char* text;
    int upper;
    int lower;
  };
  const Case cases[] = {{0, "00:00:00", 0, 0},      {59, "00:00:59", 0, 0},   {61, "00:01:01", 2, 0},
                        {3600, "01:00:00", 0, 8},   {3660, "01:01:00", 2, 8}, {5400, "01:30:00", 112, 8},
                        {90061, "25:01:01", 2, 232}};
  for (const Case& c : cases) {
    EXPECT_EQ(ElapsedText(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(RecordBarWidths(c.seconds).upper, c.upper) << c.seconds;
    EXPECT_EQ(RecordBarWidths(c.seconds).lower, c.lower) << c.seconds;
  }
}

TEST(PanelTextTest, SeekBarAndDragPositions) {
  EXPECT_EQ(SeekBarWidth(0, 20), 2);
  EXPECT_EQ(SeekBarWidth(10, 20), 114);
  EXPECT_EQ(SeekBarWidth(20, 20), 224);
  EXPECT_EQ(SeekBarWidth(5, 0), 0);
  EXPECT_EQ(SeekSeconds(20, SeekUnitsAt(173)), 0);
  EXPECT_EQ(SeekSeconds(20, SeekUnitsAt(396)), 20);
  EXPECT_EQ(SeekSeconds(20, SeekUnitsAt(284)), 10);
  EXPECT_EQ(SeekSeconds(10, SeekUnitsAt(284)), 5);
}

TEST(PanelTextTest, SignalPercentAndIconWidth) {
  const int cases[][3] = {{66, 19, 15},  {67, 20, 24},   {133, 39, 24},    {200, 60, 40},
                          {333, 99, 48}, {334, 100, 56}, {65535, 100, 56}, {0x10000 + 200, 60, 40}};
  for (const auto& c : cases) {
    EXPECT_EQ(SignalPercent(static_cast<std::uint32_t>(c[0])), c[1]) << c[0];
    EXPECT_EQ(SignalIconWidth(SignalPercent(static_cast<std::uint32_t>(c[0]))), c[2]) << c[0];
  }
}

TEST(PanelTextTest, VolumeKnobBothWays) {
  EXPECT_EQ(KnobOfVolume(32), 86);
  EXPECT_EQ(KnobOfVolume(0), 155);
  EXPECT_EQ(KnobOfVolume(1), 152);
  EXPECT_EQ(KnobOfVolume(10), 134);
  EXPECT_EQ(VolumeOfKnob(86), 32);
  EXPECT_EQ(VolumeOfKnob(155), 0);
  EXPECT_EQ(VolumeOfKnob(154), 1);
  EXPECT_EQ(VolumeOfKnob(40), 32);
}

TEST(PanelTextTest, SpaceBeyondTheReserve) {
  constexpr std::uint64_t kMb = 1048576;
  EXPECT_EQ(FreeBeyondReserve(false, 1000 * kMb), 0u);
  EXPECT_EQ(FreeBeyondReserve(true, 39 * kMb), 0u);
  // Exactly 140 MB free: time-shift refused; one byte more starts it.
  EXPECT_FALSE(FreeBeyondReserve(true, 140 * kMb) > kTimeShiftMinimum);
  EXPECT_TRUE(FreeBeyondReserve(true, 140 * kMb + 1) > kTimeShiftMinimum);
  EXPECT_FALSE(FreeBeyondReserve(true, 60 * kMb) > kStillMinimum);
  EXPECT_TRUE(FreeBeyondReserve(true, 60 * kMb + 1) > kStillMinimum);
  EXPECT_EQ(MaxCaptureSeconds(1000, 0, 0), 0u);
  EXPECT_EQ(MaxCaptureSeconds(4224ULL * 128 * 100, 224, 4000), 100u);
}

TEST(PanelTextTest, CheckedFormatterFillsKnownConversionsOnly) {
  EXPECT_EQ(FormatChecked("Signal Strength is %d (%d%%%)", {200LL, 60LL}), "Signal Strength is 200 (60%)");
  EXPECT_EQ(FormatChecked("Signal Strength is %d (%d%%%)    %s MHz", {200LL, 60LL, std::string("522.000")}),
            "Signal Strength is 200 (60%)    522.000 MHz");
  EXPECT_EQ(FormatChecked("Capture Image: %.2d/%.2d", {1LL, 5LL}), "Capture Image: 01/05");
  EXPECT_EQ(FormatChecked("Free %s \\ %dM", {std::string("D:"), 123LL}), "Free D: \\ 123M");
  // Missing or mismatched arguments are never read.
  EXPECT_EQ(FormatChecked("%s and %d", {}), "s and d");
  EXPECT_EQ(FormatChecked("%d", {std::string("x")}), "d");
  EXPECT_EQ(FormatChecked("%n%p%", {1LL}), "np");
}

TEST(PanelDockTest, SnapsWithinTenPixelsAndDocksAtTheSpot) {
  struct Case {
    int tv_right, tv_bottom;
    int panel_left, panel_top;
    bool docked, snap;
    int x, y;
  };
  const Case cases[] = {
      // TV window right 1000, bottom 600: the dock point is (374, 568).
      {1000, 600, 374, 568, true, false, 374, 568},
      {1000, 600, 380, 560, false, true, 374, 568},
      {1000, 600, 364, 578, false, true, 374, 568},
      {1000, 600, 363, 568, false, false, 363, 568},
      {1000, 600, 374, 579, false, false, 374, 579},
      // Right 577 puts the point at x = -49, off the screen: the panel docks there (the TV
      // window moves so that it fits); moved in to the screen's edge it is not docked.
      {577, 383, -49, 351, true, false, -49, 351},
      {577, 383, -41, 351, false, true, -49, 351},
      {577, 383, 0, 351, false, false, 0, 351},
  };
  for (const Case& c : cases) {
    const DockResult result = DockPanel(c.tv_right, c.tv_bottom, c.panel_left, c.panel_top);
    SCOPED_TRACE(::testing::Message() << c.tv_right << "," << c.tv_bottom << " " << c.panel_left << "," << c.panel_top);
    EXPECT_EQ(result.docked, c.docked);
    EXPECT_EQ(result.snap, c.snap);
    EXPECT_EQ(result.x, c.x);
    EXPECT_EQ(result.y, c.y);
  }
  const ProgramPanelPlace tall = SnapProgramPanel(1094, 744, true);
  EXPECT_EQ(tall.x, 1044);
  EXPECT_EQ(tall.y, 337);
  EXPECT_EQ(tall.height, 399);
  EXPECT_EQ(SnapProgramPanel(1094, 744, false).y, 497);
  EXPECT_TRUE(NearProgramPanelDock(1094, 744, 1054, 487, false));
  EXPECT_FALSE(NearProgramPanelDock(1094, 744, 1055, 487, false));
  // Beyond a 1024 x 768 screen's right edge the point stays beside the panel: one moved in
  // to the edge (1024 - 252) would cover the panel's help, minimise and power buttons.
  EXPECT_EQ(SnapProgramPanel(1094, 744, false).x, 1044);
  EXPECT_FALSE(NearProgramPanelDock(1094, 744, 772, 497, false));
}

// What the docked panels cover beside a TV window (right 908, bottom 565): the panel's
// 720 x 176 from its dock point, and the program panel beside it up to the window's right
// + 296, rising 103 above the window's bottom, 263 when tall.
TEST(PanelDockTest, TheDockedPanelsCoverThePanelAndTheProgramPanelBesideIt) {
  struct Case {
    bool program_panel, tall;
    int left, top, right, bottom;
  };
  for (const Case& c : {Case{false, false, 282, 533, 1002, 709}, Case{true, false, 282, 462, 1204, 709},
                        Case{true, true, 282, 302, 1204, 709}}) {
    const DockedRect rect = DockedPanelsRect(908, 565, c.program_panel, c.tall);
    SCOPED_TRACE(::testing::Message() << c.program_panel << c.tall);
    EXPECT_EQ(rect.left, c.left);
    EXPECT_EQ(rect.top, c.top);
    EXPECT_EQ(rect.right, c.right);
    EXPECT_EQ(rect.bottom, c.bottom);
  }
}

TEST(PanelTextTest, NamesAndLabels) {
  EXPECT_EQ(WithoutExtension("0509070.mpg"), "0509070");
  EXPECT_EQ(WithoutExtension("recording"), "recording");
  EXPECT_EQ(WithoutExtension("a.b.mpeg"), "a.bg");
  EXPECT_EQ(FileNameOf("D:\\films\\a.mpg"), "a.mpg");
  EXPECT_EQ(ShortSourceLabel("Twenty characters!!!"), "Twenty charact...");
  EXPECT_EQ(ShortSourceLabel("Seventeen chars!!"), "Seventeen chars!!");
}

}  // namespace
}  // namespace zun::panel
