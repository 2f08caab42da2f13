// The DVB-T graph as the graph manager builds it: every creation, addition, pin lookup,
// connection, render and interface query failing in turn, with the boxes it shows, the
// shape it leaves and the optional branches.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "graph_fixture.h"

namespace zun::tvcore::testing {
namespace {

// Records every step the manager asks about and refuses the one at `refuse` (0-based).
class StepRecorder final : public GraphStepHook {
 public:
  // The default of -1 matches no index, so a recorder built without an argument refuses nothing
  // and only collects the sequence of steps.
  explicit StepRecorder(int refuse = -1) : refuse_(refuse) {}
  // The step is stored before the comparison, so size minus one is its own index and a refused
  // step is recorded too. With refuse_ at 0, the first call makes the size 1, 0 equals 0, and that
  // step is refused.
  bool Refuse(const GraphStep& step) override {
    steps_.push_back(step);
    return static_cast<int>(steps_.size()) - 1 == refuse_;
  }
  const std::vector<GraphStep>& Steps() const { return steps_; }

 private:
  int refuse_;
  std::vector<GraphStep> steps_;
};

// The steps whose failure the DVB-T build survives: the teletext and guide branches, the
// Overlay Mixer and its pin configuration.
bool Survivable(const GraphStep& step) {
  // The key is the pair because item numbers repeat between stages: 0x14 is listed under both kAdd
  // and kConnect, and 0x12 under both kCreate and kPin. An item number alone would not say which
  // step is meant.
  static const std::set<std::pair<GraphStage, std::uint32_t>> kSurvivable = {
      {GraphStage::kCreate, 0x12},  {GraphStage::kCreate, 0x11},  {GraphStage::kCreate, 0x09},
      {GraphStage::kAdd, 0x15},     {GraphStage::kAdd, 0x14},     {GraphStage::kAdd, 0x07},
      {GraphStage::kPin, 0x28},     {GraphStage::kPin, 0x29},     {GraphStage::kPin, 0x2A},
      {GraphStage::kPin, 0x2B},     {GraphStage::kPin, 0x12},     {GraphStage::kPin, 0x13},
      {GraphStage::kConnect, 0x14}, {GraphStage::kConnect, 0x15}, {GraphStage::kConnect, 0x06},
      {GraphStage::kRender, 0x06},  {GraphStage::kQuery, 0x05},   {GraphStage::kBuildStep, 0x01},
  };
  return kSurvivable.count({step.stage, step.item}) != 0;
}

class DvbtGraphTest : public GraphTestBase {
 protected:
  // The device is added in the constructor, so it exists before a test body creates its first
  // manager.
  DvbtGraphTest() { AddTsCaptureDevice(L"Quillorex Transport Stream Capture"); }
};

// Every member of the DVB-T shape is null.
void ExpectTornDown(const CGraphManager& manager, const std::string& context) {
  EXPECT_EQ(manager.Mode(), GraphMode::kNone) << context;
  // The casts to const void* let pointers to unrelated interfaces share one initializer list.
  for (const void* member :
       {static_cast<const void*>(manager.Graph()), static_cast<const void*>(manager.CaptureBuilder()),
        static_cast<const void*>(manager.TsCapture()), static_cast<const void*>(manager.Demux()),
        static_cast<const void*>(manager.TimeShift()), static_cast<const void*>(manager.Mux()),
        static_cast<const void*>(manager.FileSink()), static_cast<const void*>(manager.AudioDecoder()),
        static_cast<const void*>(manager.VideoDecoder()), static_cast<const void*>(manager.OverlayMixer()),
        static_cast<const void*>(manager.Slicer()), static_cast<const void*>(manager.EitFilter()),
        static_cast<const void*>(manager.SlicerControl()), static_cast<const void*>(manager.VideoWindow())}) {
    EXPECT_EQ(member, nullptr) << context;
  }
}

TEST_F(DvbtGraphTest, EachStepFailingInTurnShowsItsCodeAndLeavesTheRightShape) {
  StepRecorder baseline_steps;
  int baseline_result = 0;
  std::vector<std::string> baseline_boxes;
  {
    // The inner scope destroys this manager before the refusal runs start. The recorder is
    // declared outside it, so it outlives the manager that points to it and its steps stay
    // readable.
    CGraphManager manager("");
    manager.SetStepHook(&baseline_steps);
    baseline_result = manager.BuildDVBTGraph();
    baseline_boxes = BoxCodes();
  }
  const auto& steps = baseline_steps.Steps();
  // An empty or short list would let the loop below pass while checking little or nothing, so the
  // test stops here.
  ASSERT_GT(steps.size(), 40u) << "creations, additions, pins, connections, renders and queries";

  std::ostringstream table;
  table << "refused step | result | mode | boxes in order\n";
  // The baseline manager is gone by now, so its mode column is derived from the result: 4 for a
  // nonzero result, 0 otherwise.
  table << "(none) | " << baseline_result << " | " << (baseline_result ? 4 : 0) << " |";
  for (const auto& box : baseline_boxes) table << " " << box;
  table << "\n";
  // Run n refuses only step n. Nothing is refused before it, so the build should follow the
  // baseline up to that point, and steps[n] names the step being refused.
  for (std::size_t n = 0; n < steps.size(); ++n) {
    // The box list grows across all runs, so its size is noted first and only the tail belongs to
    // this run. With 3 boxes before and 5 after, indexes 3 and 4 are read.
    const std::size_t boxes_before = boxes_.Shown().size();
    StepRecorder refuse_one(static_cast<int>(n));
    CGraphManager manager("");
    manager.SetStepHook(&refuse_one);
    const int result = manager.BuildDVBTGraph();
    std::vector<std::string> shown;
    for (std::size_t i = boxes_before; i < boxes_.Shown().size(); ++i) shown.push_back(CodeOf(boxes_.Shown()[i].text));
    const std::string code = GraphErrorCode(steps[n].stage, steps[n].item);
    table << code << " | " << result << " | " << static_cast<int>(manager.Mode()) << " |";
    // An 18-character code such as 0x0000000000000002 is printed whole, while text of more than 20
    // characters keeps at most its first 30 and gains dots.
    for (const auto& box : shown) table << " " << (box.size() > 20 ? box.substr(0, 30) + "..." : box);
    table << "\n";

    // Both fields are compared because kRender also has an item 0x06, and that one must still show
    // its code.
    const bool mixer_connection = steps[n].stage == GraphStage::kConnect && steps[n].item == 0x06;
    if (mixer_connection) {
      EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                             [](const std::string& box) { return box.rfind("Graphic \"Overlay Mode\"", 0) == 0; }),
                shown.end())
          << "the overlay warning replaces the code";
    } else {
      // The code may stand anywhere among the boxes of this run, so further boxes before or after
      // it are accepted.
      EXPECT_NE(std::find(shown.begin(), shown.end(), code), shown.end()) << code << " shown";
    }
    if (Survivable(steps[n])) {
      EXPECT_EQ(result, baseline_result) << code << " is survived";
    } else {
      EXPECT_EQ(result, 0) << code;
      // The manager is still alive here, so the members must have been cleared by the failed build
      // itself and not by the destructor.
      ExpectTornDown(manager, code);
    }
  }
  // The EXPECT checks above don't end the test, so the table is written even when some of them
  // fail.
  std::ofstream(TestOutputDir() + "/dvbt_failure_table.txt") << table.str();
  // Every box the refusals showed, as the user reads it.
  std::set<std::string> texts;
  for (const auto& box : boxes_.Shown()) texts.insert(box.text);
  std::ofstream words(TestOutputDir() + "/dvbt_failure_boxes.txt");
  for (const std::string& text : texts) words << text << "\n\n";
}

TEST_F(DvbtGraphTest, TheBuiltGraphJoinsEveryFilterAsTheCardsGraphDoes) {
  CGraphManager manager("");
  ASSERT_EQ(manager.BuildDVBTGraph(), 1) << ::testing::PrintToString(BoxTexts());
  // The graph's names of the manager's filters, as the roles they play.
  std::vector<std::string> edges = EdgeList(manager.Graph());
  // The loop below calls through each of these pointers, so the optional filters must be present
  // as well as the required ones.
  const std::pair<IBaseFilter*, const char*> roles[] = {{manager.TsCapture(), "capture"},
                                                        {manager.Demux(), "demux"},
                                                        {manager.Mux(), "mux"},
                                                        {manager.TimeShift(), "timeshift"},
                                                        {manager.FileSink(), "filesink"},
                                                        {manager.AudioDecoder(), "audiodec"},
                                                        {manager.VideoDecoder(), "videodec"},
                                                        {manager.OverlayMixer(), "overlaymixer"},
                                                        {manager.Slicer(), "slicer"},
                                                        {manager.EitFilter(), "eit"}};
  for (auto& edge : edges) {
    for (const auto& [filter, role] : roles) {
      FILTER_INFO info{};
      filter->QueryFilterInfo(&info);
      // QueryFilterInfo adds a reference to the graph it returns, which the caller must release.
      // The pointer is null for a filter that is in no graph.
      if (info.pGraph) info.pGraph->Release();
      char name[MAX_FILTER_NAME] = {};
      // Stopping one short of the array size leaves the last zero in place as the terminator. The
      // cast keeps plain ASCII names intact.
      for (int i = 0; i < MAX_FILTER_NAME - 1 && info.achName[i] != 0; ++i)
        name[i] = static_cast<char>(info.achName[i]);
      // The colon ends the name, so a filter whose name merely begins another filter's name
      // doesn't match it.
      const std::string side = std::string(name) + ":";
      if (edge.rfind(side, 0) == 0) edge = role + edge.substr(std::strlen(name));
      // The search runs after the left side is rewritten, so the position is current. In
      // "demux:Audio -> X:Audio" the arrow is at 12, the first 15 characters are kept, the role
      // follows, and the rest resumes at 16 with ":Audio".
      const auto arrow = edge.find("-> " + side);
      if (arrow != std::string::npos)
        edge = edge.substr(0, arrow + 3) + role + edge.substr(arrow + 3 + std::strlen(name));
    }
  }
  // Sorting comes after the renaming because the role names change the order, and the expected
  // list is written in sorted order.
  std::sort(edges.begin(), edges.end());
  std::ofstream listing(TestOutputDir() + "/dvbt_edges.txt");
  for (const auto& edge : edges) listing << edge << "\n";
  const std::vector<std::string> expected = {"audiodec:XForm Out -> Null Audio Sink:In",
                                             "capture:MPEG-2 TS -> demux:Input",
                                             "demux:Audio -> mux:Audio",
                                             "demux:EPG -> eit:In",
                                             "demux:Teletext -> slicer:VBI",
                                             "demux:Video -> mux:Video",
                                             "mux:Audio Output -> timeshift:AudioIn",
                                             "mux:Data Stream -> filesink:Input",
                                             "mux:Video Output -> timeshift:VideoIn",
                                             "overlaymixer:Output -> Null Video Sink:In",
                                             "timeshift:AudioOut -> audiodec:XForm In",
                                             "timeshift:VideoOut -> videodec:XForm In",
                                             "videodec:XForm Out -> overlaymixer:Input0"};
  EXPECT_EQ(edges, expected);
  // A second call on a built graph must also report success, and the check after it covers the
  // boxes of both calls.
  EXPECT_EQ(manager.BuildDVBTGraph(), 1) << "built already";
  EXPECT_TRUE(boxes_.Shown().empty());
}

using CaptureDeviceTest = GraphTestBase;

TEST_F(CaptureDeviceTest, WithoutTheCaptureDeviceOneBoxAndNoGraph) {
  // This name shares only its first word with the card's, so it must not be accepted as the
  // capture device.
  AddTsCaptureDevice(L"Quillorex Capture");
  CGraphManager manager("");
  EXPECT_EQ(manager.BuildDVBTGraph(), 0);
  const auto boxes = BoxCodes();
  // An exact count of 1 also fails if the same box is shown twice.
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "0x0000000000000002"), 1);
  ExpectTornDown(manager, "no device");
}

TEST_F(CaptureDeviceTest, ANameThatBeginsWithTheCardsNameIsTaken) {
  AddTsCaptureDevice(L"Quillorex Capture");
  AddTsCaptureDevice(L"Quillorex Transport Stream Capture (2)");
  CGraphManager manager("");
  // The result is ignored because only the absence of the missing-device code matters here,
  // whatever the rest of the build does.
  manager.BuildDVBTGraph();
  const auto boxes = BoxCodes();
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "0x0000000000000002"), 0);
}

}  // namespace
}  // namespace zun::tvcore::testing
