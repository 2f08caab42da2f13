// The analog preview graph on the simulated card: the card's capture filter and crossbar
// as the device host serves them, the preview on the suite's video renderer, the input,
// standard and picture controls, the analog still, and every step of the build failing in
// turn.
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "card_fixture.h"
#include "com/ptr.h"
#include "imaging/imaging.h"
#include "tvcore/graph_pins.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::tvcore::testing {
namespace {

using zun::com::ComPtr;

constexpr std::uint32_t kStillSizeField = 2;
constexpr int kFramePolls = 3000;
constexpr LONG kStateWaitMs = 5000;
constexpr std::size_t kSampleStep = 97;
constexpr BYTE kBlack = 16;

class StepRecorder final : public GraphStepHook {
 public:
  explicit StepRecorder(int refuse = -1) : refuse_(refuse) {}
  bool Refuse(const GraphStep& step) override {
    steps_.push_back(step);
    return static_cast<int>(steps_.size()) - 1 == refuse_;
  }
  const std::vector<GraphStep>& Steps() const { return steps_; }

 private:
  int refuse_;
  std::vector<GraphStep> steps_;
};

using AnalogCardTest = DeviceHostTest;

// Bytes of the still buffer's picture above black, in a sparse sample.
std::size_t LitSamples(const CGraphManager& manager) {
  const BYTE* pixels = manager.StillImage() + kStillPixelOffset;
  std::size_t lit = 0;
  for (std::size_t i = 0; i < kStillPixelBytes; i += kSampleStep) lit += pixels[i] > kBlack ? 1 : 0;
  return lit;
}

// Takes analog stills until the renderer has shown a picture that is not black (the
// chip's decoder shows black until it has locked to the input).
int TakeStill(CGraphManager& manager, BYTE** info) {
  for (int poll = 0; poll < kFramePolls; ++poll) {
    if (manager.SaveSnapshot("", 0, info, 0, nullptr) == 1 && LitSamples(manager) > 0) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// The filter and name of the pin connected to `filter`'s pin `name`.
std::pair<IBaseFilter*, std::wstring> PeerOf(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  ComPtr<IPin> peer;
  if (FindPinByName(filter, name, pin.Put()) != S_OK || pin->ConnectedTo(peer.Put()) != S_OK) return {};
  PIN_INFO info{};
  peer->QueryPinInfo(&info);
  ComPtr<IBaseFilter> owner = zun::com::Adopt(info.pFilter);
  return {owner.Get(), info.achName};
}

std::uint32_t Read32(const BYTE* at) {
  std::uint32_t value = 0;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

TEST_F(AnalogCardTest, ThePreviewShowsTheCardOnTheSuitesRendererAndGivesStills) {
  ASSERT_EQ(Control("signal 1 625"), "ok");
  CGraphManager manager("");
  ASSERT_EQ(manager.BuildAnalogPreview(), 1) << ::testing::PrintToString(BoxTexts());
  EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(manager.Mode(), GraphMode::kAnalogPreview);
  EXPECT_EQ(manager.NoOverlay(), 0);
  ASSERT_NE(manager.Renderer(), nullptr);
  ASSERT_NE(manager.VideoWindow(), nullptr);
  // One connection: the capture filter's "Preview" straight into the renderer's "In".
  EXPECT_EQ(EdgeList(manager.Graph()).size(), 1u) << ::testing::PrintToString(EdgeList(manager.Graph()));
  EXPECT_EQ(PeerOf(manager.Renderer(), L"In"), std::make_pair(manager.AnalogCapture(), std::wstring(L"Preview")));
  // A second build leaves the graph as it is.
  IGraphBuilder* graph = manager.Graph();
  EXPECT_EQ(manager.BuildAnalogPreview(), 1);
  EXPECT_EQ(manager.Graph(), graph);

  ASSERT_EQ(manager.SetAnalogInput(VideoSource::kComposite), 1);
  ASSERT_EQ(manager.Run(), 1);
  BYTE* info = nullptr;
  ASSERT_EQ(TakeStill(manager, &info), 1) << "no frame reached the renderer";
  // The out pointer is the still buffer's picture header; the header tells the frame's
  // real size, which the preview asked the capture pin for.
  ASSERT_EQ(info, manager.StillImage() + imaging::kBmpFileHeaderBytes);
  ImageInfoHeader header{};
  std::memcpy(&header, info, sizeof(header));
  EXPECT_EQ(header.biWidth, kAnalogPreviewWidth);
  EXPECT_EQ(header.biHeight, kAnalogPreviewHeight);
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biSizeImage, static_cast<DWORD>(kAnalogPreviewWidth * kAnalogPreviewHeight * 3));
  EXPECT_EQ(Read32(manager.StillImage() + kStillSizeField), kStillImageBytes);
  // The card's colour bars: mostly lit.
  EXPECT_GT(LitSamples(manager), kStillPixelBytes / kSampleStep / 4);

  // Saved at half size through the imaging library.
  const auto folder = zun::testing::TestOutputDir("tvgraph");
  const std::string path = (folder / "analog_still.bmp").string();
  const int half[2] = {kAnalogPreviewWidth / 2, kAnalogPreviewHeight / 2};
  ASSERT_EQ(manager.SaveSnapshot(path.c_str(), 1, nullptr, 0, half), 1);
  EXPECT_EQ(std::filesystem::file_size(path), 54u + 320u * 240u * 3u);
  if (zun::testing::HaveProgram("ffprobe")) {
    const std::string command =
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height,pix_fmt "
        "-of csv=p=0 '" +
        path + "'";
    const std::string output = zun::testing::RunCommand(command);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.substr(0, output.find('\n') + 1), "320,240,bgr24\n");
  }
  EXPECT_EQ(manager.Stop(), 1);
}

TEST_F(AnalogCardTest, TheCrossbarTheStandardAndThePictureControlsReachTheCard) {
  CGraphManager manager("");
  ASSERT_EQ(manager.BuildAnalogPreview(), 1) << ::testing::PrintToString(BoxTexts());

  // Composite is crossbar input 1, S-Video input 0; other sources route nothing.
  ASSERT_EQ(manager.SetAnalogInput(VideoSource::kComposite), 1);
  ASSERT_NE(manager.Crossbar(), nullptr);
  LONG routed = -1;
  ASSERT_EQ(manager.Crossbar()->get_IsRoutedTo(0, &routed), S_OK);
  EXPECT_EQ(routed, 1);
  ASSERT_EQ(manager.SetAnalogInput(VideoSource::kSVideo), 1);
  manager.Crossbar()->get_IsRoutedTo(0, &routed);
  EXPECT_EQ(routed, 0);
  EXPECT_EQ(manager.SetAnalogInput(VideoSource::kDvbt), 1);
  manager.Crossbar()->get_IsRoutedTo(0, &routed);
  EXPECT_EQ(routed, 0);

  // Standards by index, any other index meaning PAL B; the graph runs again after a change.
  ASSERT_EQ(manager.Run(), 1);
  struct Case {
    int index;
    int read_back;
  };
  for (const Case& c : {Case{1, 1}, Case{5, 5}, Case{0, 4}, Case{10, 4}, Case{8, 8}, Case{4, 4}}) {
    EXPECT_EQ(manager.SetVideoStandard(c.index), 1) << c.index;
    EXPECT_EQ(manager.GetVideoStandard(), c.read_back) << c.index;
  }
  ComPtr<IMediaControl> control;
  ASSERT_EQ(manager.Graph()->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
  OAFilterState state = State_Stopped;
  control->GetState(kStateWaitMs, &state);
  EXPECT_EQ(state, State_Running);
  // A standard without an index reads as its own value.
  ComPtr<IAMAnalogVideoDecoder> decoder;
  ASSERT_EQ(manager.AnalogCapture()->QueryInterface(IID_IAMAnalogVideoDecoder, decoder.PutVoid()), S_OK);
  LONG available = 0;
  decoder->get_AvailableTVFormats(&available);
  if ((available & AnalogVideo_PAL_G) != 0) {
    manager.Stop();
    ASSERT_EQ(decoder->put_TVFormat(AnalogVideo_PAL_G), S_OK);
    EXPECT_EQ(manager.GetVideoStandard(), AnalogVideo_PAL_G);
  }

  // Picture properties: each set and read back; 4 puts all four at the middle.
  for (int property = 0; property < kProcAmpProperties; ++property) {
    EXPECT_EQ(manager.SetProcAmp(property, 7000 - 500 * property), 1);
    EXPECT_EQ(manager.GetProcAmp(property), 7000 - 500 * property) << property;
  }
  EXPECT_EQ(manager.SetProcAmp(kProcAmpAllToMiddle, 123), 1);
  for (int property = 0; property < kProcAmpProperties; ++property) {
    EXPECT_EQ(manager.GetProcAmp(property), kProcAmpMiddle) << property;
  }
  EXPECT_EQ(manager.GetProcAmp(kProcAmpProperties), -1);
  EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
  manager.Stop();
}

// A stop ends the capture streams on the card before it returns: a run right after it
// (as a change of the video standard does) starts them again.
TEST_F(AnalogCardTest, ThePreviewRunsAgainRightAfterAStop) {
  CGraphManager manager("");
  ASSERT_EQ(manager.BuildAnalogPreview(), 1) << ::testing::PrintToString(BoxTexts());
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(manager.Run(), 1) << round;
    ASSERT_EQ(manager.Stop(), 1) << round;
  }
  EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
}

// Every member of the analog preview is null.
void ExpectPreviewTornDown(const CGraphManager& manager, const std::string& context) {
  EXPECT_EQ(manager.Mode(), GraphMode::kNone) << context;
  for (const void* member :
       {static_cast<const void*>(manager.Graph()), static_cast<const void*>(manager.CaptureBuilder()),
        static_cast<const void*>(manager.AnalogCapture()), static_cast<const void*>(manager.Renderer()),
        static_cast<const void*>(manager.VideoWindow())}) {
    EXPECT_EQ(member, nullptr) << context;
  }
}

TEST_F(AnalogCardTest, EachStepOfThePreviewFailingInTurnShowsItsCode) {
  StepRecorder baseline;
  {
    CGraphManager manager("");
    manager.SetStepHook(&baseline);
    ASSERT_EQ(manager.BuildAnalogPreview(), 1) << ::testing::PrintToString(BoxTexts());
  }
  const std::vector<GraphStep> steps = baseline.Steps();
  // What a refusal of each step shows, and whether the preview is still built (on the
  // builder's own renderer when the suite's renderer is dropped).
  struct Expected {
    GraphStage stage;
    std::uint32_t item;
    std::vector<std::string> boxes;
    bool built;
  };
  const std::string kOverlay = "Graphic \"Overlay Mode\" is not present yet.";
  const std::vector<Expected> expected = {
      {GraphStage::kCreate, 0x00, {"0x0000000000000000", "0x0000001400000003"}, false},
      {GraphStage::kCreate, 0x0B, {"0x000000000000000B", "0x0000001400000003"}, false},
      {GraphStage::kCreate, 0x01, {"0x0000000000000001", "0x0000001400000003"}, false},
      {GraphStage::kCreate, 0x0A, {"0x000000000000000A"}, true},
      {GraphStage::kBuildStep, 0x00, {"0x0000001400000000", "0x0000001400000003"}, false},
      {GraphStage::kAdd, 0x0B, {"0x000000010000000B"}, false},
      {GraphStage::kAdd, 0x0C, {"0x000000010000000C"}, true},
      {GraphStage::kPin, 0x19, {"0x0000000200000019"}, false},
      {GraphStage::kPin, 0x1A, {"0x000000020000001A"}, true},
      {GraphStage::kQuery, 0x00, {"0x0000000500000000"}, true},
      {GraphStage::kConnect, 0x00, {kOverlay}, true},
      {GraphStage::kPin, 0x14, {"0x0000000200000014"}, false},
  };
  ASSERT_EQ(steps.size(), expected.size());
  std::ostringstream table;
  table << "refused step | result | mode | renderer | boxes in order\n";
  for (std::size_t refuse = 0; refuse < steps.size(); ++refuse) {
    const Expected& want = expected[refuse];
    ASSERT_EQ(steps[refuse].stage, want.stage) << refuse;
    ASSERT_EQ(steps[refuse].item, want.item) << refuse;
    const std::size_t boxes_before = boxes_.Shown().size();
    StepRecorder hook(static_cast<int>(refuse));
    CGraphManager manager("");
    manager.SetStepHook(&hook);
    const int result = manager.BuildAnalogPreview();
    std::vector<std::string> boxes;
    const std::vector<zun::win::MessageBoxRequest> shown = boxes_.Shown();
    for (std::size_t i = boxes_before; i < shown.size(); ++i) {
      const std::string text = CodeOf(shown[i].text);
      boxes.push_back(text.rfind(kOverlay, 0) == 0 ? kOverlay : text);
    }
    const std::string context = GraphErrorCode(want.stage, want.item);
    EXPECT_EQ(result, want.built ? 1 : 0) << context;
    EXPECT_EQ(boxes, want.boxes) << context;
    if (want.built) {
      EXPECT_EQ(manager.Mode(), GraphMode::kAnalogPreview) << context;
      EXPECT_NE(manager.VideoWindow(), nullptr) << context;
      // The query of the renderer's interface is the only failure that keeps the renderer.
      const bool keeps_renderer = want.stage == GraphStage::kQuery;
      EXPECT_EQ(manager.Renderer() != nullptr, keeps_renderer) << context;
      EXPECT_EQ(manager.NoOverlay(), keeps_renderer ? 0 : 1) << context;
    } else {
      ExpectPreviewTornDown(manager, context);
    }
    table << context << " | " << result << " | " << static_cast<int>(manager.Mode()) << " | "
          << (manager.Renderer() != nullptr ? "suite's" : "builder's") << " |";
    for (const std::string& box : boxes) table << " " << box;
    table << "\n";
  }
  std::ofstream(zun::testing::TestOutputDir("tvgraph") / "analog_preview_failures.txt") << table.str();
}

}  // namespace
}  // namespace zun::tvcore::testing
