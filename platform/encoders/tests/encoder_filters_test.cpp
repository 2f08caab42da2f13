// The encoder filters in a graph: made by class id, with their pins, settings and types,
// and the streams they put out decoded again.
#include <gtest/gtest.h>

#include <cstring>

#include "decode_support.h"
#include "encoder_test_support.h"
#include "encoders/encoder_filters.h"
#include "encoders/picture_input.h"
#include "filter_graph_support.h"
#include "media/registry.h"

namespace zun::encoders {
namespace {

using testing::EncoderGraph;
using zun::com::ComPtr;

// The tests drive the video encoder filter by itself and inside a graph. The settings and refusal
// tests make a bare filter and call its interfaces, while the graph test builds generated frames,
// pushes them through an `EncoderGraph`, and checks the output type, the sample times and the
// decoded pictures in turn. The helpers here build the input media type and fetch a settings
// interface. In the graph test the order matters: the graph must connect before the output type
// can be read, and run to its end before samples and stream are compared.
CMediaType VideoInputType(const GUID& subtype, int width, int height, int bits, REFERENCE_TIME period) {
  CMediaType type(MEDIATYPE_Video, subtype);
  type.SetFormatType(FORMAT_VideoInfo);
  // The pointer leads into the type's own format block, so the fields set below travel with the
  // returned type.
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  info->AvgTimePerFrame = period;
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = static_cast<WORD>(bits);
  return type;
}

// The interface id comes from the interface type itself, so the two cannot disagree. The check is
// an EXPECT because gtest's ASSERT macros only work in functions returning void.
template <typename Settings>
ComPtr<Settings> SettingsOf(IBaseFilter* filter) {
  ComPtr<Settings> settings;
  EXPECT_EQ(filter->QueryInterface(Settings::iid, settings.PutVoid()), S_OK);
  return settings;
}

// One encoder to check: its class id and the names of its input and output pin. The registration
// must list them in that order.
struct RegisteredPins {
  const CLSID* clsid;
  const wchar_t* in;
  const wchar_t* out;
};

// Each encoder is a registered system part that CoCreateInstance makes, with the pin names
// the TV program looks up.
TEST(EncoderFiltersTest, MadeByClassIdWithTheirPins) {
  const RegisteredPins encoders[] = {{&CLSID_OutsideVideoEncoder, L"Video In", L"Video Out"}};
  for (const RegisteredPins& encoder : encoders) {
    const auto registration = zun::media::FindRegisteredFilter(*encoder.clsid);
    // Stops the test here, since the lines below dereference the optional; the size check does the
    // same for the indexing.
    ASSERT_TRUE(registration.has_value());
    ASSERT_EQ(registration->pins.size(), 2u);
    EXPECT_EQ(registration->pins[0].name, encoder.in);
    EXPECT_EQ(registration->pins[1].name, encoder.out);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(*encoder.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()), S_OK);
    ComPtr<IPin> in, out;
    // The names found in the registration must also find live pins on the filter, so the two
    // descriptions are held together.
    ASSERT_EQ(filter->FindPin(encoder.in, in.Put()), S_OK);
    ASSERT_EQ(filter->FindPin(encoder.out, out.Put()), S_OK);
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
  // Pairs of parameter id and value. The three lists go to the same filter one after another, so a
  // later value must replace an earlier one: id 9 goes from 6000 to 4000 to 900.
  const std::vector<std::pair<LONG, LONG>> recording = {{5, 4}, {7, 2}, {6, 2}, {8, 1},  {9, 6000},
                                                        {11, 15}, {12, 3}, {13, 4}, {14, 4}};
  const std::vector<std::pair<LONG, LONG>> time_shift = {{6, 2}, {7, 1},  {5, 3},  {9, 4000}, {8, 1},
                                                         {10, 1}, {11, 15}, {12, 3}, {13, 4},  {14, 4}};
  const std::vector<std::pair<LONG, LONG>> other_group = {{5, 3}, {7, 3}, {9, 900}};
  for (const auto* calls : {&recording, &time_shift, &other_group}) {
    for (const auto& [id, value] : *calls) {
      EXPECT_EQ(settings->SetParameter(id, value), S_OK) << id;
      // No list contains -1, so a read that leaves the variable untouched fails the comparison.
      LONG read = -1;
      EXPECT_EQ(settings->GetParameter(id, &read), S_OK);
      EXPECT_EQ(read, value);
    }
  }
  // Two kinds of refusal are mixed: ids 4, 15 and 258 are unknown, while the others are known ids
  // with bad values, such as 50 and 20000 for id 9, which accepted 900 to 6000 above.
  const std::vector<std::pair<LONG, LONG>> refused = {{4, 0},  {15, 1}, {258, 224}, {9, 50},  {9, 20000},
                                                      {6, 1},  {5, 0},  {5, 9},     {11, 0}, {7, 4}};
  for (const auto& [id, value] : refused) {
    LONG before = -1;
    // The result is left unchecked because some of the ids are unknown. Only the comparison of the
    // two reads counts, and both start from -1.
    settings->GetParameter(id, &before);
    EXPECT_EQ(settings->SetParameter(id, value), E_INVALIDARG) << id << " " << value;
    LONG after = -1;
    settings->GetParameter(id, &after);
    EXPECT_EQ(before, after);
  }
}

struct VideoGraphCase {
  const GUID* subtype;
  FrameFormat format;
  int width, height, bits;
  // Decides both the sign of the height in the input type and the row order given to
  // `ConvertFrame`; the two must agree or the expected pictures would be upside down.
  bool bottom_up;
};

class VideoEncoderGraphTest : public ::testing::TestWithParam<VideoGraphCase> {};

// Frames pushed through the encoder come out as one coded picture each, with the frame's
// times, groups starting at sync points; the stream decodes to the pictures sent in.
TEST_P(VideoEncoderGraphTest, EveryFrameIsCodedWithItsTimes) {
  const VideoGraphCase& c = GetParam();
  // Twenty frames in groups of six put sync points at 0, 6, 12 and 18, so the run also ends inside
  // an unfinished group.
  constexpr int kFrames = 20;
  // In units of 100 ns: 400000 is 40 ms, or 25 frames a second.
  constexpr REFERENCE_TIME kPeriod = 400000;
  constexpr LONG kGroupLength = 6;
  std::vector<BYTE> input;
  std::vector<Picture420> expected;
  for (int i = 0; i < kFrames; ++i) {
    std::vector<uint8_t> frame = c.format == FrameFormat::kYuy2
                                     ? testing::Yuy2Frame(testing::MovingPicture(c.width, c.height, i))
                                     : testing::Rgb555Frame(c.width, c.height, i);
    Picture420 picture;
    picture.Allocate(c.width, c.height);
    // The reference is the converted picture, so the comparison at the end works on planes and
    // does not count conversion loss as coding loss.
    ASSERT_TRUE(ConvertFrame(c.format, frame.data(), frame.size(), c.bottom_up, picture));
    expected.push_back(std::move(picture));
    input.insert(input.end(), frame.begin(), frame.end());
  }
  CFilePushSource::Options options;
  // A negative height marks rows stored top first, so the YUY2 case passes -288.
  options.type = VideoInputType(*c.subtype, c.width, c.bottom_up ? c.height : -c.height, c.bits, kPeriod);
  // All frames have one size, so the division is exact: 352 x 288 at two bytes per pixel gives
  // 202752 bytes a sample.
  options.sample_bytes = static_cast<LONG>(input.size() / kFrames);
  options.sample_duration = kPeriod;
  EncoderGraph graph(CLSID_OutsideVideoEncoder, L"Video In", L"Video Out", input, options, MEDIATYPE_Video,
                     [&](IBaseFilter* encoder) {
                       const ComPtr<IVideoEncoderSettings> settings = SettingsOf<IVideoEncoderSettings>(encoder);
                       // The sync point check further down relies on this value.
                       EXPECT_EQ(settings->SetParameter(kVideoGroupLength, kGroupLength), S_OK);
                       EXPECT_EQ(settings->SetParameter(kVideoBitRateKbps, 4000), S_OK);
                     });
  ASSERT_TRUE(graph.connected());

  // The output type carries the sequence header the stream starts with.
  ComPtr<IPin> out = testing::FindPinNamed(graph.encoder(), L"Video Out");
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(out->ConnectionMediaType(&type), S_OK);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
  // Must hold before the format block is cast to `MPEG2VIDEOINFO`.
  ASSERT_EQ(type.formattype, FORMAT_MPEG2Video);
  const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
  EXPECT_EQ(info->hdr.bmiHeader.biWidth, c.width);
  // The height comes out positive even when the input type had a negative one.
  EXPECT_EQ(info->hdr.bmiHeader.biHeight, c.height);
  EXPECT_EQ(info->hdr.AvgTimePerFrame, kPeriod);
  EXPECT_EQ(info->dwProfile, AM_MPEG2Profile_Main);
  // Copied because `FreeMediaType` releases the block it lies in. `dwSequenceHeader` is an array
  // of DWORDs but `cbSequenceHeader` counts bytes, hence the casts.
  const std::vector<uint8_t> header(reinterpret_cast<const uint8_t*>(info->dwSequenceHeader),
                                    reinterpret_cast<const uint8_t*>(info->dwSequenceHeader) + info->cbSequenceHeader);
  FreeMediaType(type);

  ASSERT_TRUE(graph.RunToEnd());
  const std::vector<testing::ReceivedSample> samples = graph.Samples();
  ASSERT_EQ(samples.size(), static_cast<size_t>(kFrames + 1));  // and the sequence end
  for (int i = 0; i < kFrames; ++i) {
    const testing::ReceivedSample& sample = samples[static_cast<size_t>(i)];
    EXPECT_TRUE(sample.timed);
    // Times follow from the index alone: frame 3 runs from 1200000 to 1600000.
    EXPECT_EQ(sample.start, i * kPeriod);
    EXPECT_EQ(sample.stop, (i + 1) * kPeriod);
    EXPECT_EQ(sample.sync_point, i % kGroupLength == 0) << i;
  }
  EXPECT_FALSE(samples.back().timed);
  const std::vector<uint8_t> stream = graph.Stream();
  // `std::equal` reads as many bytes from the stream as the header has, so the stream must be at
  // least that long.
  ASSERT_GE(stream.size(), header.size());
  EXPECT_TRUE(std::equal(header.begin(), header.end(), stream.begin()));

  const videodec::testing::DecodeRun run = videodec::testing::DecodeStream(stream);
  EXPECT_EQ(run.streamErrors, 0);
  ASSERT_EQ(run.frames.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    const Picture420& source = expected[static_cast<size_t>(i)];
    // Only luma is compared, by index, so pictures must also come out in the order sent. The
    // decoded rows are taken as packed at the picture's width, while the source has its own
    // stride.
    EXPECT_GE(testing::PlanePsnr(run.frames[static_cast<size_t>(i)].planar.data(), c.width, source.y.data(),
                                 source.LumaStride(), c.width, c.height),
              32)
        << "picture " << i;
  }
}

// Between them the cases cover both subtypes and both row orders.
INSTANTIATE_TEST_SUITE_P(
    Formats, VideoEncoderGraphTest,
    ::testing::Values(VideoGraphCase{&MEDIASUBTYPE_YUY2, FrameFormat::kYuy2, 352, 288, 16, false},
                      VideoGraphCase{&MEDIASUBTYPE_RGB555, FrameFormat::kRgb555, 640, 240, 16, true}));

// Types the encoder cannot code are refused at connection.
TEST(EncoderFiltersTest, VideoInputRefusesWhatItCannotCode) {
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(CreateVideoEncoder(filter.Put()), S_OK);
  const ComPtr<IPin> in = testing::FindPinNamed(filter.Get(), L"Video In");
  // `QueryAccept` answers a refusal with S_FALSE, which counts as a success code, so the result is
  // compared with S_OK itself.
  auto accepts = [&](const CMediaType& type) { return in->QueryAccept(&type) == S_OK; };
  EXPECT_TRUE(accepts(VideoInputType(MEDIASUBTYPE_YUY2, 720, 576, 16, 400000)));
  EXPECT_TRUE(accepts(VideoInputType(MEDIASUBTYPE_RGB555, 640, 240, 16, 400000)));
  // The refusals vary one thing at a time: a larger picture, then another subtype at the accepted
  // size, then a different major type.
  EXPECT_FALSE(accepts(VideoInputType(MEDIASUBTYPE_YUY2, 1920, 1080, 16, 400000)));
  EXPECT_FALSE(accepts(VideoInputType(MEDIASUBTYPE_UYVY, 720, 576, 16, 400000)));
  EXPECT_FALSE(accepts(CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)));
}

}  // namespace
}  // namespace zun::encoders
