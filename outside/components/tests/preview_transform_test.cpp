// The outside preview transform between a capture-like source and the Overlay Mixer: a
// YUY2 picture passes unchanged, an RGB555 picture reaches the mixer as RGB32 with its
// colours kept.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "av/video_interfaces.h"
#include "com/factory.h"
#include "media/format.h"
#include "media/graph.h"
#include "media/null_sinks.h"
#include "media/outside_components.h"
#include "media/push_source.h"
#include "mux_test_graph.h"

namespace zun::outside {
namespace {

using zun::av::kOverlayMixerInputPin;
using zun::av::kOverlayMixerOutputPin;
using zun::com::ComPtr;
using zun::mux::testing::PinOf;

// At 16 pixels a line is 32 bytes in YUY2 and RGB555 and 64 in RGB32, all multiples of four, so
// the buffers need no padding between lines. kHeight is also the number of test colours, one for
// each line.
constexpr LONG kWidth = 16;
constexpr LONG kHeight = 4;
constexpr int kFrames = 3;

CMediaType VideoType(const GUID& subtype, WORD bits, DWORD compression) {
  VIDEOINFOHEADER header{};
  // In units of 100 ns: 40 ms a picture, 25 pictures a second.
  header.AvgTimePerFrame = 400'000;
  header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header.bmiHeader.biWidth = kWidth;
  header.bmiHeader.biHeight = kHeight;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = bits;
  header.bmiHeader.biCompression = compression;
  // Both 16-bit types give 16 * 16 / 8 * 4 = 128 bytes, the size of one pushed sample.
  header.bmiHeader.biSizeImage = static_cast<DWORD>(kWidth * bits / 8 * kHeight);
  CMediaType type(MEDIATYPE_Video, subtype);
  type.SetFormatType(FORMAT_VideoInfo);
  type.SetFormat(&header, sizeof header);
  return type;
}

// Runs `frames` through preview transform and Overlay Mixer; the bytes the sink behind
// the mixer got, and the subtype the mixer agreed.
std::vector<BYTE> ThroughTheMixer(const CMediaType& type, const std::vector<BYTE>& frames, GUID* mixer_subtype) {
  ComPtr<IGraphBuilder> graph;
  // EXPECT rather than ASSERT throughout, as a fatal assertion cannot be used in a function that
  // returns a value; a failed step is reported and the run goes on.
  EXPECT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
  CFilePushSource::Options options;
  options.type = type;
  // One sample per picture: 384 bytes / 3 = 128. The size of `frames` has to be a multiple of
  // kFrames.
  options.sample_bytes = static_cast<LONG>(frames.size() / kFrames);
  ComPtr<CFilePushSource> source(new CFilePushSource(frames, options));
  ComPtr<IBaseFilter> preview;
  ComPtr<IBaseFilter> mixer;
  EXPECT_EQ(CoCreateInstance(CLSID_OutsidePreviewTransform, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             preview.PutVoid()),
            S_OK);
  EXPECT_EQ(CoCreateInstance(CLSID_OverlayMixer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mixer.PutVoid()),
            S_OK);
  ComPtr<CNullVideoSink> sink(new CNullVideoSink);
  std::mutex mutex;
  std::vector<BYTE> received;
  // The hook holds references to `mutex` and `received`, so the graph must be stopped before this
  // function returns.
  sink->SetSampleHook([&](IMediaSample* sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::lock_guard lock(mutex);
    received.insert(received.end(), data, data + sample->GetActualDataLength());
  });
  EXPECT_EQ(graph->AddFilter(source.Get(), L"Source"), S_OK);
  EXPECT_EQ(graph->AddFilter(preview.Get(), L"Preview transform"), S_OK);
  EXPECT_EQ(graph->AddFilter(mixer.Get(), L"Overlay Mixer"), S_OK);
  EXPECT_EQ(graph->AddFilter(sink.Get(), L"Sink"), S_OK);
  // ConnectDirect puts no other filter in between, so the type found at the mixer's input is what
  // the preview transform itself delivers.
  EXPECT_EQ(
      graph->ConnectDirect(PinOf(source.Get(), L"Output").Get(), PinOf(preview.Get(), L"XForm In").Get(), nullptr),
      S_OK);
  EXPECT_EQ(graph->ConnectDirect(PinOf(preview.Get(), L"XForm Out").Get(),
                                 PinOf(mixer.Get(), kOverlayMixerInputPin).Get(), nullptr),
            S_OK);
  EXPECT_EQ(graph->ConnectDirect(PinOf(mixer.Get(), kOverlayMixerOutputPin).Get(), sink->InputPin(), nullptr), S_OK);
  // ConnectionMediaType hands over a copy whose format block the caller must free; the subtype is
  // a plain value and outlives it.
  AM_MEDIA_TYPE agreed{};
  EXPECT_EQ(PinOf(mixer.Get(), kOverlayMixerInputPin)->ConnectionMediaType(&agreed), S_OK);
  *mixer_subtype = agreed.subtype;
  FreeMediaType(agreed);
  ComPtr<IMediaControl> control;
  EXPECT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
  EXPECT_EQ(control->Run(), S_OK);
  // Stopping before the end of stream has arrived could drop pictures still on their way.
  EXPECT_TRUE(sink->WaitForEndOfStream(30'000));
  EXPECT_EQ(control->Stop(), S_OK);
  std::lock_guard lock(mutex);
  return received;
}

TEST(OutsidePreviewTransformTest, Yuy2PassesUnchanged) {
  std::vector<BYTE> frames(static_cast<std::size_t>(kWidth * 2 * kHeight * kFrames));
  // The values wrap at 256 (byte 37 is 259, stored as 3), and each byte of the second picture is
  // 128 off the same byte of the first, so mixed-up neighbours would show.
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<BYTE>(i * 7);
  GUID subtype{};
  EXPECT_EQ(ThroughTheMixer(VideoType(MEDIASUBTYPE_YUY2, 16, MAKEFOURCC('Y', 'U', 'Y', '2')), frames, &subtype),
            frames);
  EXPECT_EQ(subtype, MEDIASUBTYPE_YUY2);
}

TEST(OutsidePreviewTransformTest, Rgb555ReachesTheMixerAsRgb32) {
  // One colour per line: white, red, green, blue (5 bits each, x1r5g5b5).
  const std::uint16_t colours[kHeight] = {0x7FFF, 0x7C00, 0x03E0, 0x001F};
  // Bytes in memory order blue, green, red, unused. A full 5-bit part, 31, has to come out as 255,
  // and the unused byte as 0.
  const BYTE bgrx[kHeight][4] = {{255, 255, 255, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
  std::vector<BYTE> frames;
  std::vector<BYTE> expected;
  for (int frame = 0; frame < kFrames; ++frame) {
    for (int line = 0; line < kHeight; ++line) {
      for (int x = 0; x < kWidth; ++x) {
        // Low byte first: red, 0x7C00, goes in as 0x00, 0x7C.
        frames.push_back(static_cast<BYTE>(colours[line] & 0xFF));
        frames.push_back(static_cast<BYTE>(colours[line] >> 8));
        // Two bytes in become four out, so 384 bytes pushed are expected back as 768, with the
        // lines in the same order.
        expected.insert(expected.end(), bgrx[line], bgrx[line] + 4);
      }
    }
  }
  GUID subtype{};
  // BI_RGB at 16 bits means the 5-5-5 layout, so no colour masks are needed.
  EXPECT_EQ(ThroughTheMixer(VideoType(MEDIASUBTYPE_RGB555, 16, BI_RGB), frames, &subtype), expected);
  EXPECT_EQ(subtype, MEDIASUBTYPE_RGB32);
}

}  // namespace
}  // namespace zun::outside
