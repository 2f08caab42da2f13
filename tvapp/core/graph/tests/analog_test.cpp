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
  EXPECT_EQ(BoxCodes(), (std::vector<std::string>{"0x000000000000000B", "0x0000001400000003"}));
  EXPECT_EQ(manager.Mode(), GraphMode::kNone);
  EXPECT_EQ(manager.Graph(), nullptr);
  EXPECT_EQ(manager.CaptureBuilder(), nullptr);
  EXPECT_EQ(manager.AnalogCapture(), nullptr);
  EXPECT_EQ(manager.Renderer(), nullptr);

  // Without the capture filter, crossbar or renderer the controls answer at once.
  EXPECT_EQ(manager.SetAnalogInput(VideoSource::kComposite), 0);
  EXPECT_EQ(manager.GetVideoStandard(), 0);
  EXPECT_EQ(manager.SetVideoStandard(4), 0);
  EXPECT_EQ(manager.GetProcAmp(0), -1);
  EXPECT_EQ(manager.SetProcAmp(kProcAmpAllToMiddle, 0), 0);
  BYTE* picture = nullptr;
  EXPECT_EQ(manager.SaveSnapshot("", 0, &picture, 0, nullptr), 0);
  EXPECT_EQ(picture, nullptr);
  EXPECT_EQ(BoxTexts().size(), 2u) << "the controls show nothing";
}

// Without the analog time-shift component every control call answers E_FAIL; the start
// marks the component as playing from its ring until a stop, and a Stop of the graph
// stops it first.
TEST_F(AnalogWithoutCardTest, TheTimeShiftComponentsCallsFailWithoutItAndStopEndsItsPlaying) {
  AddTsCaptureDevice(L"Quillorex Transport Stream Capture");
  CGraphManager manager("");
  LONGLONG position = -1;
  EXPECT_EQ(manager.EncoderCall13(&position), E_FAIL);
  EXPECT_EQ(manager.EncoderCall16(&position), E_FAIL);
  EXPECT_EQ(manager.EncoderCall17(&position), E_FAIL);
  EXPECT_EQ(manager.EncoderSet(5'400'000, 0), E_FAIL);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(manager.AnalogRecording(), 0);
  EXPECT_EQ(manager.EncoderStart(), E_FAIL);
  EXPECT_EQ(manager.AnalogRecording(), 1);
  EXPECT_EQ(manager.TimeShiftControlStop(), E_FAIL);
  EXPECT_EQ(manager.AnalogRecording(), 0);

  ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(manager.TimeShiftControlStart(), E_FAIL);
  EXPECT_EQ(manager.Stop(), 1);
  EXPECT_EQ(manager.AnalogRecording(), 0) << "Stop ends playing from the ring first";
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
  // NTSC 4.43 is 4, PAL B's index: it must not read back as PAL B.
  EXPECT_EQ(IndexOfAnalogStandard(AnalogVideo_NTSC_433), 0);
  EXPECT_EQ(IndexOfAnalogStandard(AnalogVideo_None), 0);
}

}  // namespace
}  // namespace zun::tvcore::testing
