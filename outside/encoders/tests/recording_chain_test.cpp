// The encoders as the TV program's analog recording graph uses them: captured frames and
// sound through the video and audio encoders into the outside multiplexer and file writer,
// with the TV program's settings; ffprobe reads the recording.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com/factory.h"
#include "com/ptr.h"
#include "encoder_test_support.h"
#include "encoders/encoder_filters.h"
#include "media/events.h"
#include "media/file_writer.h"
#include "media/graph.h"
#include "media/push_source.h"
#include "win/paths.h"
#include "zun/testing/test_paths.h"

namespace zun::encoders {
namespace {

using zun::com::ComPtr;

// Pushes four seconds of generated pictures and sound through both encoders, the multiplexer and
// the file writer, then checks the finished file. The filters are all added first and then linked
// from the sources downstream, with each encoder's settings applied between its input link and its
// output link. The multiplexer's settings and the file name come before the last link. The graph
// is run, waited for and stopped before the file is examined. The small helpers record a test
// failure when a pin or filter can't be had and still return their pointer.
ComPtr<IPin> PinNamed(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  EXPECT_EQ(filter->FindPin(name, pin.Put()), S_OK);
  return pin;
}

// A pin in enumeration order, as the TV program takes the multiplexer's.
ComPtr<IPin> PinAt(IBaseFilter* filter, ULONG index) {
  ComPtr<IEnumPins> pins;
  EXPECT_EQ(filter->EnumPins(pins.Put()), S_OK);
  // Each call makes a new enumerator that starts at the first pin, so index 2 skips two pins and
  // Next hands out the third.
  if (index > 0) pins->Skip(index);
  ComPtr<IPin> pin;
  EXPECT_EQ(pins->Next(1, pin.Put(), nullptr), S_OK);
  return pin;
}

// A failed creation is recorded but does not end the test here; the caller has to check the
// pointer before using it.
ComPtr<IBaseFilter> Make(REFCLSID clsid) {
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()), S_OK);
  return filter;
}

TEST(RecordingChainTest, EncodersIntoTheMultiplexerMakeARecordingFfprobeReads) {
  // Four seconds: the multiplexer analyses about 2 MB of video before it starts.
  constexpr int kWidth = 720, kHeight = 576, kFrames = 100, kRate = 44100, kPieces = 40;
  // Times are in units of 100 ns: 400000 is 40 ms, or 25 pictures a second, and 1'000'000 is 100
  // ms. 100 pictures and 40 sound pieces therefore both last 4 s, so the two streams end together.
  constexpr REFERENCE_TIME kFramePeriod = 400000, kPieceDuration = 1'000'000;
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);

  // All pictures lie back to back in one buffer, each 720 x 576 x 2 = 829,440 bytes.
  std::vector<BYTE> frames;
  for (int i = 0; i < kFrames; ++i) {
    const std::vector<uint8_t> frame = testing::Yuy2Frame(testing::MovingPicture(kWidth, kHeight, i));
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  CFilePushSource::Options video_options;
  video_options.type = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
  video_options.type.SetFormatType(FORMAT_VideoInfo);
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(video_options.type.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  info->AvgTimePerFrame = kFramePeriod;
  info->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 16, MAKEFOURCC('Y', 'U', 'Y', '2'),
                                     kWidth * kHeight * 2,     0,      0,       0, 0};
  // Must equal the size of one picture, since this is what makes each pushed sample exactly one
  // frame.
  video_options.sample_bytes = kWidth * kHeight * 2;
  video_options.sample_duration = kFramePeriod;
  ComPtr<IBaseFilter> video_source(new CFilePushSource(frames, video_options));

  // 40 x 44100 / 10 = 176,400 sample frames, which is 4 s at 44.1 kHz.
  const std::vector<int16_t> pcm = testing::TestSound(kRate, 2, kPieces * kRate / 10, 1000);
  std::vector<BYTE> sound(pcm.size() * 2);
  std::memcpy(sound.data(), pcm.data(), sound.size());
  // Two channels of 16 bits make 4 bytes a sample frame, so the byte rate is 44100 x 4 = 176,400.
  WAVEFORMATEX wave{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
  CFilePushSource::Options audio_options;
  audio_options.type = CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  audio_options.type.SetFormatType(FORMAT_WaveFormatEx);
  audio_options.type.SetFormat(&wave, sizeof wave);
  // A tenth of a second is 4410 sample frames, or 17,640 bytes; this has to agree with
  // kPieceDuration or the sound would drift from its time stamps.
  audio_options.sample_bytes = kRate / 10 * 4;
  audio_options.sample_duration = kPieceDuration;
  ComPtr<IBaseFilter> audio_source(new CFilePushSource(sound, audio_options));

  ComPtr<IBaseFilter> video_encoder = Make(CLSID_OutsideVideoEncoder);
  ComPtr<IBaseFilter> audio_encoder = Make(CLSID_OutsideAudioEncoder);
  ComPtr<IBaseFilter> mux = Make(CLSID_OutsideMultiplexer);
  ComPtr<IBaseFilter> writer = Make(CLSID_OutsideFileWriter);
  // Ends the test here if any filter is missing, because everything below dereferences these
  // pointers.
  ASSERT_TRUE(video_encoder && audio_encoder && mux && writer);
  ASSERT_EQ(graph->AddFilter(video_source.Get(), L"Capture"), S_OK);
  ASSERT_EQ(graph->AddFilter(audio_source.Get(), L"Sound capture"), S_OK);
  ASSERT_EQ(graph->AddFilter(video_encoder.Get(), L"Outside MPEG Video Encoder"), S_OK);
  ASSERT_EQ(graph->AddFilter(audio_encoder.Get(), L"Outside MPEG Audio Encoder"), S_OK);
  ASSERT_EQ(graph->AddFilter(mux.Get(), L"Outside Multiplexer"), S_OK);
  ASSERT_EQ(graph->AddFilter(writer.Get(), L"Outside File Writer"), S_OK);

  // The recording build's calls, in its order, with 6000 kbit/s at a 625-line standard.
  ASSERT_EQ(graph->ConnectDirect(PinNamed(video_source.Get(), L"Output").Get(),
                                 PinNamed(video_encoder.Get(), L"Video In").Get(), nullptr),
            S_OK);
  ComPtr<IVideoEncoderSettings> video_settings;
  ASSERT_EQ(video_encoder->QueryInterface(IID_IVideoEncoderSettings, video_settings.PutVoid()), S_OK);
  // The first entry spells out the pair type so that the list's element type can be deduced; the
  // bare braces after it convert to that type. A rejected setting prints its id.
  for (const auto& [id, value] :
       {std::pair<LONG, LONG>{5, 3}, {7, 1}, {6, 2}, {8, 1}, {9, 6000}, {11, 15}, {12, 3}, {13, 4}, {14, 4}})
    ASSERT_EQ(video_settings->SetParameter(id, value), S_OK) << id;
  // The multiplexer's pins are taken by position: 0 receives the video, 1 the sound, and 2 is the
  // output. Each is looked up just before its link, so the index applies to the pins as listed at
  // that moment.
  ASSERT_EQ(graph->ConnectDirect(PinNamed(video_encoder.Get(), L"Video Out").Get(), PinAt(mux.Get(), 0).Get(), nullptr),
            S_OK);
  ASSERT_EQ(graph->ConnectDirect(PinAt(audio_source.Get(), 0).Get(), PinNamed(audio_encoder.Get(), L"Audio In").Get(),
                                 nullptr),
            S_OK);
  ComPtr<IAudioEncoderSettings> audio_settings;
  ASSERT_EQ(audio_encoder->QueryInterface(IID_IAudioEncoderSettings, audio_settings.PutVoid()), S_OK);
  // The 44100 here has to match kRate, the rate of the sound being pushed.
  for (const auto& [id, value] : {std::pair<LONG, LONG>{261, 44100}, {259, 0}, {258, 224}})
    ASSERT_EQ(audio_settings->SetParameter(id, value), S_OK) << id;
  ASSERT_EQ(graph->ConnectDirect(PinNamed(audio_encoder.Get(), L"Audio Out").Get(), PinAt(mux.Get(), 1).Get(), nullptr),
            S_OK);
  ComPtr<IMultiplexerSettings> mux_settings;
  ASSERT_EQ(mux->QueryInterface(IID_IMultiplexerSettings, mux_settings.PutVoid()), S_OK);
  for (const auto& [id, value] : {std::pair<LONG, LONG>{515, 1}, {517, 0}, {513, 2048}, {516, 1}, {514, 1}})
    ASSERT_EQ(mux_settings->SetParameter(id, value), S_OK) << id;
  ComPtr<IFileSinkFilter> sink;
  ASSERT_EQ(writer->QueryInterface(IID_IFileSinkFilter, sink.PutVoid()), S_OK);
  // A Windows-style path; HostPath below turns the same string into the host's file, so both
  // places must name the same path.
  ASSERT_EQ(sink->SetFileName(L"C:\\analog.mpg", nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(PinAt(mux.Get(), 2).Get(), PinNamed(writer.Get(), L"Input").Get(), nullptr), S_OK);

  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
  ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, events.PutVoid()), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  // Encoding 100 full-size pictures (stuffed to the constant bit rate) takes about a minute of
  // one core under ThreadSanitizer, and up to three on a loaded machine.
  constexpr LONG kGenerousMs = 300'000;
  LONG code = 0;
  // EXPECT rather than ASSERT, so that a timeout still reaches the Stop call below.
  EXPECT_EQ(events->WaitForCompletion(kGenerousMs, &code), S_OK);
  ASSERT_EQ(control->Stop(), S_OK);

  const std::filesystem::path file = zun::win::HostPath("C:\\analog.mpg");
  ASSERT_TRUE(std::filesystem::exists(file));
  // 6000 kbit/s for 4 s comes to about 3,000,000 bytes of video, so this bound leaves room for
  // variation yet catches a recording that was cut short.
  EXPECT_GT(std::filesystem::file_size(file), 2'000'000u);
  // Placed after the existence and size checks, so those still count on a machine without ffprobe.
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe reads the recording";
  std::string probe;
  // -count_frames makes ffprobe decode the streams and count real frames instead of relying on
  // headers. Without wrappers the output is plain key=value lines, which the searches below look
  // for.
  ASSERT_TRUE(
      testing::RunToString("ffprobe -v error -count_frames -show_entries "
                           "stream=codec_name,width,height,sample_rate,nb_read_frames -of "
                           "default=noprint_wrappers=1 '" +
                               file.string() + "'",
                           probe));
  EXPECT_NE(probe.find("codec_name=mpeg2video"), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=720"), std::string::npos) << probe;
  // The searches cover the output of both streams at once; the counts differ, 100 pictures against
  // 154 sound frames, so each one identifies its stream.
  EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(kFrames)), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=mp2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
  // 4 s of sound: 154 frames of 1152 samples (the last one padded).
  EXPECT_NE(probe.find("nb_read_frames=154"), std::string::npos) << probe;
}

}  // namespace
}  // namespace zun::encoders
