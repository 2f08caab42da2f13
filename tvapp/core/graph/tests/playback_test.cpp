// File playback through the graph manager: a program stream through the MPEG-2 splitter
// and the suite's decoders (kind, duration against ffprobe, every picture against
// mpvdec, seeking and the end), and an MP3 file to its end.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "es_source.h"
#include "filter_support.h"
#include "graph_fixture.h"
#include "media/null_sinks.h"
#include "zun/testing/test_paths.h"

namespace zun::tvcore::testing {
namespace {

using zun::com::ComPtr;

// Upper limit for WaitForCompletion, in milliseconds: a graph that never completes fails the
// assertion instead of hanging the run.
constexpr LONG kCompletionMs = 60000;

double FfprobeDuration(const std::filesystem::path& file) {
  int status = 0;
  const std::string text = zun::mux::testing::RunCapture(
      "ffprobe -v error -show_entries format=duration -of csv=p=0 " + zun::mux::testing::Quote(file), &status);
  // When ffprobe fails the result is -1, which is more than the allowed second away from any
  // positive duration, so the comparison fails.
  return status == 0 ? std::atof(text.c_str()) : -1;
}

class PlaybackTest : public GraphTestBase {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so the tests can rely on recording_.
    if (!zun::testing::HaveProgram("ffmpeg") || !zun::testing::HaveProgram("ffprobe")) {
      GTEST_SKIP() << "ffmpeg makes the program stream and ffprobe is the oracle";
    }
    recording_ = zun::testing::ScratchDir() / "recording.mpg";
    int status = 0;
    // "-c copy" repacks the streams without encoding them again, and "-f vob" makes the result an
    // MPEG program stream.
    zun::mux::testing::RunCapture("ffmpeg -nostdin -v error -y -i " +
                                      zun::mux::testing::Quote(zun::testing::TestData("streams/sd-mpeg2-mp2.ts")) +
                                      " -c copy -f vob " + zun::mux::testing::Quote(recording_),
                                  &status);
    ASSERT_EQ(status, 0);
  }
  std::filesystem::path recording_;
};

TEST_F(PlaybackTest, AProgramStreamPlaysEveryPictureAndSeeks) {
  CGraphManager manager("");
  int kind = 0;
  // Starts at a value no file has, so an output that was never written shows.
  int duration = -1;
  ASSERT_EQ(manager.BuildPlaybackGraph(recording_.c_str(), &kind, &duration), 1)
      << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(manager.Mode(), GraphMode::kFilePlayback);
  EXPECT_EQ(kind, kPlaybackVideoAndAudio);
  // The manager gives whole seconds and ffprobe a fraction, hence the tolerance of one second.
  EXPECT_NEAR(duration, FfprobeDuration(recording_), 1.0);
  // 99 marks the variable as untouched. This call also passes null for the duration.
  int again_kind = 99;
  EXPECT_EQ(manager.BuildPlaybackGraph(recording_.c_str(), &again_kind, nullptr), 1);
  EXPECT_EQ(again_kind, 99) << "a second build leaves the outputs alone";

  // Bare pointers into the graph, to be used while the manager keeps it.
  CNullSink* video = NullSinkOf(manager.Graph(), CLSID_NullVideoSink);
  CNullSink* audio = NullSinkOf(manager.Graph(), CLSID_NullAudioSink);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  std::mutex mutex;
  std::vector<std::string> sums;
  // Has to be set before Run, or the first pictures would be missed. The hook runs on the thread
  // that delivers the samples, so the list is locked.
  video->SetSampleHook([&](IMediaSample* sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::lock_guard lock(mutex);
    // Sums the bytes in use, not the whole buffer, which may be larger than the picture.
    sums.push_back(zun::videodec::testing::Md5Hex(data, static_cast<size_t>(sample->GetActualDataLength())));
  });

  LONGLONG position = -1;
  // Asked once before Run: a second look at position 0 would already report the end, as the next
  // test shows.
  EXPECT_EQ(manager.IsPlaybackAtEnd(&position), 0) << "a fresh playback at 0 is not at its end";
  EXPECT_EQ(position, 0);
  ASSERT_EQ(manager.Run(), 1);
  LONG code = 0;
  // The completion event comes from the graph itself, through its IMediaEvent interface.
  ComPtr<IMediaEvent> events = ComPtr<IGraphBuilder>(manager.Graph()).As<IMediaEvent>();
  ASSERT_EQ(events->WaitForCompletion(kCompletionMs, &code), S_OK);
  EXPECT_EQ(manager.IsPlaybackAtEnd(&position), 1);
  EXPECT_GT(audio->GetStats().bytes, 0);
  {
    std::lock_guard lock(mutex);
    // Comparing the lists checks number, order and content, so a dropped, repeated or swapped
    // picture fails.
    EXPECT_EQ(sums, zun::videodec::testing::MpvdecMd5(recording_, "--format yuy2 --deinterlace 1"));
  }

  manager.Stop();
  // Integer division: a duration of 5 seeks to 2, and both sides round alike.
  EXPECT_EQ(manager.SeekTo(duration / 2), duration / 2);
  EXPECT_EQ(manager.GetPositionSeconds(), duration / 2);
  EXPECT_EQ(manager.SeekTo(0), 0) << "0 is a seek, not a failure";
  EXPECT_EQ(manager.GetPositionSeconds(), 0);
}

// A playback that stays at 0 (it never started) reports its end at the second look,
// as a control panel polling once a second sees it.
TEST_F(PlaybackTest, APlaybackThatNeverLeavesZeroEnds) {
  // Run is not called in this test, so the position cannot leave 0.
  CGraphManager manager("");
  int kind = 0;
  int duration = -1;
  ASSERT_EQ(manager.BuildPlaybackGraph(recording_.c_str(), &kind, &duration), 1);
  LONGLONG position = -1;
  EXPECT_EQ(manager.IsPlaybackAtEnd(&position), 0) << "the first look gives it time to start";
  EXPECT_EQ(position, 0);
  EXPECT_EQ(manager.IsPlaybackAtEnd(&position), 1);
  EXPECT_EQ(manager.IsPlaybackAtEnd(&position), 1) << "and it stays ended";
  EXPECT_EQ(manager.SeekTo(0), 0);
  EXPECT_EQ(manager.IsPlaybackAtEnd(&position), 0) << "a seek starts the detection afresh";
}

TEST_F(PlaybackTest, AnMp3FilePlaysToItsEnd) {
  // The extension is in upper case, so the build has to cope with that spelling as well.
  const auto mp3 = zun::testing::ScratchDir() / "tone.MP3";
  int status = 0;
  // Three seconds of a 440 Hz tone. Version 0 leaves out the ID3v2 tag, so the file begins with
  // audio data.
  zun::mux::testing::RunCapture(
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=3 -c:a libmp3lame -id3v2_version 0 " +
          zun::mux::testing::Quote(mp3),
      &status);
  if (status != 0) GTEST_SKIP() << "ffmpeg without an MP3 encoder";
  CGraphManager manager("");
  int kind = 0;
  int duration = -1;
  ASSERT_EQ(manager.BuildPlaybackGraph(mp3.c_str(), &kind, &duration), 1) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(kind, kPlaybackAudioOnly);
  // The encoder may pad the tone, and the manager reports whole seconds.
  EXPECT_NEAR(duration, 3, 1);
  ASSERT_EQ(manager.Run(), 1);
  LONG code = 0;
  ComPtr<IMediaEvent> events = ComPtr<IGraphBuilder>(manager.Graph()).As<IMediaEvent>();
  ASSERT_EQ(events->WaitForCompletion(kCompletionMs, &code), S_OK);
  LONGLONG position = 0;
  EXPECT_EQ(manager.IsPlaybackAtEnd(&position), 1);
  CNullSink* audio = NullSinkOf(manager.Graph(), CLSID_NullAudioSink);
  ASSERT_NE(audio, nullptr);
  // 3 s * 44100 samples * 2 bytes for one channel = 264600 bytes. The tolerance is a thirtieth,
  // 8820 bytes or 0.1 s, which leaves room for the encoder's padding.
  constexpr LONGLONG kThreeSecondsMono = 3 * 44100 * 2;
  EXPECT_NEAR(audio->GetStats().bytes, kThreeSecondsMono, kThreeSecondsMono / 30) << "the three seconds of the tone";
}

// Files that are no recording (random bytes, with an MPEG name or none, or a file that
// cannot be opened): the build fails without a box and says that the file is unusable,
// leaving no graph.
TEST_F(GraphTestBase, AFileThatIsNoRecordingFailsWithoutABoxAsUnusable) {
  // Runs on the base fixture and not on PlaybackTest, so it needs neither ffmpeg nor ffprobe.
  std::string noise(200000, '\0');
  // A fixed seed gives the same bytes in every run. The arithmetic is unsigned and wraps by
  // definition.
  std::uint32_t state = 12345;
  for (char& byte : noise) {
    state = state * 1103515245u + 12345u;
    // Takes the top byte, as the low bits of such a generator repeat after short periods.
    byte = static_cast<char>(state >> 24);
  }
  const auto mpeg = zun::testing::ScratchDir() / "noise.mpg";
  const auto bare = zun::testing::ScratchDir() / "noise";
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is opened below.
  for (const auto& file : {mpeg, bare}) std::ofstream(file, std::ios::binary) << noise;
  // "missing.mpg" is never written; it is the file that cannot be opened.
  for (const auto& file : {mpeg, bare, zun::testing::ScratchDir() / "missing.mpg"}) {
    SCOPED_TRACE(file.filename().string());
    // Boxes add up over the three turns, so the count is compared with the one before this build.
    const std::size_t boxes_before = BoxTexts().size();
    CGraphManager manager("");
    int kind = 0;
    EXPECT_EQ(manager.BuildPlaybackGraph(file.c_str(), &kind, nullptr), 0);
    EXPECT_EQ(kind, kPlaybackUnreadable);
    EXPECT_EQ(BoxTexts().size(), boxes_before) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(manager.Mode(), GraphMode::kNone);
    // A failed build must not leave a half-built graph behind in the manager.
    EXPECT_EQ(manager.Graph(), nullptr);
  }
}

}  // namespace
}  // namespace zun::tvcore::testing
