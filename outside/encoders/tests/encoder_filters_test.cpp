// The encoder filters in a graph: made by class id, with their pins, settings and types,
// and the streams they put out decoded again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "audiodec/frame_header.h"
#include "audiodec/mpeg_audio_decoder.h"
#include "decode_support.h"
#include "encoder_test_support.h"
#include "encoders/encoder_filters.h"
#include "encoders/layer2_encoder.h"
#include "encoders/picture_input.h"
#include "filter_graph_support.h"
#include "media/registry.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::encoders {
namespace {

using testing::EncoderGraph;
using zun::com::ComPtr;

// Exercises the encoder filters through their COM interfaces, and in whole graphs that carry known
// frames or sound. EncoderGraph is given the input bytes, the source's options and a callback that
// applies settings to the encoder; a test then checks the connection, runs to the end and reads
// back the samples and the joined stream. The output type is compared with the stream, and the
// stream is decoded and compared with what went in. VideoInputType and PcmType build the input
// types; the height passed to the former keeps its sign, which gives the row order of RGB frames.
CMediaType VideoInputType(const GUID& subtype, int width, int height, int bits, REFERENCE_TIME period) {
  CMediaType type(MEDIATYPE_Video, subtype);
  type.SetFormatType(FORMAT_VideoInfo);
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  info->AvgTimePerFrame = period;
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = static_cast<WORD>(bits);
  return type;
}

// Finds the interface by the type's own iid. The check is an EXPECT because gtest's ASSERT macros
// return without a value, which a function returning a pointer does not allow.
template <typename Settings>
ComPtr<Settings> SettingsOf(IBaseFilter* filter) {
  ComPtr<Settings> settings;
  EXPECT_EQ(filter->QueryInterface(Settings::iid, settings.PutVoid()), S_OK);
  return settings;
}

struct RegisteredPins {
  const CLSID* clsid;
  const wchar_t* in;
  const wchar_t* out;
};

// Each encoder is a registered system part that CoCreateInstance makes, with the pin names
// the TV program looks up.
TEST(EncoderFiltersTest, MadeByClassIdWithTheirPins) {
  const RegisteredPins encoders[] = {{&CLSID_OutsideVideoEncoder, L"Video In", L"Video Out"},
                                     {&CLSID_OutsideAudioEncoder, L"Audio In", L"Audio Out"},
                                     {&CLSID_OutsideMp3Encoder, L"XForm In", L"XForm Out"}};
  for (const RegisteredPins& encoder : encoders) {
    // The registration is read first and the live filter second, with the same names, so the test
    // fails if the two tables drift apart. Pin 0 has to be the input and pin 1 the output.
    const auto registration = zun::media::FindRegisteredFilter(*encoder.clsid);
    ASSERT_TRUE(registration.has_value());
    ASSERT_EQ(registration->pins.size(), 2u);
    EXPECT_EQ(registration->pins[0].name, encoder.in);
    EXPECT_EQ(registration->pins[1].name, encoder.out);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(*encoder.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()), S_OK);
    ComPtr<IPin> in, out;
    ASSERT_EQ(filter->FindPin(encoder.in, in.Put()), S_OK);
    ASSERT_EQ(filter->FindPin(encoder.out, out.Put()), S_OK);
    // One variable serves both pins, so the input is checked before the second query overwrites
    // it.
    PIN_DIRECTION direction{};
    in->QueryDirection(&direction);
    EXPECT_EQ(direction, PINDIR_INPUT);
    out->QueryDirection(&direction);
    EXPECT_EQ(direction, PINDIR_OUTPUT);
  }
}

// The values the TV program sets for recording and for time-shifting are all taken and
// read back; unknown ids and values out of range are refused and change nothing.
TEST(EncoderFiltersTest, VideoSettingsTakeWhatTheTvProgramPasses) {
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(CreateVideoEncoder(filter.Put()), S_OK);
  const ComPtr<IVideoEncoderSettings> settings = SettingsOf<IVideoEncoderSettings>(filter.Get());
  // Ids are written as numbers, not as the named constants, so renumbering a constant breaks this
  // test instead of passing unseen.
  const std::vector<std::pair<LONG, LONG>> recording = {{5, 4},   {7, 2},  {6, 2},  {8, 1}, {9, 6000},
                                                        {11, 15}, {12, 3}, {13, 4}, {14, 4}};
  const std::vector<std::pair<LONG, LONG>> time_shift = {{6, 2},  {7, 1},   {5, 3},  {9, 4000}, {8, 1},
                                                         {10, 1}, {11, 15}, {12, 3}, {13, 4},   {14, 4}};
  const std::vector<std::pair<LONG, LONG>> other_group = {{5, 3}, {7, 3}, {9, 900}};
  // The three lists go to the same filter in turn, so later values replace earlier ones: id 9 is
  // 6000, then 4000, then 900.
  for (const auto* calls : {&recording, &time_shift, &other_group}) {
    for (const auto& [id, value] : *calls) {
      EXPECT_EQ(settings->SetParameter(id, value), S_OK) << id;
      // No list holds -1, so a GetParameter that writes nothing cannot pass for a right answer.
      LONG read = -1;
      EXPECT_EQ(settings->GetParameter(id, &read), S_OK);
      EXPECT_EQ(read, value);
    }
  }
  // Mixes ids the encoder does not have with known ids given bad values, such as 50 and 20000 for
  // id 9.
  const std::vector<std::pair<LONG, LONG>> refused = {{4, 0}, {15, 1}, {258, 224}, {9, 50}, {9, 20000},
                                                      {6, 1}, {5, 0},  {5, 9},     {11, 0}, {7, 4}};
  for (const auto& [id, value] : refused) {
    // For an unknown id both reads leave -1 in place and compare equal. For id 9 both must give
    // 900, the value set last.
    LONG before = -1;
    settings->GetParameter(id, &before);
    EXPECT_EQ(settings->SetParameter(id, value), E_INVALIDARG) << id << " " << value;
    LONG after = -1;
    settings->GetParameter(id, &after);
    EXPECT_EQ(before, after);
  }
}

// The subtype goes into the media type and the format into ConvertFrame; both name the same pixel
// layout and must agree within a case.
struct VideoGraphCase {
  const GUID* subtype;
  FrameFormat format;
  int width, height, bits;
  bool bottom_up;
};

class VideoEncoderGraphTest : public ::testing::TestWithParam<VideoGraphCase> {};

// Frames pushed through the encoder come out as one coded picture each, with the frame's
// times, groups starting at sync points; the stream decodes to the pictures sent in.
TEST_P(VideoEncoderGraphTest, EveryFrameIsCodedWithItsTimes) {
  const VideoGraphCase& c = GetParam();
  constexpr int kFrames = 20;
  constexpr REFERENCE_TIME kPeriod = 400000;
  // Not a divisor of 20, so the stream ends inside a group: sync points fall on pictures 0, 6, 12
  // and 18.
  constexpr LONG kGroupLength = 6;
  std::vector<BYTE> input;
  std::vector<Picture420> expected;
  for (int i = 0; i < kFrames; ++i) {
    // The index i changes the picture from frame to frame, so a lost, repeated or swapped frame
    // shows up in the comparison with the decoded stream.
    std::vector<uint8_t> frame = c.format == FrameFormat::kYuy2
                                     ? testing::Yuy2Frame(testing::MovingPicture(c.width, c.height, i))
                                     : testing::Rgb555Frame(c.width, c.height, i);
    Picture420 picture;
    picture.Allocate(c.width, c.height);
    // Uses the same conversion as the filter, so the comparison at the end measures the loss from
    // coding and not that from colour conversion.
    ASSERT_TRUE(ConvertFrame(c.format, frame.data(), frame.size(), c.bottom_up, picture));
    expected.push_back(std::move(picture));
    input.insert(input.end(), frame.begin(), frame.end());
  }
  CFilePushSource::Options options;
  // The sign of the height tells the filter the row order: positive for the bottom-up case,
  // negative for rows stored top first.
  options.type = VideoInputType(*c.subtype, c.width, c.bottom_up ? c.height : -c.height, c.bits, kPeriod);
  // The source has to cut the input at frame borders. A 352 x 288 YUY2 frame is 352 * 288 * 2 =
  // 202752 bytes.
  options.sample_bytes = static_cast<LONG>(input.size() / kFrames);
  options.sample_duration = kPeriod;
  EncoderGraph graph(CLSID_OutsideVideoEncoder, L"Video In", L"Video Out", input, options, MEDIATYPE_Video,
                     [&](IBaseFilter* encoder) {
                       const ComPtr<IVideoEncoderSettings> settings = SettingsOf<IVideoEncoderSettings>(encoder);
                       EXPECT_EQ(settings->SetParameter(kVideoGroupLength, kGroupLength), S_OK);
                       EXPECT_EQ(settings->SetParameter(kVideoBitRateKbps, 4000), S_OK);
                     });
  ASSERT_TRUE(graph.connected());

  // The output type carries the sequence header the stream starts with.
  ComPtr<IPin> out = testing::FindPinNamed(graph.encoder(), L"Video Out");
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(out->ConnectionMediaType(&type), S_OK);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
  ASSERT_EQ(type.formattype, FORMAT_MPEG2Video);
  const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
  EXPECT_EQ(info->hdr.bmiHeader.biWidth, c.width);
  EXPECT_EQ(info->hdr.bmiHeader.biHeight, c.height);
  // The expected 400000 comes from the default frame rate code, not from the input's period, which
  // happens to be equal; FrameRateFollowsTheStandardGroup tells the two apart.
  EXPECT_EQ(info->hdr.AvgTimePerFrame, kPeriod);
  EXPECT_EQ(info->dwProfile, AM_MPEG2Profile_Main);
  // Copied out because info points into the format block, which FreeMediaType releases just below.
  const std::vector<uint8_t> header(reinterpret_cast<const uint8_t*>(info->dwSequenceHeader),
                                    reinterpret_cast<const uint8_t*>(info->dwSequenceHeader) + info->cbSequenceHeader);
  FreeMediaType(type);

  ASSERT_TRUE(graph.RunToEnd());
  const std::vector<testing::ReceivedSample> samples = graph.Samples();
  ASSERT_EQ(samples.size(), static_cast<size_t>(kFrames + 1));  // and the sequence end
  for (int i = 0; i < kFrames; ++i) {
    const testing::ReceivedSample& sample = samples[static_cast<size_t>(i)];
    EXPECT_TRUE(sample.timed);
    EXPECT_EQ(sample.start, i * kPeriod);
    EXPECT_EQ(sample.stop, (i + 1) * kPeriod);
    // With groups of six, pictures 0, 6, 12 and 18 must be sync points and the other sixteen must
    // not.
    EXPECT_EQ(sample.sync_point, i % kGroupLength == 0) << i;
  }
  // The extra sample holds the sequence end code and no picture, so it has no times.
  EXPECT_FALSE(samples.back().timed);
  const std::vector<uint8_t> stream = graph.Stream();
  ASSERT_GE(stream.size(), header.size());
  // A decoder set up from the media type and one that reads the stream must see the same header,
  // byte for byte.
  EXPECT_TRUE(std::equal(header.begin(), header.end(), stream.begin()));

  const videodec::testing::DecodeRun run = videodec::testing::DecodeStream(stream);
  EXPECT_EQ(run.stream_errors, 0);
  // The decoder has to give back all 20 pictures, the last included.
  ASSERT_EQ(run.frames.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    const Picture420& source = expected[static_cast<size_t>(i)];
    // Compares luma alone. The decoded rows are c.width apart while the source rows have their own
    // stride, so both are passed. 32 dB is a floor for each picture, so one bad picture cannot
    // hide in an average.
    EXPECT_GE(testing::PlanePsnr(run.frames[static_cast<size_t>(i)].planar.data(), c.width, source.y.data(),
                                 source.LumaStride(), c.width, c.height),
              32)
        << "picture " << i;
  }
}

// One case has YUY2 rows top first, the other RGB555 rows bottom first. Neither has more than 288
// lines, so both are coded as progressive.
INSTANTIATE_TEST_SUITE_P(Formats, VideoEncoderGraphTest,
                         ::testing::Values(VideoGraphCase{&MEDIASUBTYPE_YUY2, FrameFormat::kYuy2, 352, 288, 16, false},
                                           VideoGraphCase{&MEDIASUBTYPE_RGB555, FrameFormat::kRgb555, 640, 240, 16,
                                                          true}));

// Types the encoder cannot code are refused at connection.
TEST(EncoderFiltersTest, VideoInputRefusesWhatItCannotCode) {
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(CreateVideoEncoder(filter.Put()), S_OK);
  const ComPtr<IPin> in = testing::FindPinNamed(filter.Get(), L"Video In");
  // QueryAccept answers S_FALSE for a refusal, which is also a success code, so the result is
  // compared with S_OK itself.
  auto accepts = [&](const CMediaType& type) { return in->QueryAccept(&type) == S_OK; };
  EXPECT_TRUE(accepts(VideoInputType(MEDIASUBTYPE_YUY2, 720, 576, 16, 400000)));
  EXPECT_TRUE(accepts(VideoInputType(MEDIASUBTYPE_RGB555, 640, 240, 16, 400000)));
  // The subtype is a good one here; the size is what CheckConfig turns down.
  EXPECT_FALSE(accepts(VideoInputType(MEDIASUBTYPE_YUY2, 1920, 1080, 16, 400000)));
  // The size is accepted two lines up with YUY2, so this refusal comes from the subtype.
  EXPECT_FALSE(accepts(VideoInputType(MEDIASUBTYPE_UYVY, 720, 576, 16, 400000)));
  // Has no format block at all; the major type is looked at first, so the filter refuses it before
  // seeking a bitmap header.
  EXPECT_FALSE(accepts(CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)));
}

CMediaType PcmType(int sample_rate, int channels) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = static_cast<WORD>(channels);
  wave.nSamplesPerSec = static_cast<DWORD>(sample_rate);
  wave.wBitsPerSample = 16;
  // Bytes for one sample of every channel: 4 for stereo, which at 44100 Hz makes 176400 bytes a
  // second.
  wave.nBlockAlign = static_cast<WORD>(2 * channels);
  wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
  CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  type.SetFormatType(FORMAT_WaveFormatEx);
  type.SetFormat(&wave, sizeof wave);
  return type;
}

TEST(EncoderFiltersTest, AudioSettingsTakeWhatTheTvProgramPasses) {
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(CreateAudioEncoder(filter.Put()), S_OK);
  const ComPtr<IAudioEncoderSettings> settings = SettingsOf<IAudioEncoderSettings>(filter.Get());
  const std::vector<std::pair<LONG, LONG>> recording = {{261, 44100}, {259, 0}, {258, 224}};
  // Ends by setting id 261 back to 0 after the first list made it 44100. The input checks below
  // rely on this, since a rate left in force would refuse 48000 Hz.
  const std::vector<std::pair<LONG, LONG>> time_shift = {{259, 0}, {258, 224}, {260, 75}, {261, 0}};
  for (const auto* calls : {&recording, &time_shift}) {
    for (const auto& [id, value] : *calls) {
      EXPECT_EQ(settings->SetParameter(id, value), S_OK) << id;
      LONG read = -1;
      EXPECT_EQ(settings->GetParameter(id, &read), S_OK);
      EXPECT_EQ(read, value);
    }
  }
  // Includes id 9, which the video encoder knows and this one must not, and values outside the
  // range or set of known ids.
  const std::vector<std::pair<LONG, LONG>> refused = {{261, 22050}, {259, 3}, {258, 500}, {258, 0},
                                                      {260, 101},   {9, 1},   {257, 0}};
  for (const auto& [id, value] : refused) EXPECT_EQ(settings->SetParameter(id, value), E_INVALIDARG) << id;

  // A sampling rate asked for narrows what the input takes.
  const ComPtr<IPin> in = testing::FindPinNamed(filter.Get(), L"Audio In");
  auto accepts = [&](const CMediaType& type) { return in->QueryAccept(&type) == S_OK; };
  // With no rate asked for, 48000 and 44100 Hz both pass and 22050 Hz does not.
  EXPECT_TRUE(accepts(PcmType(48000, 2)));
  EXPECT_TRUE(accepts(PcmType(44100, 1)));
  EXPECT_FALSE(accepts(PcmType(22050, 2)));
  // The type accepted above at 48000 Hz is now refused, so the setting is seen to act at once on a
  // filter not yet connected.
  ASSERT_EQ(settings->SetParameter(kAudioSampleRate, 44100), S_OK);
  EXPECT_FALSE(accepts(PcmType(48000, 2)));
  EXPECT_TRUE(accepts(PcmType(44100, 2)));
}

struct AudioGraphCase {
  int sample_rate, channels;
};

class AudioEncoderGraphTest : public ::testing::TestWithParam<AudioGraphCase> {};

// Captured sound comes out as Layer II frames, one a sample, timed from the input's times;
// our decoder reads them all.
TEST_P(AudioEncoderGraphTest, FramesAreTimedFromTheInput) {
  const AudioGraphCase& c = GetParam();
  constexpr int kPieces = 20;
  // Gives 4800 or 4410 samples, neither a multiple of 1152, so frames straddle the input samples
  // and the encoder has to carry a remainder over.
  const int piece_samples = c.sample_rate / 10;  // 100 ms, as the capture delivers
  const std::vector<int16_t> pcm = testing::TestSound(c.sample_rate, c.channels, kPieces * piece_samples, 1000);
  // Two bytes for each 16-bit value; pcm already counts both channels.
  std::vector<BYTE> input(pcm.size() * 2);
  std::memcpy(input.data(), pcm.data(), input.size());
  CFilePushSource::Options options;
  options.type = PcmType(c.sample_rate, c.channels);
  // In stereo at 44100 Hz this is 4410 * 2 * 2 = 17640 bytes, which the source sends as one sample
  // lasting 100 ms.
  options.sample_bytes = piece_samples * c.channels * 2;
  constexpr REFERENCE_TIME kPieceDuration = 1'000'000;
  options.sample_duration = kPieceDuration;
  EncoderGraph graph(CLSID_OutsideAudioEncoder, L"Audio In", L"Audio Out", input, options, MEDIATYPE_Audio,
                     [](IBaseFilter* encoder) {
                       const ComPtr<IAudioEncoderSettings> settings = SettingsOf<IAudioEncoderSettings>(encoder);
                       for (const auto& [id, value] : {std::pair<LONG, LONG>{259, 0}, {258, 224}, {260, 75}, {261, 0}})
                         EXPECT_EQ(settings->SetParameter(id, value), S_OK);
                     });
  ASSERT_TRUE(graph.connected());
  ComPtr<IPin> out = testing::FindPinNamed(graph.encoder(), L"Audio Out");
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(out->ConnectionMediaType(&type), S_OK);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_MPEG1AudioPayload);
  // Has to hold before the copy below, which reads that many bytes from the block.
  ASSERT_EQ(type.cbFormat, sizeof(MPEG1WAVEFORMAT));
  MPEG1WAVEFORMAT format;
  // The format is copied so that the type can be freed at once.
  std::memcpy(&format, type.pbFormat, sizeof format);
  FreeMediaType(type);
  EXPECT_EQ(format.wfx.wFormatTag, WAVE_FORMAT_MPEG);
  EXPECT_EQ(format.fwHeadLayer, ACM_MPEG_LAYER2);
  EXPECT_EQ(format.wfx.nSamplesPerSec, static_cast<DWORD>(c.sample_rate));
  // The bit rate asked for is 224, but Layer II does not allow that for one channel, so the
  // encoder's own rounding supplies the figure to expect.
  const int kbps = Layer2Encoder::NearestBitRate(224, c.channels);
  EXPECT_EQ(format.dwHeadBitrate, static_cast<DWORD>(kbps * 1000));

  ASSERT_TRUE(graph.RunToEnd());
  const std::vector<testing::ReceivedSample> samples = graph.Samples();
  // Rounds up because the last, part-filled frame is coded too: 96000 samples at 48000 Hz make
  // 83.3 frames, so 84; 88200 at 44100 Hz make 76.6, so 77.
  const int frames = (kPieces * piece_samples + kLayer2FrameSamples - 1) / kLayer2FrameSamples;
  ASSERT_EQ(samples.size(), static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const testing::ReceivedSample& sample = samples[static_cast<size_t>(i)];
    ASSERT_TRUE(sample.timed);
    // Worked out from the total sample count, so a filter that added up rounded durations would
    // fail. At 44100 Hz the second frame starts at 261224, at 48000 Hz at 240000.
    EXPECT_EQ(sample.start, static_cast<REFERENCE_TIME>(i) * kLayer2FrameSamples * 10'000'000 / c.sample_rate);
    EXPECT_EQ(sample.stop, static_cast<REFERENCE_TIME>(i + 1) * kLayer2FrameSamples * 10'000'000 / c.sample_rate);
    const auto header = audiodec::ReadFrameHeader(sample.bytes.data(), sample.bytes.size());
    ASSERT_TRUE(header.has_value());
    // The length the header declares must be the sample's whole length, which shows that each
    // sample holds exactly one frame.
    EXPECT_EQ(static_cast<size_t>(header->FrameBytes()), sample.bytes.size());
    EXPECT_EQ(header->BitrateKbps(), kbps);
  }
  const std::vector<uint8_t> stream = graph.Stream();
  audiodec::CMpegAudioDecoder decoder;
  audiodec::MpegAudioExchange exchange;
  exchange.frameStart = stream.data();
  exchange.inputEnd = stream.data() + stream.size();
  // Asks for the exact number of frames, so framesDecoded falls short if any of them cannot be
  // read.
  exchange.framesToDecode = frames;
  ASSERT_EQ(decoder.DecodeFrames(exchange), audiodec::kDecodeOk);
  EXPECT_EQ(exchange.framesDecoded, frames);
  EXPECT_EQ(exchange.channels, c.channels);
}

// Covers both rates in stereo, and mono at the one where frame times do not divide evenly.
INSTANTIATE_TEST_SUITE_P(Captures, AudioEncoderGraphTest,
                         ::testing::Values(AudioGraphCase{48000, 2}, AudioGraphCase{44100, 2},
                                           AudioGraphCase{44100, 1}));

// The MP3 encoder's frames: one whole Layer III frame a sample, timed one frame apart, that
// ffmpeg reads as MP3 of the input's rate and channels at 128 kbit/s and decodes back to
// the sound sent in.
TEST(Mp3EncoderGraphTest, FramesThatFfmpegDecodes) {
  // Twenty pieces of 4410 samples make 88200 for each channel, two seconds of sound.
  constexpr int kRate = 44100, kChannels = 2, kPieces = 20;
  constexpr int kPieceSamples = kRate / 10;
  const std::vector<int16_t> pcm = testing::TestSound(kRate, kChannels, kPieces * kPieceSamples, 1000);
  std::vector<BYTE> input(pcm.size() * 2);
  std::memcpy(input.data(), pcm.data(), input.size());
  CFilePushSource::Options options;
  options.type = PcmType(kRate, kChannels);
  options.sample_bytes = kPieceSamples * kChannels * 2;
  options.sample_duration = 1'000'000;
  EncoderGraph graph(CLSID_OutsideMp3Encoder, L"XForm In", L"XForm Out", input, options, MEDIATYPE_Audio,
                     [](IBaseFilter*) {});
  ASSERT_TRUE(graph.connected());
  ASSERT_TRUE(graph.RunToEnd());
  const std::vector<testing::ReceivedSample> samples = graph.Samples();
  // lame's own delay and padding add up to about two frames.
  const int least = kPieces * kPieceSamples / 1152;
  // 88200 / 1152 gives 76 whole frames, so 76 to 80 samples are accepted; the exact number depends
  // on lame's delay and padding.
  ASSERT_GE(samples.size(), static_cast<size_t>(least));
  ASSERT_LE(samples.size(), static_cast<size_t>(least + 4));
  for (size_t i = 0; i < samples.size(); ++i) {
    const testing::ReceivedSample& sample = samples[i];
    ASSERT_GE(sample.bytes.size(), 4u);
    EXPECT_EQ(sample.bytes[0], 0xFF);
    EXPECT_EQ(sample.bytes[1] & 0xFE, 0xFA);  // MPEG-1 Layer III
    // 417 bytes, or 418 when the padding bit is set, worked out here without the filter's own
    // length function.
    const size_t expected = 144000 * 128 / kRate + ((sample.bytes[2] >> 1) & 1);
    EXPECT_EQ(sample.bytes.size(), expected) << i;
    ASSERT_TRUE(sample.timed);
    // The first frame starts at 0, which shows that lame's delay is not taken off the times.
    EXPECT_EQ(sample.start, static_cast<REFERENCE_TIME>(i) * 1152 * 10'000'000 / kRate);
  }

  // Placed after the checks on samples and times, so those still run on a machine without the two
  // programs.
  if (!zun::testing::HaveProgram("ffmpeg") || !zun::testing::HaveProgram("ffprobe"))
    GTEST_SKIP() << "ffmpeg and ffprobe are the reference decoder";
  const std::filesystem::path folder = testing::ScratchFolder();
  const std::filesystem::path file = folder / "sound.mp3";
  testing::WriteBytes(file, graph.Stream());
  std::string probe;
  // The options make ffprobe print plain key=value lines, which the searches below look for as
  // text.
  ASSERT_TRUE(
      testing::RunToString("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate "
                           "-of default=noprint_wrappers=1 '" +
                               file.string() + "'",
                           probe));
  EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("bit_rate=128000"), std::string::npos) << probe;
  const std::filesystem::path raw = folder / "sound.raw";
  // Decodes to bare 16-bit little-endian samples with no file header, so the bytes can be copied
  // straight into an int16_t vector.
  ASSERT_EQ(zun::testing::RunCommandStatus("ffmpeg -v error -nostdin -y -i '" + file.string() +
                                           "' -f s16le -acodec pcm_s16le '" + raw.string() + "'")
                .status,
            0);
  const std::vector<uint8_t> bytes = testing::ReadBytes(raw);
  std::vector<int16_t> theirs(bytes.size() / 2);
  std::memcpy(theirs.data(), bytes.data(), theirs.size() * 2);
  // The sine channel, after the codec's delay (found as the lag that fits best). The coding
  // is perceptual, so the floor is well below the Layer II encoder's.
  double best_snr = -99;
  // Tries each shift up to 3000 samples, about 2.6 frames, which leaves room for the delay of
  // encoder and decoder together.
  for (int lag = 0; lag < 3000; ++lag) {
    double signal = 0, noise = 0;
    // Compares the half second from 0.5 s to 1 s, clear of the start; even the longest lag reaches
    // sample 47098, well within the two seconds.
    for (int i = kRate / 2; i < kRate; ++i) {
      // Samples are interleaved, so multiplying by kChannels without an offset picks the first
      // channel.
      const double want = pcm[static_cast<size_t>(i) * kChannels];
      const size_t at = static_cast<size_t>(i + lag) * kChannels;
      if (at >= theirs.size()) break;
      signal += want * want;
      noise += (theirs[at] - want) * (theirs[at] - want);
    }
    // The test on noise avoids a division by zero, as when the loop breaks off before comparing
    // anything.
    if (noise > 0) best_snr = std::max(best_snr, 10 * std::log10(signal / noise));
  }
  std::printf("MP3 at 128 kbit/s: sine channel SNR %.1f dB\n", best_snr);
  // 20 dB means that the error has at most a hundredth of the signal's power.
  EXPECT_GE(best_snr, 20);
}

// The stream's frame rate: the standard group's frame rate code, or with the group
// "other" the input's frame period.
TEST(EncoderFiltersTest, FrameRateFollowsTheStandardGroup) {
  // The group, the frame rate code and the input period go in; the period in the output type and
  // the code in the sequence header are what must come out.
  struct Case {
    LONG group, frame_code;
    REFERENCE_TIME input_period;
    REFERENCE_TIME stream_period;
    uint8_t sequence_code;
  };
  // In every row the input period contradicts the frame rate code, so the result shows which one
  // was used. Groups 1 and 2 follow the code: code 3 with a period of 333667 gives 400000. Group 3
  // follows the period: code 3 with 333667 gives 333667 and code 4.
  const Case cases[] = {
      {1, 3, 333667, 400000, 3}, {2, 4, 400000, 333667, 4}, {3, 3, 333667, 333667, 4}, {3, 4, 400000, 400000, 3}};
  for (const Case& c : cases) {
    CFilePushSource::Options options;
    options.type = VideoInputType(MEDIASUBTYPE_YUY2, 64, -32, 16, c.input_period);
    options.sample_bytes = 64 * 32 * 2;
    // One grey frame is enough, since the graph is connected but not run; everything checked is in
    // the output type.
    EncoderGraph graph(CLSID_OutsideVideoEncoder, L"Video In", L"Video Out", std::vector<BYTE>(64 * 32 * 2, 128),
                       options, MEDIATYPE_Video, [&](IBaseFilter* encoder) {
                         const ComPtr<IVideoEncoderSettings> settings = SettingsOf<IVideoEncoderSettings>(encoder);
                         EXPECT_EQ(settings->SetParameter(kVideoFrameRateCode, c.frame_code), S_OK);
                         EXPECT_EQ(settings->SetParameter(kVideoStandardGroup, c.group), S_OK);
                       });
    ASSERT_TRUE(graph.connected());
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(testing::FindPinNamed(graph.encoder(), L"Video Out")->ConnectionMediaType(&type), S_OK);
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
    EXPECT_EQ(info->hdr.AvgTimePerFrame, c.stream_period) << c.group;
    const auto* header = reinterpret_cast<const uint8_t*>(info->dwSequenceHeader);
    // Four start code bytes and three of picture size come first, so byte 7 holds the aspect ratio
    // in its high half and the frame rate code in its low half.
    EXPECT_EQ(header[7] & 0x0F, c.sequence_code) << c.group;
    // Freed last, as info and header both point into this block.
    FreeMediaType(type);
  }
}

}  // namespace
}  // namespace zun::encoders
