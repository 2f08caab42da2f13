// The analog recording and time-shift graphs on the simulated card, built from test
// stand-ins of the outside components: the topology of each recording type and of the
// time-shift graph, the settings each component is given and in what order, the
// time-shift component's configuration and control calls, and every step of both builds
// failing in turn.
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "card_fixture.h"
#include "com/ptr.h"
#include "media/events.h"
#include "media/guids.h"
#include "media/media_type.h"
#include "outside_fakes.h"
#include "tvcore/graph_pins.h"
#include "tvcore/settings.h"
#include "win/codepage.h"
#include "win/profile.h"
#include "zun/testing/test_paths.h"

namespace zun::tvcore::testing {
namespace {

using zun::com::ComPtr;
using Lines = std::vector<std::string>;
using zun::media::BitmapHeader;

// Refuses the step at one position of the build (or none), and lists every step asked.
class StepRecorder final : public GraphStepHook {
 public:
  // The default of -1 matches no position, because positions count from 0, so a recorder made
  // without an argument refuses nothing and only lists the steps.
  explicit StepRecorder(int refuse = -1) : refuse_(refuse) {}
  bool Refuse(const GraphStep& step) override {
    // The step goes into the list before the test, so its own position is the size less one: with
    // refuse 2 the third step asked is refused, when the size has just become 3. Since the list
    // keeps growing, a recorder refuses at most one step in its life, even if the same stage and
    // item come up again.
    steps_.push_back(step);
    return static_cast<int>(steps_.size()) - 1 == refuse_;
  }
  const std::vector<GraphStep>& Steps() const { return steps_; }

 private:
  int refuse_;
  std::vector<GraphStep> steps_;
};

// Refuses the first time each of the given steps is asked.
class RefuseSteps final : public GraphStepHook {
 public:
  explicit RefuseSteps(std::vector<GraphStep> steps) : steps_(std::move(steps)) {}
  // Each match uses up one entry of the list. A step listed twice is therefore refused on its
  // first two asks and let through on the third, which is how a test makes both a first try and
  // its repeat fail.
  bool Refuse(const GraphStep& step) override {
    for (auto it = steps_.begin(); it != steps_.end(); ++it) {
      if (it->stage == step.stage && it->item == step.item) {
        // The erase invalidates the iterator, so the function must return here and not go on with
        // the loop.
        steps_.erase(it);
        return true;
      }
    }
    return false;
  }

 private:
  // The refusals still to be made; a step that was never asked simply stays in here, without any
  // error.
  std::vector<GraphStep> steps_;
};

std::string Narrow(const wchar_t* text) {
  char narrow[256] = {};
  // The size passed leaves out the last byte of the zeroed buffer, so the text stays terminated
  // whatever the call writes. The length of -1 makes the call read up to the terminator of the
  // wide text.
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof(narrow) - 1, nullptr, nullptr);
  return narrow;
}

// Each connection of the manager's graph as "filter:pin -> filter:pin", the filters named
// by their part in the analog graphs (others by their own name), sorted.
Lines Edges(const CGraphManager& manager) {
  // The pairs are read from the manager when the function is called, so it must run on a graph
  // that is already built. Members the graph does not hold are null here and match nothing,
  // because the filters looked up come from live pins.
  const std::pair<IBaseFilter*, const char*> roles[] = {
      {manager.AnalogCapture(), "capture"},
      {manager.AudioCapture(), "sound card"},
      {manager.SmartTee(), "tee"},
      {manager.PreviewTransform(), "preview"},
      {manager.OverlayMixer(), "mixer"},
      {manager.VideoEncoder(), "video encoder"},
      {manager.AudioEncoder(), "audio encoder"},
      {manager.Mp3Encoder(), "mp3 encoder"},
      {manager.Mux(), "mux"},
      {manager.FileSink(), "writer"},
      {manager.Demux(), "demux"},
      {manager.TimeShift(), "time shift"},
      {manager.VideoDecoder(), "video decoder"},
      {manager.AudioDecoder(), "audio decoder"},
  };
  auto name = [&roles](IBaseFilter* filter) {
    for (const auto& [member, role] : roles) {
      // Filters are told apart by comparing interface pointers, so this relies on the graph and
      // the pins handing out the same IBaseFilter pointer that the manager holds.
      if (member == filter) return std::string(role);
    }
    FILTER_INFO info{};
    filter->QueryFilterInfo(&info);
    // QueryFilterInfo adds a reference to the graph it returns; without this release the graph
    // would outlive its manager.
    if (info.pGraph) info.pGraph->Release();
    return Narrow(info.achName);
  };
  Lines edges;
  ComPtr<IEnumFilters> filters;
  manager.Graph()->EnumFilters(filters.Put());
  ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.Put(), nullptr) == S_OK) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.Put());
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
      PIN_DIRECTION direction;
      ComPtr<IPin> peer;
      // Only connected output pins go on. Every connection has one output end, so taking that end
      // alone lists it once; with input pins included it would appear a second time, reversed.
      if (pin->QueryDirection(&direction) != S_OK || direction != PINDIR_OUTPUT ||
          pin->ConnectedTo(peer.Put()) != S_OK) {
        continue;
      }
      PIN_INFO from{};
      PIN_INFO to{};
      pin->QueryPinInfo(&from);
      peer->QueryPinInfo(&to);
      // Both filter names must be looked up before the releases below, since QueryPinInfo handed
      // out a counted reference to each filter in pFilter.
      edges.push_back(name(from.pFilter) + ":" + Narrow(from.achName) + " -> " + name(to.pFilter) + ":" +
                      Narrow(to.achName));
      from.pFilter->Release();
      to.pFilter->Release();
    }
  }
  // The order in which a graph enumerates its filters is no part of what the tests check, so the
  // edges are sorted and the expected lists go through Sorted as well.
  std::sort(edges.begin(), edges.end());
  return edges;
}

// Works on its own copy, so the shared constant lists can be passed in and keep their order.
Lines Sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The video encoder's settings for a recording.
Lines RecordVideoSettings(int frame, int group, int bit_rate) {
  // The lines are in the order the encoder must receive them, because the tests compare them with
  // the log without sorting. For standard 1 and a bit rate of 1980 the variable ones read 5=4, 7=2
  // and 9=1980.
  return {"video-encoder 5=" + std::to_string(frame),
          "video-encoder 7=" + std::to_string(group),
          "video-encoder 6=2",
          "video-encoder 8=1",
          "video-encoder 9=" + std::to_string(bit_rate),
          "video-encoder 11=15",
          "video-encoder 12=3",
          "video-encoder 13=4",
          "video-encoder 14=4"};
}

// The video encoder's settings for time-shift.
Lines TimeShiftVideoSettings(int group) {
  // Both the order and the set differ from a recording: 6 comes first, 10 is set too, and 9 is
  // fixed at 4000 instead of following the parameters. Setting 5 is the group plus two, so group 1
  // gives 5=3 and group 2 gives 5=4.
  return {"video-encoder 6=2",
          "video-encoder 7=" + std::to_string(group),
          "video-encoder 5=" + std::to_string(group + 2),
          "video-encoder 9=4000",
          "video-encoder 8=1",
          "video-encoder 10=1",
          "video-encoder 11=15",
          "video-encoder 12=3",
          "video-encoder 13=4",
          "video-encoder 14=4"};
}

// These lists are compared with the log in order, so moving an entry means that the build must
// make its calls in another order. The time-shift audio list differs in more than order: it sets
// 260 as well and gives 261 the value 0.
const Lines kRecordAudioSettings = {"audio-encoder 261=44100", "audio-encoder 259=0", "audio-encoder 258=224"};
const Lines kRecordMuxSettings = {"mux 515=1", "mux 517=0", "mux 513=2048", "mux 516=1", "mux 514=1"};
const Lines kTimeShiftAudioSettings = {"audio-encoder 259=0", "audio-encoder 258=224", "audio-encoder 260=75",
                                       "audio-encoder 261=0"};

// The picture on the screen while recording. It is the same for the three recording types, so the
// tests join it with the edges of the type and sort the result.
const Lines kPreviewChain = {"capture:Capture -> tee:Input", "mixer:Output -> Null Video Sink:In",
                             "preview:XForm Out -> mixer:Input0", "tee:Preview -> preview:XForm In"};

// The picture takes the way round through the ring: capture, encoder and multiplexer into the
// time-shift component, then out of its push pin through the demultiplexer and decoder to the
// mixer. Unlike in a recording there is no tee, so what is shown has been encoded first.
const Lines kTimeShiftVideoEdges = {
    "capture:Capture -> video encoder:Video In",
    "demux:Video -> video decoder:Video Input",
    "mixer:Output -> Null Video Sink:In",
    "mux:Output -> time shift:Stream In",
    "time shift:Push -> demux:Input",
    "video decoder:Video Output -> mixer:Input0",
    "video encoder:Video Out -> mux:Video",
};
// The sound joins the same way round at the multiplexer and leaves it at the demultiplexer. These
// edges are kept apart from the picture's because a graph without a sound card must have the
// others and none of these.
const Lines kTimeShiftAudioEdges = {
    "audio decoder:XFrom Out -> Null Audio Sink:In",
    "audio encoder:Audio Out -> mux:Audio",
    "demux:Audio -> audio decoder:XForm In",
    "sound card:Capture -> audio encoder:Audio In",
};

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  // The parts stay in argument order and repeated lines are kept. That matters where the result is
  // compared with the log of settings; for edges the caller sorts afterwards.
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Builds the analog graphs from fake outside components that log the calls they get, so a test can
// compare a finished graph's edges, its settings and the message boxes shown with fixed lists. A
// test picks the recording type and the components present first, and only then builds, since the
// build is what reads them.
class AnalogOutsideTest : public DeviceHostTest {
 protected:
  void SetUp() override {
    DeviceHostTest::SetUp();
    // Gives every test a known type to start from; a test that needs another one writes it before
    // its build.
    SetRecType(kRecTypeVideoAndAudio);
  }
  static void SetRecType(int type) {
    // The type reaches the manager through the settings file and not through an argument, so it
    // has to be written before BuildAnalogRecord is called.
    WritePrivateProfileString("REC_TYPE", "RecType", std::to_string(type).c_str(), kSettingsFile);
  }
  // Width, height and bit rate. The first two come back in the media type of the capture pin, the
  // third as the log line "video-encoder 9=1980".
  static constexpr AnalogRecordingParams kParams{352, 288, 1980};

  // The boxes shown after the first `before` ones.
  Lines BoxesSince(std::size_t before) const {
    const Lines all = BoxCodes();
    // Boxes pile up over a whole test, so a caller notes the count before its build and gets only
    // the later ones here. With three boxes and a count of 1 these are the last two; a count
    // beyond the end is cut to the size and gives an empty list.
    return Lines(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
  }

  // The log without the lines of the time-shift component.
  Lines Settings() const {
    Lines lines;
    for (const std::string& line : fakes_.Log()) {
      // A search from the end limited to position 0 finds the text only at the start of the line,
      // so this drops lines by their prefix and leaves lines that merely contain it.
      if (line.rfind("time-shift", 0) != 0) lines.push_back(line);
    }
    return lines;
  }

  // Every member the analog recording or time-shift graph may hold is null.
  static void ExpectTornDown(const CGraphManager& manager, const std::string& context) {
    EXPECT_EQ(manager.Mode(), GraphMode::kNone) << context;
    // The members are pointers to different interfaces; as plain pointers they fit in one array
    // and one loop checks them. A failure names the member by its position in this list, counted
    // from 0.
    const void* members[] = {manager.Graph(),
                             manager.CaptureBuilder(),
                             manager.VideoWindow(),
                             manager.AnalogCapture(),
                             manager.AudioCapture(),
                             manager.SmartTee(),
                             manager.PreviewTransform(),
                             manager.OverlayMixer(),
                             manager.VideoEncoder(),
                             manager.AudioEncoder(),
                             manager.Mp3Encoder(),
                             manager.Mux(),
                             manager.FileSink(),
                             manager.Demux(),
                             manager.TimeShift(),
                             manager.VideoDecoder(),
                             manager.AudioDecoder(),
                             manager.TimeShiftControl(),
                             manager.MediaEvent()};
    for (std::size_t i = 0; i < std::size(members); ++i) EXPECT_EQ(members[i], nullptr) << context << " member " << i;
  }

  // A member of the fixture, so it outlives the managers, which are local to the test bodies and
  // release the components they hold when they go.
  FakeOutsideComponents fakes_;
};

// Runs the three recording types through one check: the type is written to the settings, a fresh
// manager builds, and then edges, capture format and settings are compared. The preview chain is
// common to all, so a case lists only what differs.
TEST_F(AnalogOutsideTest, EachRecordingTypeHasItsOwnGraphAndSettings) {
  fakes_.AddSoundCard();
  struct Case {
    int rec_type;
    Lines capture_edges;  // besides the preview chain
    Lines settings_after_video;
  };
  const Case cases[] = {
      {kRecTypeVideoAndAudio,
       {"audio encoder:Audio Out -> mux:Audio", "mux:Output -> writer:Input",
        "sound card:Capture -> audio encoder:Audio In", "tee:Capture -> video encoder:Video In",
        "video encoder:Video Out -> mux:Video"},
       Join({kRecordAudioSettings, kRecordMuxSettings})},
      // Video only: the sound is encoded but goes nowhere, and the multiplexer keeps its settings.
      {kRecTypeVideoOnly,
       {"mux:Output -> writer:Input", "sound card:Capture -> audio encoder:Audio In",
        "tee:Capture -> video encoder:Video In", "video encoder:Video Out -> mux:Video"},
       kRecordAudioSettings},
      // MP3: no picture is encoded; the MP3 encoder feeds the file writer.
      {kRecTypeMp3,
       {"mp3 encoder:XForm Out -> writer:Input", "sound card:Capture -> mp3 encoder:XForm In"},
       kRecordAudioSettings},
  };
  for (const Case& c : cases) {
    const std::string context = "RecType " + std::to_string(c.rec_type);
    SetRecType(c.rec_type);
    // The log runs on over the cases; without clearing it here the settings of the case before
    // would be compared too.
    fakes_.ClearLog();
    CGraphManager manager(kFakeSoundCardName);
    ASSERT_EQ(manager.BuildAnalogRecord(kParams), 1) << context << ::testing::PrintToString(BoxTexts());
    EXPECT_TRUE(BoxTexts().empty()) << context << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(manager.Mode(), GraphMode::kAnalogRecording) << context;
    EXPECT_EQ(manager.WithPreviewChain(), 1) << context;
    EXPECT_NE(manager.VideoWindow(), nullptr) << context;
    EXPECT_EQ(Edges(manager), Sorted(Join({kPreviewChain, c.capture_edges}))) << context;
    // The capture pin was asked for the recording's size in YUY2.
    ComPtr<IPin> capture;
    ASSERT_EQ(FindPinByIndex(manager.AnalogCapture(), 1, capture.Put()), S_OK);
    CMediaType type;
    ASSERT_EQ(capture->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_YUY2) << context;
    ASSERT_NE(BitmapHeader(type), nullptr);
    EXPECT_EQ(BitmapHeader(type)->biWidth, kParams.width) << context;
    EXPECT_EQ(BitmapHeader(type)->biHeight, kParams.height) << context;

    const int standard = manager.GetVideoStandard();
    // Standards 1 to 3 give settings 5=4 and 7=2, and 4 to 7 give 5=3 and 7=1. Any other value
    // gives 5=3 and 7=3, so the group has three outcomes where the frame setting has two.
    const bool sixty = standard >= 1 && standard <= 3;
    const bool fifty = standard >= 4 && standard <= 7;
    const Lines video = RecordVideoSettings(sixty ? 4 : 3, sixty ? 2 : fifty ? 1 : 3, kParams.bitRate);
    // The video encoder's settings are expected first for every type, also for MP3, where the
    // encoder is configured although no edge leads to it.
    EXPECT_EQ(Settings(), Join({video, c.settings_after_video})) << context;

    // A second build changes nothing.
    IGraphBuilder* graph = manager.Graph();
    fakes_.ClearLog();
    EXPECT_EQ(manager.BuildAnalogRecord(kParams), 1) << context;
    EXPECT_EQ(manager.Graph(), graph) << context;
    EXPECT_TRUE(fakes_.Log().empty()) << context;
  }
}

// The two graphs group the video standards differently for the video encoder.
TEST_F(AnalogOutsideTest, TheStandardGroupsDifferBetweenRecordingAndTimeShift) {
  struct Case {
    int index;
    int record_frame;
    int record_group;
    int time_shift_group;
  };
  // The values are chosen at the edges of the groups. Standard 3 still counts with 1 for a
  // recording (5=4, 7=2) but falls into the other group for time-shift (7=1), and standard 7 does
  // the opposite: 7=1 when recording, 7=2 for time-shift.
  for (const Case& c :
       {Case{1, 4, 2, 2}, Case{3, 4, 2, 1}, Case{4, 3, 1, 1}, Case{7, 3, 1, 2}, Case{8, 3, 3, 1}, Case{9, 3, 3, 1}}) {
    const std::string context = "standard " + std::to_string(c.index);
    CGraphManager manager("");
    // The standard is set on a preview graph, which has the capture device open, and has to
    // survive the change to the next graph of the same manager. The settings of that next build
    // show whether it did.
    ASSERT_EQ(manager.BuildAnalogPreview(), 1) << context;
    ASSERT_EQ(manager.SetVideoStandard(c.index), 1) << context;
    fakes_.ClearLog();
    ASSERT_EQ(manager.BuildAnalogRecord(kParams), 1) << context << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(fakes_.LogOf("video-encoder"), RecordVideoSettings(c.record_frame, c.record_group, kParams.bitRate))
        << context;
    // Goes back to the preview between the two builds, and the log is cleared after it, so the
    // lines compared below come from the time-shift build alone.
    ASSERT_EQ(manager.BuildAnalogPreview(), 1) << context;
    fakes_.ClearLog();
    ASSERT_EQ(manager.BuildAnalogTimeShift("/tmp/ring.dat", 0), 1) << context;
    EXPECT_EQ(fakes_.LogOf("video-encoder"), TimeShiftVideoSettings(c.time_shift_group)) << context;
  }
  // Without a sound card each build shows the missing capture device once.
  const Lines boxes = BoxCodes();
  // The set drops repeats, so this compares which codes were shown over all the builds and not how
  // many there were. It also fails if no box came at all.
  EXPECT_EQ(std::set<std::string>(boxes.begin(), boxes.end()), std::set<std::string>{"0x000000000000000C"});
}

TEST_F(AnalogOutsideTest, WithoutASoundCardTheGraphsAreSilent) {
  SetRecType(kRecTypeVideoAndAudio);
  {
    // The block ends the first manager, and with it its graph and its hold on the capture device,
    // before the second one is built.
    CGraphManager manager("No Such Card");
    ASSERT_EQ(manager.BuildAnalogRecord(kParams), 1) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(BoxCodes(), Lines{"0x000000000000000C"});
    EXPECT_EQ(manager.AudioCapture(), nullptr);
    // With the sound card missing the audio encoder has no connection on either side, and the
    // picture still runs through the multiplexer to the writer.
    EXPECT_EQ(Edges(manager), Sorted(Join({kPreviewChain,
                                           {"mux:Output -> writer:Input", "tee:Capture -> video encoder:Video In",
                                            "video encoder:Video Out -> mux:Video"}})));
  }
  CGraphManager manager("No Such Card");
  const std::size_t before = BoxTexts().size();
  ASSERT_EQ(manager.BuildAnalogTimeShift("/tmp/ring.dat", 0), 1) << ::testing::PrintToString(BoxTexts());
  // The recording above has already shown the same code, so only the boxes after the noted count
  // tell whether the time-shift build reported the missing card itself, and did so once.
  EXPECT_EQ(BoxesSince(before), Lines{"0x000000000000000C"});
  EXPECT_EQ(manager.WithAudio(), 0);
  EXPECT_EQ(manager.AudioEncoder(), nullptr);
  EXPECT_EQ(Edges(manager), Sorted(kTimeShiftVideoEdges));
  EXPECT_TRUE(fakes_.LogOf("audio-encoder").empty());
}

// The time-shift graph, its components' settings in order, and the time-shift component's
// ring file in the folder of the path the TV window gives.
TEST_F(AnalogOutsideTest, TheTimeShiftGraphConfiguresItsComponentsAndTheRingFile) {
  fakes_.AddSoundCard();
  struct Case {
    const char* path;
    int extra;
    std::string record;
  };
  // The folder keeps its closing separator and the file's extension becomes .mpg, or is added
  // where there is none. "C:ring" has no slash, so the folder ends at the colon. The last value is
  // 12 for an extra of 0 and 3 for the others tried, 1 and 7.
  const Case cases[] = {
      {"/tmp/zun/ring.dat", 0, "folder=/tmp/zun/ file=ring.mpg values=316800,2,5406720,12"},
      {"D:\\Shift\\buffer.tmp", 1, "folder=D:\\Shift\\ file=buffer.mpg values=316800,2,5406720,3"},
      {"C:ring", 7, "folder=C: file=ring.mpg values=316800,2,5406720,3"},
  };
  for (const Case& c : cases) {
    fakes_.ClearLog();
    CGraphManager manager(kFakeSoundCardName);
    // The owner is given before the build because the build is what ties the graph's events to
    // that window.
    manager.SetVideoOwner(reinterpret_cast<HWND>(0x1234));
    ASSERT_EQ(manager.BuildAnalogTimeShift(c.path, c.extra), 1) << c.path << ::testing::PrintToString(BoxTexts());
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(manager.Mode(), GraphMode::kAnalogTimeShift);
    EXPECT_EQ(manager.WithAudio(), 1);
    EXPECT_EQ(manager.NoOverlay(), 0);
    EXPECT_EQ(Edges(manager), Sorted(Join({kTimeShiftVideoEdges, kTimeShiftAudioEdges}))) << c.path;
    // The capture pin was asked for 640 x 240 in RGB555.
    ComPtr<IPin> capture;
    ASSERT_EQ(FindPinByIndex(manager.AnalogCapture(), 1, capture.Put()), S_OK);
    CMediaType type;
    ASSERT_EQ(capture->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB555);
    ASSERT_NE(BitmapHeader(type), nullptr);
    EXPECT_EQ(BitmapHeader(type)->biWidth, kAnalogTimeShiftWidth);
    EXPECT_EQ(BitmapHeader(type)->biHeight, kAnalogTimeShiftHeight);

    const int standard = manager.GetVideoStandard();
    // Here 1, 2 and 7 form the group of 2, unlike the ranges 1 to 3 and 4 to 7 used for a
    // recording. For standard 7 the expected lines are therefore 7=2 and 5=4.
    const int group = standard == 1 || standard == 2 || standard == 7 ? 2 : 1;
    // The whole log is compared, so the order across components counts as well: audio encoder,
    // video encoder, multiplexer, and the time-shift component last. That one ends with
    // StopPlaying, which leaves it live. The sizes in its record are whole multiples of the block
    // size set before: 316800 is 75 x 4224 and 5406720 is 1280 x 4224.
    EXPECT_EQ(fakes_.Log(), Join({kTimeShiftAudioSettings,
                                  TimeShiftVideoSettings(group),
                                  {"mux 515=1"},
                                  {"time-shift GetSettings", "time-shift SetBlockSize 4224",
                                   "time-shift SetSettings " + c.record, "time-shift StopPlaying"}}))
        << c.path;
    // The graph's events go to the owner window as WM_USER + 3, which takes them all.
    ASSERT_NE(manager.MediaEvent(), nullptr);
    ASSERT_NE(manager.TimeShiftControl(), nullptr);
    // Takes away whatever events the build itself left, so that the count below is that of the
    // three sent here.
    manager.DrainEvents();
    // The graph object also offers the event sink, through which filters report; using it puts
    // events in the queue without running the graph.
    ComPtr<IMediaEventSink> sink = ComPtr<IGraphBuilder>(manager.Graph()).As<IMediaEventSink>();
    ASSERT_TRUE(sink);
    for (LONG code : {EC_USER, EC_USERABORT, EC_USER + 1}) ASSERT_EQ(sink->Notify(code, 0, 0), S_OK);
    EXPECT_EQ(manager.DrainEvents().taken, 3) << c.path;
    LONG code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    // With a timeout of 0 the call does not wait and returns E_ABORT when there is no event, which
    // proves that the drain took the events out of the queue and did not just count them.
    EXPECT_EQ(manager.MediaEvent()->GetEvent(&code, &first, &second, 0), E_ABORT) << "the queue is empty";
  }
}

// The control panel's calls reach the time-shift component; a stop of the graph first
// returns the component to live while it plays from the ring.
TEST_F(AnalogOutsideTest, TheControlCallsReachTheTimeShiftComponent) {
  fakes_.AddSoundCard();
  CGraphManager manager(kFakeSoundCardName);
  ASSERT_EQ(manager.BuildAnalogTimeShift("/tmp/ring.dat", 0), 1) << ::testing::PrintToString(BoxTexts());
  // Building already logged the settings and a StopPlaying; with those cleared, the StopPlaying in
  // the list below can only come from Stop.
  fakes_.ClearLog();
  EXPECT_EQ(manager.TimeShiftControlStart(), S_OK);
  EXPECT_EQ(manager.AnalogRecording(), 1);
  LONGLONG value = 0;
  EXPECT_EQ(manager.TimeShiftControlCall13(&value), S_OK);
  // The fake answers each query with a different number, so a call passed on to the wrong method
  // would show in the value as well as in the log.
  EXPECT_EQ(value, 13);
  // The caller gives two numbers and the component logs three: the manager adds the closing 1
  // itself.
  EXPECT_EQ(manager.TimeShiftControlCall14(5, 6), S_OK);
  EXPECT_EQ(manager.TimeShiftControlCall16(&value), S_OK);
  EXPECT_EQ(value, 16);
  EXPECT_EQ(manager.TimeShiftControlCall17(&value), S_OK);
  EXPECT_EQ(value, 17);
  // Stop sends StopPlaying because TimeShiftControlStart had set the recording state, and it
  // clears that state. The second Stop below finds it cleared and sends nothing.
  EXPECT_EQ(manager.Stop(), 1);
  EXPECT_EQ(manager.AnalogRecording(), 0);
  EXPECT_EQ(fakes_.Log(),
            (Lines{"time-shift StartPlaying", "time-shift GetPlayPosition", "time-shift SetPlayPosition 5 6 1",
                   "time-shift GetRingLength", "time-shift GetWritePosition", "time-shift StopPlaying"}));
  // Not playing from the ring, a stop leaves the component alone.
  fakes_.ClearLog();
  EXPECT_EQ(manager.Stop(), 1);
  EXPECT_TRUE(fakes_.Log().empty());
}

// A recording skips a component whose setting interface is missing; time-shift ends its
// whole configuration there, so the time-shift component is not set up and the build fails
// on its return to live.
TEST_F(AnalogOutsideTest, AMissingSettingInterfaceIsSkippedWhenRecordingButEndsTheTimeShiftConfiguration) {
  fakes_.AddSoundCard();
  fakes_.WithoutSettings(FakeComponent::kAudioEncoder);
  SetRecType(kRecTypeVideoAndAudio);
  {
    CGraphManager manager(kFakeSoundCardName);
    ASSERT_EQ(manager.BuildAnalogRecord(kParams), 1) << ::testing::PrintToString(BoxTexts());
    // The components before and after the skipped one get their full settings: nine lines for the
    // video encoder and the complete multiplexer list.
    EXPECT_EQ(fakes_.LogOf("video-encoder").size(), 9u);
    EXPECT_TRUE(fakes_.LogOf("audio-encoder").empty());
    EXPECT_EQ(fakes_.LogOf("mux"), kRecordMuxSettings);
  }
  fakes_.ClearLog();
  CGraphManager manager(kFakeSoundCardName);
  EXPECT_EQ(manager.BuildAnalogTimeShift("/tmp/ring.dat", 0), 0);
  // The audio encoder is the first component the time-shift configuration sets, so when it stops
  // there nothing at all is logged, neither for the video encoder nor for the time-shift
  // component.
  EXPECT_TRUE(fakes_.Log().empty()) << ::testing::PrintToString(fakes_.Log());
  // The codes cover the whole test, so the single entry also shows that the recording above
  // reported nothing about the interface it skipped. The upper half, 14, is the build-step stage
  // and the lower half, 6, the step.
  EXPECT_EQ(BoxCodes(), Lines{"0x0000001400000006"});
  ExpectTornDown(manager, "time-shift");
}

// Without the preview transform the tee's preview is rendered directly; when no renderer
// takes the capture's YUY2 the capture pin is switched to RGB555 and the preview rendered
// again.
TEST_F(AnalogOutsideTest, ThePreviewFallsBackToItsOwnRenderingAndThenToRgb555) {
  fakes_.AddSoundCard();
  fakes_.Remove(FakeComponent::kPreviewTransform);
  SetRecType(kRecTypeVideoAndAudio);
  {
    CGraphManager manager(kFakeSoundCardName);
    ASSERT_EQ(manager.BuildAnalogRecord(kParams), 1) << ::testing::PrintToString(BoxTexts());
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(manager.WithPreviewChain(), 0);
    const Lines edges = Edges(manager);
    // Looks for this one edge only, since the rest of the graph is checked by the test of the
    // recording types.
    EXPECT_NE(std::find(edges.begin(), edges.end(), "tee:Preview -> Null Video Sink:In"), edges.end())
        << ::testing::PrintToString(edges);
  }
  struct Case {
    std::vector<GraphStep> refused;
    Lines boxes;
    int built;
  };
  // Render 5 is the preview's rendering and build step 5 the switch to RGB555. Refused once, the
  // render is repeated after the switch and the build succeeds without a box. If the switch is
  // refused too, its code ends the build. If the render is refused twice, the second refusal is
  // the one shown.
  const Case cases[] = {
      {{{GraphStage::kRender, 0x05}}, {}, 1},
      {{{GraphStage::kRender, 0x05}, {GraphStage::kBuildStep, 0x05}}, {"0x0000001400000005"}, 0},
      {{{GraphStage::kRender, 0x05}, {GraphStage::kRender, 0x05}}, {"0x0000000400000005"}, 0},
  };
  for (const Case& c : cases) {
    const std::size_t before = BoxTexts().size();
    // Declared before the manager, which is given a pointer to it, so that the hook is destroyed
    // after the manager.
    RefuseSteps hook(c.refused);
    CGraphManager manager(kFakeSoundCardName);
    manager.SetStepHook(&hook);
    const std::string context = ::testing::PrintToString(c.boxes);
    EXPECT_EQ(manager.BuildAnalogRecord(kParams), c.built) << context;
    EXPECT_EQ(BoxesSince(before), c.boxes) << context;
    if (c.built == 0) {
      ExpectTornDown(manager, context);
      // A torn-down manager has no capture filter, so the checks of the format apply only to a
      // graph that was built.
      continue;
    }
    ComPtr<IPin> capture;
    ASSERT_EQ(FindPinByIndex(manager.AnalogCapture(), 1, capture.Put()), S_OK);
    CMediaType type;
    ASSERT_EQ(capture->ConnectionMediaType(&type), S_OK);
    // The subtype proves that the fallback ran; the size must be the one asked for, because only
    // the colour format changes with the switch.
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB555);
    ASSERT_NE(BitmapHeader(type), nullptr);
    EXPECT_EQ(BitmapHeader(type)->biWidth, kParams.width);
    EXPECT_EQ(BitmapHeader(type)->biHeight, kParams.height);
  }
}

// What refusing one step shows, and whether the graph is still built.
struct Refusal {
  // The step expected at this position of the build. The helper checks it against the step really
  // asked before it refuses anything, so the tables fix the order of the steps as well as their
  // results.
  GraphStage stage;
  std::uint32_t item;
  // The boxes in the order shown. A code is the stage in the upper 32 bits and the item in the
  // lower: stage kPin with item 0x19 reads 0x0000000200000019.
  Lines boxes;
  bool built;
};

// Only the beginning of the message: the helper compares it as a prefix and puts this text in
// place of the whole, because this box is known by its words and not by a code.
const std::string kOverlayText = "Graphic \"Overlay Mode\" is not present yet.";

// Holds a build to a table with one row for each step it asks. A first run that refuses nothing
// lists the steps, and then the build is repeated with a new manager for each position, refusing
// the step there. A new step in a build needs its row at the same position, or the sizes and the
// rows after it no longer match.
class AnalogFailureTest : public AnalogOutsideTest {
 protected:
  // Refuses each step of `build` in turn: the step asked at each position, its boxes, the
  // result and the teardown; the table goes to the test output as `table_name`.
  template <class Build>
  void RefuseEachStep(const std::vector<Refusal>& expected, Build build, GraphMode built_mode,
                      const std::string& table_name) {
    StepRecorder baseline;
    {
      // The block destroys this manager before the refusing runs begin, and the recorder outside
      // it keeps the list of steps.
      CGraphManager manager(kFakeSoundCardName);
      manager.SetStepHook(&baseline);
      ASSERT_EQ(build(manager), 1) << ::testing::PrintToString(BoxTexts());
      // The run without refusals must show no box, otherwise the boxes of the later runs could not
      // be put down to the step refused.
      ASSERT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
    }
    const std::vector<GraphStep> steps = baseline.Steps();
    std::ostringstream table;
    table << "refused step | result | mode | boxes in order\n";
    // Stops here when the counts differ, since the loop reads both lists with the same index.
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t refuse = 0; refuse < steps.size(); ++refuse) {
      const Refusal& want = expected[refuse];
      const std::string context = GraphErrorCode(want.stage, want.item) + " at " + std::to_string(refuse);
      // Compares the steps of the undisturbed run. The steps that follow a refusal are not
      // compared, as a build that goes on without a part may ask fewer of them.
      ASSERT_EQ(steps[refuse].stage, want.stage)
          << context << " asked " << GraphErrorCode(steps[refuse].stage, steps[refuse].item);
      ASSERT_EQ(steps[refuse].item, want.item)
          << context << " asked " << GraphErrorCode(steps[refuse].stage, steps[refuse].item);
      const std::size_t before = boxes_.Shown().size();
      // Refuses by position and not by name, because a build can ask the same step more than once:
      // time-shift creates item 0x05 three times, and each of these has its own row.
      StepRecorder hook(static_cast<int>(refuse));
      CGraphManager manager(kFakeSoundCardName);
      manager.SetStepHook(&hook);
      const int result = build(manager);
      Lines boxes;
      const std::vector<zun::win::MessageBoxRequest> shown = boxes_.Shown();
      // Starts at the count noted before this build, so the boxes of earlier refusals stay out of
      // the row.
      for (std::size_t i = before; i < shown.size(); ++i) {
        boxes.push_back(shown[i].text.rfind(kOverlayText, 0) == 0 ? kOverlayText : CodeOf(shown[i].text));
      }
      EXPECT_EQ(result, want.built ? 1 : 0) << context;
      EXPECT_EQ(boxes, want.boxes) << context;
      // A refused step that the build can do without must leave a complete graph in its mode; any
      // other must leave nothing behind, down to the last member.
      if (want.built) {
        EXPECT_EQ(manager.Mode(), built_mode) << context;
        EXPECT_NE(manager.VideoWindow(), nullptr) << context;
      } else {
        ExpectTornDown(manager, context);
      }
      table << context << " | " << result << " | " << static_cast<int>(manager.Mode()) << " |";
      for (const std::string& box : boxes) table << " " << box;
      table << "\n";
    }
    std::ofstream(zun::testing::TestOutputDir("tvgraph") / table_name) << table.str();
    // Every box the refusals showed, as the user reads it.
    std::set<std::string> texts;
    // The set takes the boxes of the whole test, sorted and with each text once, so a text that
    // several refusals share is written a single time.
    for (const auto& box : boxes_.Shown()) texts.insert(box.text);
    std::ofstream words(zun::testing::TestOutputDir("tvgraph") / ("boxes_" + table_name));
    for (const std::string& text : texts) words << text << "\n\n";
  }
};

TEST_F(AnalogFailureTest, EachStepOfTheRecordingFailingInTurnShowsItsCode) {
  fakes_.AddSoundCard();
  SetRecType(kRecTypeVideoAndAudio);
  const std::string kWhole = "0x0000001400000004";
  // Three kinds of rows. A step needed while the filters are created shows its own code and then
  // the one for the whole build. From the adding of filters on, a needed step shows only its own.
  // Steps of the sound branch, such as creating 0x0C, show their code and the recording is built
  // without sound.
  const std::vector<Refusal> expected = {
      {GraphStage::kCreate, 0x00, {"0x0000000000000000", kWhole}, false},
      {GraphStage::kCreate, 0x01, {"0x0000000000000001", kWhole}, false},
      {GraphStage::kBuildStep, 0x00, {"0x0000001400000000", kWhole}, false},
      {GraphStage::kCreate, 0x0B, {"0x000000000000000B", kWhole}, false},
      {GraphStage::kCreate, 0x0C, {"0x000000000000000C"}, true},
      {GraphStage::kCreate, 0x0D, {"0x000000000000000D", kWhole}, false},
      {GraphStage::kCreate, 0x0E, {"0x000000000000000E", kWhole}, false},
      {GraphStage::kCreate, 0x0F, {"0x000000000000000F"}, true},
      {GraphStage::kCreate, 0x05, {"0x0000000000000005", kWhole}, false},
      {GraphStage::kCreate, 0x06, {"0x0000000000000006", kWhole}, false},
      {GraphStage::kCreate, 0x10, {"0x0000000000000010", kWhole}, false},
      {GraphStage::kAdd, 0x0B, {"0x000000010000000B"}, false},
      {GraphStage::kAdd, 0x0D, {"0x000000010000000D"}, false},
      {GraphStage::kPin, 0x19, {"0x0000000200000019"}, false},
      {GraphStage::kPin, 0x1B, {"0x000000020000001B"}, false},
      {GraphStage::kConnect, 0x0A, {"0x000000030000000A"}, false},
      {GraphStage::kPin, 0x1C, {"0x000000020000001C"}, false},
      {GraphStage::kAdd, 0x0E, {"0x000000010000000E"}, false},
      {GraphStage::kAdd, 0x03, {"0x0000000100000003"}, false},
      {GraphStage::kAdd, 0x04, {"0x0000000100000004"}, false},
      {GraphStage::kAdd, 0x0F, {"0x000000010000000F"}, true},
      {GraphStage::kAdd, 0x10, {"0x0000000100000010"}, true},
      {GraphStage::kAdd, 0x11, {"0x0000000100000011"}, true},
      {GraphStage::kPin, 0x1D, {"0x000000020000001D"}, false},
      {GraphStage::kPin, 0x1E, {"0x000000020000001E"}, false},
      {GraphStage::kConnect, 0x0B, {"0x000000030000000B"}, false},
      {GraphStage::kPin, 0x1F, {"0x000000020000001F"}, false},
      {GraphStage::kConnect, 0x10, {"0x0000000300000010"}, false},
      {GraphStage::kPin, 0x21, {"0x0000000200000021"}, true},
      {GraphStage::kPin, 0x23, {"0x0000000200000023"}, true},
      {GraphStage::kConnect, 0x0C, {"0x000000030000000C"}, true},
      {GraphStage::kPin, 0x25, {"0x0000000200000025"}, true},
      {GraphStage::kConnect, 0x0E, {"0x000000030000000E"}, true},
      {GraphStage::kPin, 0x07, {"0x0000000200000007"}, false},
      {GraphStage::kConnect, 0x02, {"0x0000000300000002"}, false},
      {GraphStage::kPin, 0x14, {"0x0000000200000014"}, false},
  };
  RefuseEachStep(
      expected, [](CGraphManager& manager) { return manager.BuildAnalogRecord(kParams); }, GraphMode::kAnalogRecording,
      "analog_record_failures.txt");
}

TEST_F(AnalogFailureTest, EachStepOfAnMp3RecordingFailingInTurnShowsItsCode) {
  fakes_.AddSoundCard();
  SetRecType(kRecTypeMp3);
  const std::string kWhole = "0x0000001400000004";
  // The steps after the tee's capture pin: no picture is connected, the MP3 encoder is
  // the sound branch, and without its output nothing reaches the file writer.
  const std::vector<Refusal> tail = {
      {GraphStage::kPin, 0x1D, {"0x000000020000001D"}, false},
      {GraphStage::kPin, 0x1E, {"0x000000020000001E"}, false},
      {GraphStage::kPin, 0x1F, {"0x000000020000001F"}, false},
      {GraphStage::kPin, 0x21, {"0x0000000200000021", "0x000000030000000D"}, false},
      {GraphStage::kPin, 0x22, {"0x0000000200000022", "0x000000030000000D"}, false},
      {GraphStage::kConnect, 0x0C, {"0x000000030000000C", "0x000000030000000D"}, false},
      {GraphStage::kPin, 0x24, {"0x0000000200000024", "0x000000030000000D"}, false},
      {GraphStage::kPin, 0x07, {"0x0000000200000007"}, false},
      {GraphStage::kConnect, 0x0D, {"0x000000030000000D"}, false},
      {GraphStage::kPin, 0x14, {"0x0000000200000014"}, false},
  };
  // The rows up to the tee's capture pin follow the order of the recording with picture; what
  // changes is the outcome of the sound steps. Refusing to add 0x0F or 0x11 ends this build with
  // two boxes, while adding 0x10 can still fail without harm to it.
  std::vector<Refusal> expected = {
      {GraphStage::kCreate, 0x00, {"0x0000000000000000", kWhole}, false},
      {GraphStage::kCreate, 0x01, {"0x0000000000000001", kWhole}, false},
      {GraphStage::kBuildStep, 0x00, {"0x0000001400000000", kWhole}, false},
      {GraphStage::kCreate, 0x0B, {"0x000000000000000B", kWhole}, false},
      // Without the sound card an MP3 recording has nothing to write.
      {GraphStage::kCreate, 0x0C, {"0x000000000000000C", "0x000000030000000D"}, false},
      {GraphStage::kCreate, 0x0D, {"0x000000000000000D", kWhole}, false},
      {GraphStage::kCreate, 0x0E, {"0x000000000000000E", kWhole}, false},
      {GraphStage::kCreate, 0x0F, {"0x000000000000000F"}, true},
      {GraphStage::kCreate, 0x05, {"0x0000000000000005", kWhole}, false},
      {GraphStage::kCreate, 0x06, {"0x0000000000000006", kWhole}, false},
      {GraphStage::kCreate, 0x10, {"0x0000000000000010", kWhole}, false},
      {GraphStage::kAdd, 0x0B, {"0x000000010000000B"}, false},
      {GraphStage::kAdd, 0x0D, {"0x000000010000000D"}, false},
      {GraphStage::kPin, 0x19, {"0x0000000200000019"}, false},
      {GraphStage::kPin, 0x1B, {"0x000000020000001B"}, false},
      {GraphStage::kConnect, 0x0A, {"0x000000030000000A"}, false},
      {GraphStage::kPin, 0x1C, {"0x000000020000001C"}, false},
      {GraphStage::kAdd, 0x0E, {"0x000000010000000E"}, false},
      {GraphStage::kAdd, 0x03, {"0x0000000100000003"}, false},
      {GraphStage::kAdd, 0x04, {"0x0000000100000004"}, false},
      {GraphStage::kAdd, 0x0F, {"0x000000010000000F", "0x000000030000000D"}, false},
      {GraphStage::kAdd, 0x10, {"0x0000000100000010"}, true},
      {GraphStage::kAdd, 0x11, {"0x0000000100000011", "0x000000030000000D"}, false},
  };
  // The complete list must have as many rows as the build asks steps, so the tail is joined on
  // before the helper compares the counts.
  expected.insert(expected.end(), tail.begin(), tail.end());
  RefuseEachStep(
      expected, [](CGraphManager& manager) { return manager.BuildAnalogRecord(kParams); }, GraphMode::kAnalogRecording,
      "analog_record_mp3_failures.txt");
}

TEST_F(AnalogFailureTest, EachStepOfTheTimeShiftFailingInTurnShowsItsCode) {
  fakes_.AddSoundCard();
  // No row has a second code for the whole build, unlike the recording's. The sound branch may
  // fail at any of its steps, and so may the overlay's connection and the rendering of the
  // preview. The last row is the component's return to live: it comes after everything else is
  // connected, and refusing it still takes the whole graph down.
  const std::vector<Refusal> expected = {
      {GraphStage::kCreate, 0x00, {"0x0000000000000000"}, false},
      {GraphStage::kCreate, 0x01, {"0x0000000000000001"}, false},
      {GraphStage::kBuildStep, 0x00, {"0x0000001400000000"}, false},
      {GraphStage::kCreate, 0x0B, {"0x000000000000000B"}, false},
      {GraphStage::kCreate, 0x0C, {"0x000000000000000C"}, true},
      {GraphStage::kCreate, 0x0E, {"0x000000000000000E"}, false},
      {GraphStage::kCreate, 0x0F, {"0x000000000000000F"}, true},
      {GraphStage::kCreate, 0x03, {"0x0000000000000003"}, false},
      {GraphStage::kCreate, 0x04, {"0x0000000000000004"}, false},
      {GraphStage::kCreate, 0x05, {"0x0000000000000005"}, false},
      {GraphStage::kCreate, 0x05, {"0x0000000000000005"}, false},
      {GraphStage::kCreate, 0x05, {"0x0000000000000005"}, false},
      {GraphStage::kCreate, 0x09, {"0x0000000000000009"}, true},
      {GraphStage::kAdd, 0x0B, {"0x000000010000000B"}, false},
      {GraphStage::kAdd, 0x0B, {"0x000000010000000B"}, false},
      {GraphStage::kAdd, 0x0E, {"0x000000010000000E"}, false},
      {GraphStage::kAdd, 0x13, {"0x0000000100000013"}, false},
      {GraphStage::kAdd, 0x03, {"0x0000000100000003"}, false},
      {GraphStage::kAdd, 0x02, {"0x0000000100000002"}, false},
      {GraphStage::kAdd, 0x01, {"0x0000000100000001"}, false},
      {GraphStage::kAdd, 0x06, {"0x0000000100000006"}, false},
      {GraphStage::kAdd, 0x05, {"0x0000000100000005"}, false},
      {GraphStage::kAdd, 0x07, {"0x0000000100000007"}, true},
      {GraphStage::kPin, 0x19, {"0x0000000200000019"}, false},
      {GraphStage::kPin, 0x1E, {"0x000000020000001E"}, false},
      {GraphStage::kConnect, 0x0F, {"0x000000030000000F"}, false},
      {GraphStage::kPin, 0x26, {"0x0000000200000026"}, true},
      {GraphStage::kPin, 0x27, {"0x0000000200000027"}, true},
      {GraphStage::kConnect, 0x0C, {"0x000000030000000C"}, true},
      {GraphStage::kPin, 0x1F, {"0x000000020000001F"}, false},
      {GraphStage::kPin, 0x05, {"0x0000000200000005"}, false},
      {GraphStage::kConnect, 0x10, {"0x0000000300000010"}, false},
      {GraphStage::kPin, 0x25, {"0x0000000200000025"}, true},
      {GraphStage::kPin, 0x03, {"0x0000000200000003"}, true},
      {GraphStage::kConnect, 0x0E, {"0x000000030000000E"}, true},
      {GraphStage::kPin, 0x20, {"0x0000000200000020"}, false},
      {GraphStage::kPin, 0x09, {"0x0000000200000009"}, false},
      {GraphStage::kConnect, 0x03, {"0x0000000300000003"}, false},
      {GraphStage::kPin, 0x0C, {"0x000000020000000C"}, false},
      {GraphStage::kPin, 0x01, {"0x0000000200000001"}, false},
      {GraphStage::kConnect, 0x11, {"0x0000000300000011"}, false},
      {GraphStage::kPin, 0x02, {"0x0000000200000002"}, true},
      {GraphStage::kPin, 0x0D, {"0x000000020000000D"}, true},
      {GraphStage::kConnect, 0x12, {"0x0000000300000012"}, true},
      {GraphStage::kPin, 0x0E, {"0x000000020000000E"}, true},
      {GraphStage::kRender, 0x00, {"0x0000000400000000"}, true},
      {GraphStage::kPin, 0x04, {"0x0000000200000004"}, false},
      {GraphStage::kPin, 0x10, {"0x0000000200000010"}, false},
      {GraphStage::kConnect, 0x13, {"0x0000000300000013"}, false},
      {GraphStage::kPin, 0x11, {"0x0000000200000011"}, false},
      {GraphStage::kPin, 0x12, {"0x0000000200000012"}, true},
      {GraphStage::kBuildStep, 0x01, {"0x0000001400000001"}, true},
      {GraphStage::kConnect, 0x06, {kOverlayText}, true},
      {GraphStage::kPin, 0x13, {"0x0000000200000013"}, true},
      {GraphStage::kRender, 0x01, {"0x0000000400000001"}, true},
      {GraphStage::kPin, 0x14, {"0x0000000200000014"}, false},
      {GraphStage::kBuildStep, 0x06, {"0x0000001400000006"}, false},
  };
  // The path and the extra value stay the same in every run, so the refused position is the only
  // thing that differs between them.
  RefuseEachStep(
      expected, [](CGraphManager& manager) { return manager.BuildAnalogTimeShift("/tmp/ring.dat", 0); },
      GraphMode::kAnalogTimeShift, "analog_timeshift_failures.txt");
}

}  // namespace
}  // namespace zun::tvcore::testing
