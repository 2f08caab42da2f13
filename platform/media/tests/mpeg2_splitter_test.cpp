// The MPEG-2 splitter on a program stream of the broadcast capture: its pins, its
// duration against ffprobe, the elementary streams it delivers against ffmpeg's, and a
// seek; a file that is no program stream is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "com/factory.h"
#include "com/ptr.h"
#include "media/async_source.h"
#include "media/graph.h"
#include "media/guids.h"
#include "media/mpeg2_splitter.h"
#include "media/null_sinks.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace {

using zun::com::ComPtr;

constexpr LONG kCompletionMs = 30000;

std::string RunCommand(const std::string& command, int* status) {
  zun::testing::CommandRun run = zun::testing::RunCommandStatus(command);
  *status = run.status;
  // A member of a local is not moved on return by itself, so the move saves copying the output.
  return std::move(run.output);
}

// A file that cannot be opened gives an empty vector and no error.
std::vector<BYTE> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives a null pointer when the filter has no pin of that name, which the refusal test relies on.
ComPtr<IPin> PinOf(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  filter->FindPin(name, pin.Put());
  return pin;
}

class SplitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zun::testing::HaveProgram("ffmpeg") || !zun::testing::HaveProgram("ffprobe")) {
      GTEST_SKIP() << "ffmpeg makes the program stream and is the oracle";
    }
    folder_ = zun::testing::ScratchDir();
    program_stream_ = folder_ / "capture.mpg";
    const std::string capture = zun::testing::TestData("streams/sd-mpeg2-mp2.ts").string();
    int status = 0;
    // Streams are copied, not encoded again, here and in the command below. The two elementary
    // files are therefore the exact bytes the splitter should deliver from the program stream.
    RunCommand("ffmpeg -nostdin -v error -y -i '" + capture + "' -c copy -f vob '" + program_stream_.string() + "'",
               &status);
    ASSERT_EQ(status, 0);
    RunCommand("ffmpeg -nostdin -v error -y -i '" + program_stream_.string() + "' -map 0:v -c copy -f mpeg2video '" +
                   (folder_ / "video.m2v").string() + "' -map 0:a -c copy -f mp2 '" + (folder_ / "audio.mp2").string() +
                   "'",
               &status);
    ASSERT_EQ(status, 0);
  }

  // The file source and the splitter joined in a new graph, null sinks on both outputs.
  void Build(const std::filesystem::path& file) {
    ASSERT_EQ(zun::media::CreateFilterGraph(graph_.Put()), S_OK);
    const std::string narrow = file.string();
    // Widens the path one byte at a time, which suits ASCII paths only.
    const std::wstring wide(narrow.begin(), narrow.end());
    ASSERT_EQ(graph_->AddSourceFilter(wide.c_str(), L"Source", source_.Put()), S_OK);
    ASSERT_EQ(zun::media::CreateMpeg2Splitter(splitter_.Put()), S_OK);
    ASSERT_EQ(graph_->AddFilter(splitter_.Get(), nullptr), S_OK);
    // The result is kept rather than asserted, because one test expects this connection to fail.
    connected_ =
        graph_->ConnectDirect(PinOf(source_.Get(), L"Output").Get(), PinOf(splitter_.Get(), L"Input").Get(), nullptr);
  }

  // Call this only after Build has connected the source: a splitter that has refused its input has
  // no video pin to attach to.
  void AttachSinks() {
    video_ = new CNullVideoSink();
    audio_ = new CNullAudioSink();
    ASSERT_EQ(graph_->AddFilter(video_.Get(), L"Video sink"), S_OK);
    ASSERT_EQ(graph_->AddFilter(audio_.Get(), L"Audio sink"), S_OK);
    ComPtr<IPin> video_in;
    ComPtr<IPin> audio_in;
    ASSERT_EQ(zun::com::ComPtr<IBaseFilter>(video_.Get())->FindPin(L"In", video_in.Put()), S_OK);
    ASSERT_EQ(zun::com::ComPtr<IBaseFilter>(audio_.Get())->FindPin(L"In", audio_in.Put()), S_OK);
    ASSERT_EQ(graph_->ConnectDirect(PinOf(splitter_.Get(), L"Video").Get(), video_in.Get(), nullptr), S_OK);
    ASSERT_EQ(graph_->ConnectDirect(PinOf(splitter_.Get(), L"Audio").Get(), audio_in.Get(), nullptr), S_OK);
  }

  std::filesystem::path folder_;
  std::filesystem::path program_stream_;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IBaseFilter> source_;
  ComPtr<IBaseFilter> splitter_;
  ComPtr<CNullSink> video_;
  ComPtr<CNullSink> audio_;
  // An ASSERT inside Build leaves only Build. Starting from a failure makes the caller's check of
  // this value stop the test in that case too.
  HRESULT connected_ = E_FAIL;
};

TEST_F(SplitterTest, DeliversBothStreamsWholeAndKnowsTheDuration) {
  Build(program_stream_);
  ASSERT_EQ(connected_, S_OK);
  AttachSinks();
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(PinOf(splitter_.Get(), L"Video").As(&seeking), S_OK);
  LONGLONG duration = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  int status = 0;
  const double probed = std::atof(
      RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + program_stream_.string() + "'",
                 &status)
          .c_str());
  // Durations are in units of 100 nanoseconds, and dividing by UNITS gives seconds. One second of
  // difference from the probed value is allowed.
  EXPECT_NEAR(static_cast<double>(duration) / UNITS, probed, 1.0);

  ComPtr<IMediaControl> control = graph_.As<IMediaControl>();
  ASSERT_EQ(control->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(graph_.As<IMediaEvent>()->WaitForCompletion(kCompletionMs, &code), S_OK);
  EXPECT_EQ(control->Stop(), S_OK) << "a stop after the end is no failure";
  const std::vector<BYTE> video = ReadFile(folder_ / "video.m2v");
  const std::vector<BYTE> audio = ReadFile(folder_ / "audio.mp2");
  // The byte count is compared before the checksum, so a failure tells missing or extra data from
  // altered data.
  EXPECT_EQ(video_->GetStats().bytes, static_cast<LONGLONG>(video.size()));
  EXPECT_EQ(video_->GetStats().checksum, zun::media::Checksum(video.data(), video.size()));
  EXPECT_EQ(audio_->GetStats().bytes, static_cast<LONGLONG>(audio.size()));
  EXPECT_EQ(audio_->GetStats().checksum, zun::media::Checksum(audio.data(), audio.size()));
}

TEST_F(SplitterTest, ASeekGoesOnFromThePackOfTheTarget) {
  Build(program_stream_);
  ASSERT_EQ(connected_, S_OK);
  AttachSinks();
  ComPtr<IMediaSeeking> seeking = graph_.As<IMediaSeeking>();
  LONGLONG duration = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  LONGLONG middle = duration / 2;
  // The seek is made while the graph is stopped, so the run below starts at the new position.
  ASSERT_EQ(seeking->SetPositions(&middle, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ComPtr<IMediaControl> control = graph_.As<IMediaControl>();
  ASSERT_EQ(control->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(graph_.As<IMediaEvent>()->WaitForCompletion(kCompletionMs, &code), S_OK);
  control->Stop();
  const auto whole = ReadFile(folder_ / "video.m2v").size();
  const auto delivered = static_cast<std::size_t>(video_->GetStats().bytes);
  // Half the time is not exactly half the bytes, as the bit rate varies and delivery starts at a
  // pack. For a video of 8 MB, anything between 2 and 6 MB passes.
  EXPECT_GT(delivered, whole / 4) << "about the second half";
  EXPECT_LT(delivered, whole * 3 / 4);
  // The segment carries the position that was asked for, even if the data starts at a pack near
  // it.
  EXPECT_EQ(video_->GetStats().segment_start, middle);
}

TEST_F(SplitterTest, RefusesWhatIsNoProgramStream) {
  // This is the transport stream from which the set-up makes its program stream: the same pictures
  // and sound in a container the splitter does not take.
  Build(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"));
  EXPECT_NE(connected_, S_OK);
  EXPECT_FALSE(PinOf(splitter_.Get(), L"Video"));
}

}  // namespace
