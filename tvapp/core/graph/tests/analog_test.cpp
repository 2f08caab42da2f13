// The analog calls without the card: the boxes a preview build shows when the capture
// device is missing, the controls' answers without a capture filter or crossbar, and the
// index of each video standard.
#include "graph_fixture.h"

namespace zun::tvcore::testing {
namespace {

using AnalogWithoutCardTest = GraphTestBase;

TEST_F(AnalogWithoutCardTest, APreviewWithoutTheCaptureDeviceShowsTwoBoxesAndLeavesNothing) {
  CGraphManager manager("");
  EXPECT_EQ(manager.BuildAnalogPreview(), 0);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"0x000000000000000B", "0x0000001400000003"}));
  EXPECT_EQ(manager.Mode(), GraphMode::kNone);
  EXPECT_EQ(manager.Graph(), nullptr);
  EXPECT_EQ(manager.CaptureBuilder(), nullptr);
  EXPECT_EQ(manager.AnalogCapture(), nullptr);
  EXPECT_EQ(manager.Renderer(), nullptr);

  // Without the capture filter, crossbar or renderer the controls answer at once.
  EXPECT_EQ(manager.SetAnalogInput(kVideoSourceComposite), 0);
  EXPECT_EQ(manager.GetVideoStandard(), 0);
  EXPECT_EQ(manager.SetVideoStandard(4), 0);
  EXPECT_EQ(manager.GetProcAmp(0), -1);
  EXPECT_EQ(manager.SetProcAmp(kProcAmpAllToMiddle, 0), 0);
  BYTE* picture = nullptr;
  EXPECT_EQ(manager.SaveSnapshot("", 0, &picture, 0, nullptr), 0);
  EXPECT_EQ(picture, nullptr);
  EXPECT_EQ(BoxTexts().size(), 2u) << "the controls show nothing";
}

TEST(AnalogStandards, IndexesAndStandardsMapBothWays) {
  struct Case {
    int index;
    LONG standard;
  };
  for (const Case& c : {Case{1, AnalogVideo_NTSC_M}, Case{2, AnalogVideo_NTSC_M_J}, Case{3, AnalogVideo_PAL_M},
                        Case{4, AnalogVideo_PAL_B}, Case{5, AnalogVideo_PAL_I}, Case{6, AnalogVideo_PAL_D},
                        Case{7, AnalogVideo_PAL_N}, Case{8, AnalogVideo_SECAM_D}, Case{9, AnalogVideo_SECAM_B}}) {
    EXPECT_EQ(AnalogStandardOfIndex(c.index), c.standard) << c.index;
    EXPECT_EQ(IndexOfAnalogStandard(c.standard), c.index) << c.index;
  }
  EXPECT_EQ(AnalogStandardOfIndex(0), AnalogVideo_PAL_B);
  EXPECT_EQ(AnalogStandardOfIndex(10), AnalogVideo_PAL_B);
  EXPECT_EQ(IndexOfAnalogStandard(AnalogVideo_PAL_G), 64);
}

}  // namespace
}  // namespace zun::tvcore::testing
