// The outside demultiplexer with the outside video and audio decoders in a graph, on a
// program stream ffmpeg made from the shipped capture: every picture comes out as the
// suite's mpvdec decodes it (MD5 per frame), the sound as long as ffmpeg decodes it, in the
// types the Overlay Mixer and the sound renderer take; and the demultiplexer picks a stream
// up at its next pack when joined inside one (its streams as ffmpeg copies them out).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <vector>

#include "com/factory.h"
#include "filter_support.h"
#include "media/format.h"
#include "media/graph.h"
#include "media/media_type.h"
#include "media/null_sinks.h"
#include "media/outside_components.h"
#include "media/push_source.h"
#include "mux_test_graph.h"
#include "zun/testing/test_paths.h"

namespace zun::outside {
namespace {

using zun::com::ComPtr;
using zun::mux::testing::PinOf;
using zun::mux::testing::ProgramStream;
using zun::mux::testing::Quote;
using zun::mux::testing::ReadFile;
using zun::mux::testing::RunCapture;

constexpr DWORD kWait = 60'000;
constexpr LONG kPushBytes = 4224;  // the time-shift component's blocks

// The shipped capture as a program stream, made once by ffmpeg.
const std::filesystem::path& ProgramStreamFile() {
  static const std::filesystem::path file = [] {
    const std::filesystem::path out = zun::testing::ScratchDir() / "capture.mpg";
    int status = 0;
    RunCapture("ffmpeg -nostdin -v error -y -i " + Quote(zun::testing::TestData("streams/sd-mpeg2-mp2.ts")) +
                   " -c copy -f vob " + Quote(out),
               &status);
    return status == 0 ? out : std::filesystem::path();
  }();
  return file;
}

struct Graph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<CFilePushSource> source;
  ComPtr<IBaseFilter> demux;

  explicit Graph(std::vector<BYTE> bytes) {
    EXPECT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
    EXPECT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
    CFilePushSource::Options options;
    options.type = CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM);
    options.sample_bytes = kPushBytes;
    source = new CFilePushSource(std::move(bytes), options);
    EXPECT_EQ(graph->AddFilter(source.Get(), L"Source"), S_OK);
    demux = Make(CLSID_OutsideDemultiplexer, L"Outside Demultiplexer");
    // The TV program takes the demultiplexer's first pin as its input.
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> first;
    EXPECT_EQ(demux->EnumPins(pins.Put()), S_OK);
    EXPECT_EQ(pins->Next(1, first.Put(), nullptr), S_OK);
    EXPECT_EQ(graph->ConnectDirect(PinOf(source.Get(), L"Output").Get(), first.Get(), nullptr), S_OK);
  }

  ComPtr<IBaseFilter> Make(REFCLSID clsid, const wchar_t* name) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()), S_OK);
    EXPECT_EQ(graph->AddFilter(filter.Get(), name), S_OK);
    return filter;
  }

  void Connect(IBaseFilter* from, const wchar_t* out, IPin* in) {
    ASSERT_EQ(graph->ConnectDirect(PinOf(from, out).Get(), in, nullptr), S_OK) << "from pin " << out;
  }
};

TEST(OutsidePlaybackTest, TheDecodersGiveEveryPictureAndSoundFrameOfTheProgramStream) {
  if (!zun::testing::HaveProgram("ffmpeg") || !zun::testing::HaveProgram("ffprobe")) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  ASSERT_FALSE(ProgramStreamFile().empty());
  Graph graph(ReadFile(ProgramStreamFile()));
  ComPtr<IBaseFilter> video_decoder = graph.Make(CLSID_OutsideVideoDecoder, L"Outside Video Decoder");
  ComPtr<IBaseFilter> audio_decoder = graph.Make(CLSID_OutsideAudioDecoder, L"Outside Audio Decoder");
  ComPtr<CNullVideoSink> video_sink(new CNullVideoSink);
  ComPtr<CNullAudioSink> audio_sink(new CNullAudioSink);
  ASSERT_EQ(graph.graph->AddFilter(video_sink.Get(), L"Video sink"), S_OK);
  ASSERT_EQ(graph.graph->AddFilter(audio_sink.Get(), L"Audio sink"), S_OK);
  graph.Connect(graph.demux.Get(), L"Video", PinOf(video_decoder.Get(), L"Video Input").Get());
  graph.Connect(video_decoder.Get(), L"Video Output", video_sink->InputPin());
  graph.Connect(graph.demux.Get(), L"Audio", PinOf(audio_decoder.Get(), L"XForm In").Get());
  graph.Connect(audio_decoder.Get(), L"XFrom Out", audio_sink->InputPin());

  // The types the Overlay Mixer and the sound renderer take.
  AM_MEDIA_TYPE video_type{};
  ASSERT_EQ(PinOf(video_decoder.Get(), L"Video Output")->ConnectionMediaType(&video_type), S_OK);
  const CMediaType video(video_type);
  FreeMediaType(video_type);
  EXPECT_EQ(video.subtype, MEDIASUBTYPE_YUY2);
  const BITMAPINFOHEADER* picture = zun::media::BitmapHeader(video);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->biWidth, 720);
  EXPECT_EQ(picture->biHeight, 576);
  AM_MEDIA_TYPE audio_type{};
  ASSERT_EQ(PinOf(audio_decoder.Get(), L"XFrom Out")->ConnectionMediaType(&audio_type), S_OK);
  const CMediaType audio(audio_type);
  FreeMediaType(audio_type);
  EXPECT_EQ(audio.subtype, MEDIASUBTYPE_PCM);

  std::mutex mutex;
  std::vector<REFERENCE_TIME> starts;
  std::vector<std::string> frames;
  video_sink->SetSampleHook([&](IMediaSample* sample) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::lock_guard lock(mutex);
    starts.push_back(sample->GetTime(&start, &stop) == S_OK ? start : -1);
    frames.push_back(zun::videodec::testing::Md5Hex(data, static_cast<std::size_t>(sample->GetActualDataLength())));
  });
  ASSERT_EQ(graph.control->Run(), S_OK);
  ASSERT_TRUE(video_sink->WaitForEndOfStream(kWait));
  ASSERT_TRUE(audio_sink->WaitForEndOfStream(kWait));
  ASSERT_EQ(graph.control->Stop(), S_OK);

  const std::vector<std::string> expected = zun::videodec::testing::MpvdecMd5(ProgramStreamFile(), "--format yuy2");
  ASSERT_GT(expected.size(), 20u);
  const std::size_t pcm_bytes =
      RunCapture("ffmpeg -nostdin -v quiet -i " + Quote(ProgramStreamFile()) + " -map 0:a -f s16le - 2>/dev/null")
          .size();
  EXPECT_EQ(static_cast<std::size_t>(audio_sink->GetStats().bytes), pcm_bytes);
  std::lock_guard lock(mutex);
  EXPECT_EQ(frames, expected);
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_EQ(starts[i] - starts[i - 1], 400'000) << "picture " << i << " a frame after the one before";
  }
}

// Sound of another rate than the agreed 48 kHz (the demultiplexer's type cannot know it
// before the stream comes): the first PCM sample carries the stream's own type.
TEST(OutsidePlaybackTest, SoundOfAnotherRateCarriesItsTypeOnTheFirstSample) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::filesystem::path file = zun::testing::ScratchDir() / "tone-44100.mpg";
  int status = 0;
  RunCapture(
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -c:a mp2 -b:a 224k "
      "-f vob " +
          Quote(file),
      &status);
  ASSERT_EQ(status, 0);
  Graph graph(ReadFile(file));
  ComPtr<IBaseFilter> audio_decoder = graph.Make(CLSID_OutsideAudioDecoder, L"Outside Audio Decoder");
  ComPtr<CNullAudioSink> sink(new CNullAudioSink);
  ASSERT_EQ(graph.graph->AddFilter(sink.Get(), L"Audio sink"), S_OK);
  graph.Connect(graph.demux.Get(), L"Audio", PinOf(audio_decoder.Get(), L"XForm In").Get());
  graph.Connect(audio_decoder.Get(), L"XFrom Out", sink->InputPin());
  std::mutex mutex;
  DWORD first_rate = 0;
  std::vector<REFERENCE_TIME> starts;
  sink->SetSampleHook([&](IMediaSample* sample) {
    REFERENCE_TIME start = -1;
    REFERENCE_TIME stop = -1;
    sample->GetTime(&start, &stop);
    {
      std::lock_guard lock(mutex);
      starts.push_back(start);
    }
    AM_MEDIA_TYPE* type = nullptr;
    if (sample->GetMediaType(&type) != S_OK) return;
    const WAVEFORMATEX* wave = zun::media::WaveFormat(*type);
    std::lock_guard lock(mutex);
    if (first_rate == 0 && wave != nullptr) first_rate = wave->nSamplesPerSec;
    DeleteMediaType(type);
  });
  ASSERT_EQ(graph.control->Run(), S_OK);
  ASSERT_TRUE(sink->WaitForEndOfStream(kWait));
  ASSERT_EQ(graph.control->Stop(), S_OK);
  const CNullSink::Stats stats = sink->GetStats();
  EXPECT_EQ(stats.type_changes, 1);
  std::lock_guard lock(mutex);
  EXPECT_EQ(first_rate, 44'100u);
  // Stamped from the stream's own times on (the demultiplexer shows its first 0.3 s after it
  // arrives), one frame of 1152 samples at 44.1 kHz apart.
  ASSERT_GT(starts.size(), 2u);
  EXPECT_GE(starts[0], 3'000'000);
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_NEAR(starts[i] - starts[i - 1], 1152 * 10'000'000LL / 44'100, 1) << "sample " << i;
  }
  EXPECT_EQ(static_cast<std::size_t>(stats.bytes),
            RunCapture("ffmpeg -nostdin -v quiet -i " + Quote(file) + " -f s16le - 2>/dev/null").size());
}

// Joined inside a pack, the demultiplexer starts at the next one: the video it sends is
// the payload our own program-stream reading finds from that pack on, the audio what
// ffmpeg copies out of the same bytes.
TEST(OutsidePlaybackTest, JoinedInsideAPackTheStreamIsPickedUpAtTheNextPack) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_FALSE(ProgramStreamFile().empty());
  const std::vector<std::uint8_t> whole = ReadFile(ProgramStreamFile());
  constexpr std::size_t kJoin = 10'001;
  std::size_t next_pack = kJoin;
  while (next_pack + 4 <= whole.size() && !(whole[next_pack] == 0 && whole[next_pack + 1] == 0 &&
                                            whole[next_pack + 2] == 1 && whole[next_pack + 3] == 0xBA)) {
    ++next_pack;
  }
  const ProgramStream expected = zun::mux::testing::ParseProgramStream(
      std::vector<std::uint8_t>(whole.begin() + static_cast<std::ptrdiff_t>(next_pack), whole.end()));
  ASSERT_TRUE(expected.ok) << expected.error;

  Graph graph(std::vector<BYTE>(whole.begin() + static_cast<std::ptrdiff_t>(kJoin), whole.end()));
  ComPtr<CNullVideoSink> video_sink(new CNullVideoSink);
  ComPtr<CNullAudioSink> audio_sink(new CNullAudioSink);
  ASSERT_EQ(graph.graph->AddFilter(video_sink.Get(), L"Video sink"), S_OK);
  ASSERT_EQ(graph.graph->AddFilter(audio_sink.Get(), L"Audio sink"), S_OK);
  graph.Connect(graph.demux.Get(), L"Video", video_sink->InputPin());
  graph.Connect(graph.demux.Get(), L"Audio", audio_sink->InputPin());
  ASSERT_EQ(graph.control->Run(), S_OK);
  ASSERT_TRUE(video_sink->WaitForEndOfStream(kWait));
  ASSERT_TRUE(audio_sink->WaitForEndOfStream(kWait));
  ASSERT_EQ(graph.control->Stop(), S_OK);
  EXPECT_EQ(video_sink->GetStats().checksum, zun::media::Checksum(expected.video.data(), expected.video.size()));
  const std::filesystem::path tail = zun::testing::ScratchDir() / "tail.mpg";
  const std::filesystem::path audio = zun::testing::ScratchDir() / "tail.mp2";
  zun::mux::testing::WriteFile(
      tail, std::vector<std::uint8_t>(whole.begin() + static_cast<std::ptrdiff_t>(next_pack), whole.end()));
  int status = 0;
  RunCapture("ffmpeg -nostdin -v quiet -y -i " + Quote(tail) + " -map 0:a -c copy -f mp2 " + Quote(audio), &status);
  ASSERT_EQ(status, 0);
  const std::vector<std::uint8_t> audio_bytes = ReadFile(audio);
  EXPECT_EQ(audio_sink->GetStats().checksum, zun::media::Checksum(audio_bytes.data(), audio_bytes.size()));
}

}  // namespace
}  // namespace zun::outside
