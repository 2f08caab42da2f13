// The outside multiplexer in a graph, configured as the TV program configures it: the
// broadcast capture's elementary streams in, the outside file writer behind it. The file
// is read back by our own program-stream reading and by ffprobe and ffmpeg as oracles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "com/factory.h"
#include "media/events.h"
#include "media/file_writer.h"
#include "media/graph.h"
#include "media/outside_components.h"
#include "mux/ps_packing.h"
#include "mux_test_graph.h"
#include "win/paths.h"
#include "zun/testing/test_paths.h"

namespace zun::outside {
namespace {

using zun::com::ComPtr;
using namespace zun::mux::testing;
using zun::mux::kAudioStreamId;
using zun::mux::kVideoStreamId;

// The transport stream is read on the first call and then shared by the tests, which is why it is
// handed out as const.
const EsStreams& Input() {
  static const EsStreams input = ReadTransportStream(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"));
  return input;
}

// From the earliest to the latest presentation time of a stream's packets in the file.
double SpanSeconds(const ProgramStream& ps, std::uint8_t stream_id) {
  // Starting from the two extremes lets the first stamped packet set both. The least and greatest
  // are sought, not the first and last packet, because pictures stored in decoding order can have
  // presentation times that step back. The clock runs at 90 kHz: 90,000 to 270,000 gives 2
  // seconds. At least one packet of the stream must have a time.
  std::uint64_t first = UINT64_MAX;
  std::uint64_t last = 0;
  for (const PesPacket& packet : ps.packets) {
    if (packet.stream_id != stream_id || !packet.has_pts) continue;
    first = std::min(first, packet.pts);
    last = std::max(last, packet.pts);
  }
  return static_cast<double>(last - first) / 90'000;
}

// Counts the picture start code, 00 00 01 00, which MPEG video keeps from turning up inside
// picture data. Writing the bound as i + 3 < size keeps the four-byte window inside the vector and
// makes an input shorter than four bytes count as 0.
std::size_t CountPictures(const std::vector<std::uint8_t>& video) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 3 < video.size(); ++i) {
    if (video[i] == 0 && video[i + 1] == 0 && video[i + 2] == 1 && video[i + 3] == 0) ++count;
  }
  return count;
}

// One graph for one recording. The constructor makes the multiplexer, then a test calls
// ConnectInputs, ConnectToFile and Record in that order, changing settings before Record. After
// ConnectInputs(false) the audio pointer stays null, and Record relies on that to know there is no
// audio source.
struct Recording {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> mux;
  ComPtr<IComponentSettings> settings;
  ComPtr<CHandSource> video;
  ComPtr<CHandSource> audio;

  Recording() {
    // EXPECT is used because the ASSERT macros return from the function they stand in, which a
    // constructor does not permit.
    EXPECT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_OutsideMultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.PutVoid()),
              S_OK);
    EXPECT_EQ(mux->QueryInterface(IID_IMultiplexerSettings, settings.PutVoid()), S_OK);
    EXPECT_EQ(graph->AddFilter(mux.Get(), L"Outside Multiplexer"), S_OK);
  }

  // The multiplexer's pins in enumeration order, as the TV program takes them.
  ComPtr<IPin> MuxPin(int index) {
    // Each call takes a new enumerator, which begins at the first pin, so the index does not
    // depend on earlier calls. Index 0 is the video input, 1 the audio input and 2 the output;
    // SettingsAndPins checks the directions.
    ComPtr<IEnumPins> pins;
    EXPECT_EQ(mux->EnumPins(pins.Put()), S_OK);
    if (index > 0) pins->Skip(static_cast<ULONG>(index));
    ComPtr<IPin> pin;
    EXPECT_EQ(pins->Next(1, pin.Put(), nullptr), S_OK);
    return pin;
  }

  void ConnectInputs(bool with_audio) {
    CMediaType video_type(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
    video_type.SetFormatType(FORMAT_MPEG2Video);
    video = new CHandSource(video_type);
    ASSERT_EQ(graph->AddFilter(video.Get(), L"Video source"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinOf(video.Get(), L"Output").Get(), MuxPin(0).Get(), nullptr), S_OK);
    // Leaves the multiplexer's second input unconnected, which is the case of a recording without
    // sound.
    if (!with_audio) return;
    audio = new CHandSource(CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO));
    ASSERT_EQ(graph->AddFilter(audio.Get(), L"Audio source"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinOf(audio.Get(), L"Output").Get(), MuxPin(1).Get(), nullptr), S_OK);
  }

  void ConnectToFile(const wchar_t* name) {
    ComPtr<IBaseFilter> writer;
    ASSERT_EQ(
        CoCreateInstance(CLSID_OutsideFileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, writer.PutVoid()),
        S_OK);
    CLSID clsid{};
    ASSERT_EQ(writer->GetClassID(&clsid), S_OK);
    // Confirms that the filter calls itself the outside writer, so the recording is not made
    // through some other file writer.
    EXPECT_EQ(clsid, CLSID_OutsideFileWriter);
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(writer->QueryInterface(IID_IFileSinkFilter, sink.PutVoid()), S_OK);
    ASSERT_EQ(sink->SetFileName(name, nullptr), S_OK);
    // The graph holds its own reference, which keeps the writer alive after the local pointer goes
    // at the end of this method.
    ASSERT_EQ(graph->AddFilter(writer.Get(), L"Outside File Writer"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(MuxPin(2).Get(), PinOf(writer.Get(), L"Input").Get(), nullptr), S_OK);
  }

  // Records the whole input and waits for the file writer's completion.
  void Record() { Record(Input()); }

  // Merges the two streams back into the order given by their samples' order fields, so the
  // multiplexer gets them interleaved as they were captured. It returns after the graph has
  // completed and stopped, and the tests then read the file.
  void Record(const EsStreams& input) {
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
    ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, events.PutVoid()), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    std::size_t v = 0;
    std::size_t a = 0;
    while (v < input.video.size() || a < input.audio.size()) {
      // With video at orders 0 and 3 and audio at 1 and 2, the sending order is video, audio,
      // audio, video. When one stream runs out, the other is sent to its end.
      const bool next_video =
          a >= input.audio.size() || (v < input.video.size() && input.video[v].order < input.audio[a].order);
      if (next_video) {
        video->Send(input.video[v++]);
      } else if (audio) {
        audio->Send(input.audio[a++]);
      } else {
        // Without an audio source the sample is passed over but still counted; otherwise the loop
        // would never end.
        ++a;
      }
    }
    // Every connected source has to end, or the graph would have no reason to report completion.
    video->End();
    if (audio) audio->End();
    LONG code = 0;
    // The limit of 60 seconds turns a graph that hangs into a failed test.
    ASSERT_EQ(events->WaitForCompletion(60'000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    ASSERT_EQ(control->Stop(), S_OK);
  }
};

// With -count_frames ffprobe decodes the stream and counts what comes out, so the result does not
// rest on numbers in the headers. The csv form without section names leaves a bare number to
// parse. If the run or the parsing fails, the test is marked failed and 0 is returned.
std::size_t DecodedFrames(const std::filesystem::path& file) {
  int status = 0;
  const std::string frames = RunCapture(
      "ffprobe -v quiet -count_frames -select_streams v -show_entries "
      "stream=nb_read_frames -of csv=p=0 " +
          Quote(file) + " 2>/dev/null",
      &status);
  std::size_t decoded = 0;
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::istringstream(frames) >> decoded) << frames;
  return decoded;
}

// What ffprobe finds: per stream its codec, duration and packets' times.
struct Probe {
  std::map<int, std::string> codecs;
  // In seconds, or -1 where ffprobe gives no duration.
  std::map<int, double> durations;
  std::map<int, std::vector<std::pair<long long, long long>>> times;  // pts, dts in file order
};

// Runs ffprobe twice, once for a line per stream and once for a line per packet. A stream line
// such as 0,mpeg2video,12.48 is split at the commas into index, codec and duration.
Probe RunProbe(const std::filesystem::path& file) {
  Probe probe;
  std::istringstream streams(
      RunCapture("ffprobe -v error -show_entries stream=index,codec_name,duration -of csv=p=0 " + Quote(file)));
  std::string line;
  while (std::getline(streams, line)) {
    std::istringstream fields(line);
    std::string index;
    std::string codec;
    std::string duration;
    std::getline(fields, index, ',');
    std::getline(fields, codec, ',');
    std::getline(fields, duration, ',');
    // An empty line has no index, and std::stoi would throw on it.
    if (index.empty()) continue;
    probe.codecs[std::stoi(index)] = codec;
    probe.durations[std::stoi(index)] = duration.empty() || duration == "N/A" ? -1 : std::stod(duration);
  }
  std::istringstream packets(
      RunCapture("ffprobe -v error -show_entries packet=stream_index,pts,dts -of csv=p=0 " + Quote(file)));
  while (std::getline(packets, line)) {
    int stream = 0;
    long long pts = 0;
    long long dts = 0;
    char comma = 0;
    std::istringstream fields(line);
    if (fields >> stream >> comma >> pts >> comma >> dts) probe.times[stream].emplace_back(pts, dts);
  }
  return probe;
}

// Checks the file twice: by the tests' own parser, which needs no other program, and then by
// ffprobe. Where the tools are missing the test skips just the second half, and a failure found
// before that still counts.
TEST(OutsideMultiplexerTest, TheTvProgramsRecordingIsAProgramStreamThatEveryReaderTakes) {
  Recording recording;
  recording.ConnectInputs(true);
  recording.ConnectToFile(L"C:\\record.mpg");
  // The TV program's calls, in its order.
  for (const auto& [id, value] : {std::pair<LONG, LONG>{515, 1}, {517, 0}, {513, 2048}, {516, 1}, {514, 1}}) {
    ASSERT_EQ(recording.settings->SetParameter(id, value), S_OK) << id;
  }
  recording.Record();

  const std::filesystem::path file = zun::win::HostPath("C:\\record.mpg");
  const ProgramStream ps = ParseProgramStream(ReadFile(file));
  ASSERT_TRUE(ps.ok) << ps.error;
  EXPECT_TRUE(ps.mpeg2);
  EXPECT_EQ(ps.system_headers, 1u);
  // Each pack's clock reference has to be later than the one before, since a player sets its clock
  // by them.
  for (std::size_t i = 1; i < ps.scr.size(); ++i) ASSERT_LT(ps.scr[i - 1], ps.scr[i]) << "pack " << i;
  // Each elementary stream is the input's from the recording's start to its end.
  const std::vector<std::uint8_t> video = Concatenate(Input().video);
  const std::vector<std::uint8_t> audio = Concatenate(Input().audio);
  // The multiplexer may leave out the beginning of a stream, but more than half must be there.
  // Without this floor an empty stream would pass the comparisons below, which are true for an
  // empty range.
  ASSERT_GT(ps.video.size(), video.size() / 2);
  ASSERT_GT(ps.audio.size(), audio.size() / 2);
  // Compared from the last byte backwards, so a missing beginning is allowed and a missing end is
  // not: for the input ABCDE, CDE passes and ABCD fails.
  EXPECT_TRUE(std::equal(ps.video.rbegin(), ps.video.rend(), video.rbegin()));
  EXPECT_TRUE(std::equal(ps.audio.rbegin(), ps.audio.rend(), audio.rbegin()));

  if (!zun::testing::HaveProgram("ffprobe") || !HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const Probe probe = RunProbe(file);
  ASSERT_EQ(probe.codecs.size(), 2u);
  std::map<std::string, int> index;
  // Looks streams up by codec, so the test does not depend on how ffprobe numbers them.
  for (const auto& [stream, codec] : probe.codecs) index[codec] = stream;
  ASSERT_TRUE(index.contains("mpeg2video"));
  ASSERT_TRUE(index.contains("mp2"));
  // SpanSeconds ends at the last packet's start and leaves out how long that packet lasts; the
  // tolerance of 0.1 seconds makes room for such differences.
  EXPECT_NEAR(probe.durations.at(index["mpeg2video"]), SpanSeconds(ps, kVideoStreamId), 0.1);
  EXPECT_NEAR(probe.durations.at(index["mp2"]), SpanSeconds(ps, kAudioStreamId), 0.1);
  for (const auto& [stream, times] : probe.times) {
    for (std::size_t i = 1; i < times.size(); ++i) {
      EXPECT_GT(times[i].second, times[i - 1].second) << "decoding times of stream " << stream << " at " << i;
      // Decoding times must rise in both streams. Presentation times are checked for audio alone,
      // because video with B pictures stores them out of order.
      if (stream == index["mp2"]) {
        EXPECT_GT(times[i].first, times[i - 1].first) << "audio presentation at " << i;
      }
    }
  }
  // Every picture of the recorded video decodes from the file: as many as from the
  // elementary stream alone (the capture's own damage shows in both).
  const std::filesystem::path es = zun::testing::ScratchDir() / "record.m2v";
  // The video taken out of the file is written by itself, so that the same decoder can be run with
  // and without the program stream around it.
  WriteFile(es, ps.video);
  const std::size_t from_file = DecodedFrames(file);
  EXPECT_EQ(from_file, DecodedFrames(es));
  // Counting start codes catches a loss that both decoding runs would share. The equality holds
  // for frame pictures; two field pictures would be two start codes but one decoded frame.
  EXPECT_EQ(from_file, CountPictures(ps.video));
}

// Which streams the program stream carries: those connected, or the ones setting 517 picks.
TEST(OutsideMultiplexerTest, TheStreamsFollowTheConnectedInputsOrSetting517) {
  struct Case {
    bool audio_connected;
    LONG streams;  // -1: not set
    bool video_expected;
    bool audio_expected;
  };
  // The first case leaves 517 unset and has no audio input, so the connection decides. The other
  // two connect both inputs and send both streams, so a stream missing from the file is missing
  // because of the setting.
  for (const Case& c : {Case{false, -1, true, false}, Case{true, 1, true, false}, Case{true, 2, false, true}}) {
    SCOPED_TRACE(::testing::Message() << "audio connected " << c.audio_connected << ", 517 = " << c.streams);
    Recording recording;
    recording.ConnectInputs(c.audio_connected);
    recording.ConnectToFile(L"C:\\streams.mpg");
    if (c.streams >= 0) {
      ASSERT_EQ(recording.settings->SetParameter(517, c.streams), S_OK);
    }
    recording.Record();
    const ProgramStream ps = ParseProgramStream(ReadFile(zun::win::HostPath("C:\\streams.mpg")));
    ASSERT_TRUE(ps.ok) << ps.error;
    EXPECT_EQ(!ps.video.empty(), c.video_expected);
    EXPECT_EQ(!ps.audio.empty(), c.audio_expected);
    if (c.video_expected) {
      const std::vector<std::uint8_t> video = Concatenate(Input().video);
      EXPECT_TRUE(std::equal(ps.video.rbegin(), ps.video.rend(), video.rbegin()));
    }
  }
}

// The pictures of an elementary stream as an encoder delivers them: one sample per
// picture (with the headers before it), 25 a second from one second on.
std::vector<EsSample> PictureSamples(const std::vector<std::uint8_t>& es) {
  std::vector<std::size_t> starts;
  // npos means that no header is waiting for its picture.
  std::size_t header_run = std::string::npos;
  for (std::size_t i = 0; i + 3 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const std::uint8_t code = es[i + 3];
    // Sequence (B3) and group (B8) headers belong to the picture after them, and the first of a
    // run marks where the sample begins. With B3 at 0, B8 at 30 and pictures at 38 and 5000, the
    // starts are 0 and 5000. Other codes, such as slices, stay inside the current sample.
    if (code == 0xB3 || code == 0xB8) {
      if (header_run == std::string::npos) header_run = i;
    } else if (code == 0x00) {
      starts.push_back(header_run != std::string::npos ? header_run : i);
      header_run = std::string::npos;
    }
  }
  std::vector<EsSample> samples;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    EsSample sample;
    // A sample reaches to the next one's start, so the samples joined together give back the
    // stream from the first start on; the last one takes the rest.
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
    sample.bytes.assign(es.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                        es.begin() + static_cast<std::ptrdiff_t>(end));
    sample.has_time = true;
    // In units of 100 nanoseconds: the third picture (k is 2) starts at 10,800,000, or 1.08
    // seconds.
    sample.start = 10'000'000 + static_cast<std::int64_t>(k) * 400'000;
    sample.order = k;
    samples.push_back(std::move(sample));
  }
  return samples;
}

// A stream of I pictures only with low_delay set, as the outside video encoder writes:
// recorded whole, though it is shorter than the 2 MB the engine otherwise holds while it
// looks for B pictures.
TEST(OutsideMultiplexerTest, ALowDelayStreamIsRecordedWithoutWaitingForBPictures) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::filesystem::path es_file = zun::testing::ScratchDir() / "low_delay.m2v";
  int status = 0;
  RunCapture(
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x240:rate=25 -t 2 -c:v mpeg2video -g 1 "
      "-bf 0 -flags +low_delay -b:v 4M -f mpeg2video " +
          Quote(es_file),
      &status);
  ASSERT_EQ(status, 0);
  const std::vector<std::uint8_t> es = ReadFile(es_file);
  EsStreams input;
  input.video = PictureSamples(es);
  // Makes sure the encoder and the splitting gave one sample per picture before anything is
  // recorded.
  ASSERT_EQ(input.video.size(), 50u);

  Recording recording;
  recording.ConnectInputs(false);
  recording.ConnectToFile(L"C:\\low-delay.mpg");
  recording.Record(input);
  const std::filesystem::path file = zun::win::HostPath("C:\\low-delay.mpg");
  const ProgramStream ps = ParseProgramStream(ReadFile(file));
  ASSERT_TRUE(ps.ok) << ps.error;
  // The whole stream is compared, not just its tail as in the tests above, because here a dropped
  // beginning is the failure looked for. EXPECT_TRUE keeps a mismatch from printing both byte
  // vectors.
  EXPECT_TRUE(ps.video == es) << "the whole stream, from its first picture";
  EXPECT_EQ(DecodedFrames(file), 50u);
}

// Nothing is connected or run here: the settings and the pins have to work on a multiplexer that
// was just added to a graph.
TEST(OutsideMultiplexerTest, SettingsAndPins) {
  Recording recording;
  IComponentSettings* settings = recording.settings.Get();
  struct Case {
    LONG id;
    LONG initial;
    LONG good;
    LONG bad;
  };
  // In each row the good value differs from the initial one, so the last read shows both that the
  // good value was stored and that the refused one left it alone.
  for (const Case& c :
       {Case{513, 2048, 65536, -1}, Case{514, 1, 0, 2}, Case{515, 1, 0, 2}, Case{516, 1, 0, 7}, Case{517, 0, 2, 3}}) {
    // No setting starts at -5, so a GetParameter that succeeds without writing the value is
    // caught.
    LONG value = -5;
    EXPECT_EQ(settings->GetParameter(c.id, &value), S_OK);
    EXPECT_EQ(value, c.initial) << c.id;
    EXPECT_EQ(settings->SetParameter(c.id, c.good), S_OK) << c.id;
    EXPECT_EQ(settings->SetParameter(c.id, c.bad), E_INVALIDARG) << c.id;
    EXPECT_EQ(settings->GetParameter(c.id, &value), S_OK);
    EXPECT_EQ(value, c.good) << c.id << ": a refused value changes nothing";
  }
  LONG value = 0;
  // The ids 512 and 518 lie just outside the range 513 to 517 and must be refused for writing and
  // for reading.
  EXPECT_EQ(settings->SetParameter(512, 0), E_INVALIDARG);
  EXPECT_EQ(settings->GetParameter(518, &value), E_INVALIDARG);

  // ConnectInputs and ConnectToFile pick pins by number, so they depend on this order of two
  // inputs and then the output.
  const PIN_DIRECTION directions[] = {PINDIR_INPUT, PINDIR_INPUT, PINDIR_OUTPUT};
  for (int i = 0; i < 3; ++i) {
    PIN_DIRECTION direction{};
    ASSERT_EQ(recording.MuxPin(i)->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, directions[i]) << "pin " << i;
  }
}

}  // namespace
}  // namespace zun::outside
