// Play modes and sources on fakes: the analog recording's sizes and bit rates, the fall-back
// to live viewing, the recording moved to its final name, the multiplexer's mode from the
// program's streams, and the source switches.
#include <filesystem>
#include <fstream>

#include "tvcore/window/play_modes.h"
#include "win/paths.h"
#include "window_fakes.h"

namespace zun::tvcore::testing {
namespace {

using PlayModesTest = WindowHarness;

TEST(AnalogRecordingParams, FollowTheSettingsTable) {
  struct Case {
    int quality;
    int system;
    int size;
    int width;
    int height;
    int bit_rate;
  };
  for (const Case& c : {Case{1, 0, 1, 320, 240, 1800}, Case{3, 0, 5, 720, 480, 3000}, Case{2, 1, 4, 720, 576, 4000},
                        Case{3, 1, 1, 352, 288, 990}, Case{2, 0, 3, 640, 240, 2400},
                        // Outside the table: its first row, Quality 1.
                        Case{9, 0, 1, 320, 240, 1800}, Case{1, 1, 5, 320, 240, 1800}, Case{2, 7, 2, 320, 240, 1200}}) {
    const AnalogRecordingParams params = AnalogRecordingParamsOf(c.quality, c.system, c.size);
    EXPECT_EQ(params.width, c.width) << c.quality << c.system << c.size;
    EXPECT_EQ(params.height, c.height) << c.quality << c.system << c.size;
    EXPECT_EQ(params.bitRate, c.bit_rate) << c.quality << c.system << c.size;
  }
}

TEST_F(PlayModesTest, AFileThatIsNotMpegFallsBackToLiveViewing) {
  StartedWithGraph();
  Graph().playback_kind = kPlaybackNothing;
  Graph().playback_seconds = 99;
  window_.state.playback_duration = 12;
  EXPECT_EQ(window_.modes.SetPlayMode(PlayMode::kPlayback, "C:\\x.txt", 0), PlayMode::kLive);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Error!It is not MEPGII format!"}));
  EXPECT_EQ(Graph().Mode(), GraphMode::kDvbtLive);
  EXPECT_EQ(Entries("mixer SelectSourceLine"), (Log{"mixer SelectSourceLine 1"})) << "playback mutes the line input";

  EXPECT_EQ(window_.state.playback_duration, 0) << "no length for the control panel's seek bar";
  EXPECT_FALSE(window_.state.playback_file_unusable) << "the file was read";

  // A file the graph cannot read at all: no box here, the control panel names the file.
  Graph().playback_kind = kPlaybackUnreadable;
  EXPECT_EQ(window_.modes.SetPlayMode(PlayMode::kPlayback, "C:\\noise.mpg", 0), PlayMode::kLive);
  EXPECT_EQ(Boxes().size(), 1u) << "nothing more said";
  EXPECT_TRUE(window_.state.playback_file_unusable);
  EXPECT_EQ(Graph().Mode(), GraphMode::kDvbtLive);

  log_.clear();
  Graph().playback_kind = kPlaybackAudioOnly;
  Graph().playback_seconds = 754;
  EXPECT_EQ(window_.modes.SetPlayMode(PlayMode::kPlayback, "C:\\tone.mp3", 0), PlayMode::kPlayback);
  EXPECT_TRUE(window_.state.audio_only);
  EXPECT_FALSE(window_.state.playback_file_unusable);
  EXPECT_EQ(window_.state.playback_duration, 754) << "the file's length, kept for the control panel";
}

// The finished recording takes its final name; a file made under that name after the
// control panel chose it is never replaced: the recording stays under its working name
// and PlaybackFile keeps what it named.
TEST_F(PlayModesTest, AFinishedRecordingTakesItsFinalNameButNeverReplacesAFile) {
  StartedWithGraph();
  const auto write = [](const std::string& path, const std::string& text) {
    std::filesystem::create_directories(zun::win::HostPath(path).parent_path());
    std::ofstream(zun::win::HostPath(path), std::ios::binary) << text;
  };
  const auto read = [](const std::string& path) {
    std::string text;
    std::getline(std::ifstream(zun::win::HostPath(path)), text);
    return text;
  };
  const auto playback_file = [this] {
    char playback[64] = {};
    GetPrivateProfileString("HW_INFO", "PlaybackFile", "", playback, sizeof(playback), settings_.File().c_str());
    return std::string(playback);
  };
  struct Case {
    const char* final_name;
    const char* older;  // a file already there under the final name, or nothing
    const char* playback_file;
  };
  std::filesystem::create_directories(zun::win::HostPath("C:\\Rec"));
  for (const Case& c : {Case{"C:\\Rec\\final.mpg", nullptr, "C:\\Rec\\final.mpg"},
                        Case{"C:\\Rec\\taken.mpg", "older", "C:\\Rec\\final.mpg"}}) {
    write("C:\\ZunRecord.tmp", "new recording");
    if (c.older != nullptr) write(c.final_name, c.older);
    window_.state.recording_path = "C:\\ZunRecord.tmp";
    panel_.recording_pending = true;
    log_.clear();
    EXPECT_EQ(window_.modes.SetPlayMode(PlayMode::kLive, c.final_name, 0), PlayMode::kLive);
    // The writer lets go of the temporary file before the live graph runs again.
    EXPECT_EQ(Entries("graph SetRecordFile"), (Log{"graph SetRecordFile "}));
    EXPECT_EQ(read(c.final_name), c.older != nullptr ? c.older : "new recording") << c.final_name;
    EXPECT_EQ(std::filesystem::exists(zun::win::HostPath("C:\\ZunRecord.tmp")), c.older != nullptr) << c.final_name;
    EXPECT_EQ(playback_file(), c.playback_file);
    EXPECT_FALSE(panel_.recording_pending);
  }
  EXPECT_EQ(read("C:\\ZunRecord.tmp"), "new recording") << "kept under its working name";
}

TEST_F(PlayModesTest, RecordingSetsTheMultiplexerFromTheProgramsStreams) {
  StartedWithGraph();
  ASSERT_EQ(window_.selector.SelectProgram(2), 1);  // sound only
  log_.clear();
  EXPECT_EQ(window_.modes.SetPlayMode(PlayMode::kRecord, "C:\\rec.mpg", 0), PlayMode::kRecord);
  EXPECT_EQ(Entries("graph SetMuxMode"), (Log{"graph SetMuxMode 2"}));
  const Log order = Entries("graph S");
  EXPECT_EQ(order.front(), "graph SetAspectCallback off");

  window_.state.video_source = VideoSource::kComposite;
  WritePrivateProfileString("ANALOG_RECORDING", "Quality", "2", settings_.File().c_str());
  WritePrivateProfileString("ANALOG_RECORDING", "Video_System", "1", settings_.File().c_str());
  WritePrivateProfileString("ANALOG_RECORDING", "Recording_Size", "4", settings_.File().c_str());
  WritePrivateProfileString("REC_TYPE", "RecType", "2", settings_.File().c_str());
  log_.clear();
  EXPECT_EQ(window_.modes.SetPlayMode(PlayMode::kRecord, "C:\\rec.mp3", 0), PlayMode::kRecord);
  EXPECT_EQ(Entries("graph BuildAnalogRecord"), (Log{"graph BuildAnalogRecord 720x576 4000"}));
  EXPECT_EQ(Entries("graph SetMuxMode"), (Log{"graph SetMuxMode 2"}));
}

// A recording the graph manager ended on a write failure or because the card stopped
// answering (announced with the graph's event message): the panel stops it as its Stop
// button does; a full disk or a file the file system cannot make larger is then told with
// the disk-space warning for the recording's drive, a card that stopped answering with a
// box that says so. Outside record mode nothing happens; during a program change the stop
// waits for the change's end.
TEST_F(PlayModesTest, ARecordingEndedByAFailureIsStoppedAndAFullDiskOrALostCardIsTold) {
  StartedWithGraph();
  const std::string full = "Your harddisk D:\\ has not enough free disk space for capture file!";
  const std::string card = "The card stopped answering, so the recording has ended.";
  const std::string stop_all = "panel Run " + std::to_string(static_cast<int>(PanelCommand::kStopAll));
  struct Case {
    PlayMode panel_mode;
    HRESULT error;
    bool stopped;
    std::string told;  // the box shown, or none
  };
  const Case cases[] = {
      {PlayMode::kRecord, HRESULT_FROM_WIN32(ERROR_DISK_FULL), true, full},
      {PlayMode::kRecord, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), true, full},
      {PlayMode::kRecord, HRESULT_FROM_WIN32(ERROR_NOT_READY), true, card},
      {PlayMode::kRecord, E_FAIL, true, ""},
      {PlayMode::kLive, HRESULT_FROM_WIN32(ERROR_DISK_FULL), false, ""},
      {PlayMode::kLive, HRESULT_FROM_WIN32(ERROR_NOT_READY), false, ""},
      {PlayMode::kRecord, S_OK, false, ""},
  };
  window_.state.recording_path = "D:\\ZunRecord.tmp";
  std::size_t boxes = Boxes().size();
  for (const Case& c : cases) {
    panel_.play_mode = c.panel_mode;
    log_.clear();
    Graph().events = GraphEvents{1, c.error};
    window_.router.Handle(kGraphEvent, 0, 0);
    EXPECT_EQ(Entries("graph DrainEvents").size(), 1u);
    EXPECT_EQ(Entries("panel Run"), c.stopped ? Log{stop_all} : Log{}) << std::hex << c.error;
    const std::vector<std::string> shown = Boxes();
    EXPECT_EQ(std::vector<std::string>(shown.begin() + static_cast<std::ptrdiff_t>(boxes), shown.end()),
              c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told})
        << std::hex << c.error;
    boxes = shown.size();
  }

  panel_.play_mode = PlayMode::kRecord;
  log_.clear();
  window_.BeginChange();
  Graph().events = GraphEvents{1, HRESULT_FROM_WIN32(ERROR_DISK_FULL)};
  window_.router.Handle(kGraphEvent, 0, 0);
  EXPECT_TRUE(Entries("panel Run").empty()) << "held during the program change";
  window_.EndChange();
  EXPECT_EQ(Entries("panel Run"), Log{stop_all});
  EXPECT_EQ(Boxes().back(), full);
}

TEST_F(PlayModesTest, AFailedAnalogTimeShiftGoesBackToTheLivePreview) {
  StartedWithGraph();
  window_.state.video_source = VideoSource::kComposite;
  graph_factory_.refuse.insert("BuildAnalogTimeShift C:\\ts.mpg 1");
  EXPECT_EQ(window_.modes.SetPlayMode(PlayMode::kTimeShift, "C:\\ts.mpg", 1), PlayMode::kLive);
  EXPECT_EQ(Graph().Mode(), GraphMode::kAnalogPreview);
  EXPECT_TRUE(window_.state.still_frame) << "the picture froze for the time-shift";
}

TEST_F(PlayModesTest, SourceSwitchesRebuildAndReselect) {
  StartedWithGraph();
  window_.modes.SetSource(VideoSource::kComposite);
  EXPECT_EQ(Graph().Mode(), GraphMode::kAnalogPreview);
  EXPECT_EQ(Entries("mixer SetSourceLineState"), (Log{"mixer SetSourceLineState 0"}));
  log_.clear();
  window_.modes.SetSource(VideoSource::kComposite);
  EXPECT_TRUE(log_.empty()) << "composite to composite does nothing";
  window_.modes.SetSource(VideoSource::kDvbt);
  EXPECT_EQ(Entries("tune"), (Log{"tune 474000"})) << "back to DVB-T tunes the current program again";
  EXPECT_EQ(Graph().selected, 1);
  EXPECT_EQ(Entries("mixer SetSourceLineState"), (Log{"mixer SetSourceLineState 1"}));
}

}  // namespace
}  // namespace zun::tvcore::testing
