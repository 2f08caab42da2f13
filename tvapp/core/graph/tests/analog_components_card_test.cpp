// The analog recording and time-shift graphs on the simulated card with the outside
// components the TV program uses: a recording of a few seconds is a program stream that
// ffprobe reads with the picture (and sound when the sound card's capture exists), and the
// time-shift graph shows the picture live, from its ring after the start of playing, and
// live again after the stop.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "card_fixture.h"
#include "tvcore/settings.h"
#include "win/profile.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::tvcore::testing {
namespace {

constexpr auto kDeadline = std::chrono::minutes(3);
constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr std::uintmax_t kRecordedBytes = 256 * 1024;
// The room left on the disk an analog recording fills: a second of the capture.
constexpr std::uintmax_t kFullDiskBytes = 64 * 1024;
constexpr LONGLONG kStoredBytes = 512 * 1024;
constexpr LONGLONG kPictures = 10;
constexpr int kRecordedPictures = 25;
constexpr AnalogRecordingParams kParams{352, 288, 1980};

// Polls `done` until it holds or the (generous) deadline passes.
template <class Done>
bool WaitUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

std::vector<std::string> ProbeLines(const std::string& arguments) {
  std::vector<std::string> lines;
  std::istringstream output(zun::testing::RunCommand("ffprobe -v error " + arguments));
  // ffprobe ends each line with a separator and adds empty ones: only the values count.
  for (std::string text; std::getline(output, text);) {
    while (!text.empty() && text.back() == ',') text.pop_back();
    if (!text.empty()) lines.push_back(text);
  }
  return lines;
}

class AnalogComponentsTest : public DeviceHostTest {
 protected:
  void SetUp() override {
    DeviceHostTest::SetUp();
    if (HasFatalFailure()) return;
    WritePrivateProfileString("REC_TYPE", "RecType", std::to_string(kRecTypeVideoAndAudio).c_str(), kSettingsFile);
    ASSERT_EQ(Control("signal 1 625"), "ok");
  }

  // Only a missing sound card may have been reported.
  void ExpectAtMostTheMissingSoundCard() {
    for (const std::string& box : BoxCodes()) EXPECT_EQ(box, "0x000000000000000C");
  }
};

TEST_F(AnalogComponentsTest, ARecordingIsAProgramStreamWithThePicture) {
  CGraphManager manager("");
  ASSERT_EQ(manager.BuildAnalogRecord(kParams), 1) << ::testing::PrintToString(BoxTexts());
  ExpectAtMostTheMissingSoundCard();
  const bool with_sound = manager.AudioCapture() != nullptr;
  const std::filesystem::path file = zun::testing::TestOutputDir("tvgraph") / "analog_recording.mpg";
  std::filesystem::remove(file);
  ASSERT_EQ(manager.SetRecordFile(file.string().c_str()), 1);
  ASSERT_EQ(manager.SetAnalogInput(VideoSource::kComposite), 1);
  ASSERT_EQ(manager.Run(), 1);
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return !error && size >= kRecordedBytes;
  })) << "the recording did not grow";
  ASSERT_EQ(manager.Stop(), 1);
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  EXPECT_EQ(ProbeLines("-show_entries format=format_name -of csv=p=0 '" + file.string() + "'"),
            std::vector<std::string>{"mpeg"});
  const std::vector<std::string> streams =
      ProbeLines("-show_entries stream=codec_type,width,height -of csv=p=0 '" + file.string() + "'");
  std::vector<std::string> expected = {"video,352,288"};
  if (with_sound) expected.push_back("audio");
  std::vector<std::string> sorted = streams;
  std::sort(sorted.begin(), sorted.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);
  // A few seconds of pictures.
  const std::vector<std::string> frames = ProbeLines(
      "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" + file.string() + "'");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_GE(std::stoi(frames[0]), kRecordedPictures);
}

// A recording onto a disk that fills up: the outside file writer's failed write ends the
// recording with the next DrainEvents, and the file keeps what was written before, which
// ffprobe reads; later runs of the graph leave it as it is.
TEST_F(AnalogComponentsTest, ARecordingOntoAFullDiskEndsKeepingItsFile) {
  CGraphManager manager("");
  ASSERT_EQ(manager.BuildAnalogRecord(kParams), 1) << ::testing::PrintToString(BoxTexts());
  ExpectAtMostTheMissingSoundCard();
  const std::filesystem::path file = zun::testing::TestOutputDir("tvgraph") / "analog_full_disk.mpg";
  std::filesystem::remove(file);
  ASSERT_EQ(manager.SetRecordFile(file.string().c_str()), 1);
  ASSERT_EQ(manager.SetAnalogInput(VideoSource::kComposite), 1);
  GraphEvents events;
  {
    const FileSizeLimit full_disk(kFullDiskBytes);
    ASSERT_TRUE(full_disk.Set());
    ASSERT_EQ(manager.Run(), 1);
    EXPECT_TRUE(WaitUntil([&] {
      events = manager.DrainEvents();
      return FAILED(events.recording_error);
    }));
  }
  EXPECT_EQ(events.recording_error, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
  const std::uintmax_t kept = std::filesystem::file_size(file);
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, kFullDiskBytes);
  ASSERT_EQ(manager.Stop(), 1);
  ASSERT_EQ(manager.Run(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(manager.Stop(), 1);
  EXPECT_EQ(manager.DrainEvents().recording_error, S_OK) << "no recording runs any more";
  EXPECT_EQ(std::filesystem::file_size(file), kept) << "later runs leave the file as it is";
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  EXPECT_EQ(
      ProbeLines("-show_entries stream=codec_type,width,height -select_streams v -of csv=p=0 '" + file.string() + "'"),
      std::vector<std::string>{"video,352,288"});
}

TEST_F(AnalogComponentsTest, TheTimeShiftShowsLiveFromTheRingAndLiveAgain) {
  CGraphManager manager("");
  const std::filesystem::path ring = zun::testing::TestOutputDir("tvgraph") / "analog_ring.dat";
  ASSERT_EQ(manager.BuildAnalogTimeShift(ring.string().c_str(), 0), 1) << ::testing::PrintToString(BoxTexts());
  ExpectAtMostTheMissingSoundCard();
  CNullSink* video = NullSinkOf(manager.Graph(), CLSID_NullVideoSink);
  ASSERT_NE(video, nullptr);
  ASSERT_EQ(manager.SetAnalogInput(VideoSource::kComposite), 1);
  ASSERT_EQ(manager.Run(), 1);
  auto pictures = [video] { return video->GetStats().samples; };
  auto position = [&manager](HRESULT (CGraphManager::*call)(LONGLONG*)) {
    LONGLONG value = -1;
    return (manager.*call)(&value) == S_OK ? value : -1;
  };
  auto written = [&] { return position(&CGraphManager::TimeShiftControlCall17); };
  auto played = [&] { return position(&CGraphManager::TimeShiftControlCall13); };

  // Live: the pictures pass through the component while the ring fills.
  ASSERT_TRUE(WaitUntil([&] { return pictures() >= kPictures && written() >= kStoredBytes; }))
      << pictures() << " pictures, " << written() << " bytes stored";

  // From the ring: back to its start, then on from there behind the input.
  ASSERT_EQ(manager.TimeShiftControlStart(), S_OK);
  EXPECT_EQ(manager.AnalogRecording(), 1);
  ASSERT_EQ(manager.TimeShiftControlCall14(0, 0), S_OK);
  LONGLONG seen = pictures();
  ASSERT_TRUE(WaitUntil([&] { return pictures() >= seen + kPictures && played() > 0; }))
      << pictures() - seen << " pictures from the ring, play position " << played();
  EXPECT_LT(played(), written()) << "playing from the ring runs behind the input";

  // Live again: the play position follows the input.
  ASSERT_EQ(manager.TimeShiftControlStop(), S_OK);
  EXPECT_EQ(manager.AnalogRecording(), 0);
  const LONGLONG written_at_stop = written();
  seen = pictures();
  ASSERT_TRUE(WaitUntil([&] { return pictures() >= seen + kPictures && played() >= written_at_stop; }))
      << pictures() - seen << " pictures live, play position " << played() << " of " << written_at_stop;
  EXPECT_EQ(manager.Stop(), 1);
}

}  // namespace
}  // namespace zun::tvcore::testing
