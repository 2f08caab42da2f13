// The custom interfaces of the video decoder filter: still pictures, capture, zoom,
// de-interlace, the size and aspect reports and the test picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "av/direct_draw.h"
#include "com/task_memory.h"
#include "filter_support.h"
#include "media/results.h"
#include "stream_writer.h"
#include "video_decoder_filter.h"
#include "win/clock.h"

namespace zun::videodec {
namespace {

using testing::CListSource;
using testing::FilterGraph;

// One flat macroblock colour as the Y, Cb and Cr sample values that the stream is written with and
// the colour check converts back.
struct Colour {
  int y, cb, cr;
};
// The known picture: 64 x 32, one flat colour per macroblock.
constexpr int kWidth = 64, kHeight = 32;
// Indexed by macroblock in raster order, row * 4 + column, so the first four entries fill the top
// 16 lines and the last four the bottom 16. A size other than 64 x 32 needs another table and
// another row factor.
constexpr std::array<Colour, 8> kColours = {{{16, 128, 128},
                                             {235, 128, 128},
                                             {82, 90, 240},
                                             {145, 54, 34},
                                             {41, 240, 110},
                                             {170, 166, 16},
                                             {106, 202, 222},
                                             {128, 128, 128}}};

// Writes one sequence header, then `pictures` intra pictures, each behind its own group header,
// and a sequence end. With 0 pictures only the sequence header and the end remain, which gives a
// decoder its format but nothing to show.
std::vector<uint8_t> KnownStream(int pictures) {
  testing::StreamWriter writer;
  testing::StreamWriter::Sequence sequence;
  sequence.width = kWidth;
  sequence.height = kHeight;
  sequence.progressive = true;
  writer.SequenceHeader(sequence);
  for (int p = 0; p < pictures; ++p) {
    writer.GroupOfPictures();
    testing::StreamWriter::Picture picture;
    picture.framePredFrameDct = true;
    writer.PictureHeader(picture);
    for (int row = 0; row < kHeight / 16; ++row) {
      std::vector<testing::StreamWriter::Macroblock> macroblocks;
      for (int column = 0; column < kWidth / 16; ++column) {
        const Colour& colour = kColours[static_cast<size_t>(row * 4 + column)];
        testing::StreamWriter::Macroblock mb;
        mb.column = column;
        mb.intra = true;
        // Four luma blocks and one block each of Cb and Cr, the 4:2:0 layout; equal DC values with
        // no further coefficients make the macroblock flat.
        mb.dc = {colour.y, colour.y, colour.y, colour.y, colour.cb, colour.cr};
        macroblocks.push_back(mb);
      }
      writer.Slice(row, macroblocks);
    }
  }
  writer.SequenceEnd();
  return writer.bytes();
}

// The returned pointer keeps the filter alive. `*raw` holds no reference of its own and is there
// for calls to the class's own methods, so it must not be used after the returned pointer is gone.
zun::com::ComPtr<IBaseFilter> MakeDecoder(CMpegVideoDecoderFilter** raw) {
  HRESULT result = S_OK;
  *raw = static_cast<CMpegVideoDecoderFilter*>(CMpegVideoDecoderFilter::CreateInstance(nullptr, &result));
  return zun::com::ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(*raw));
}

// The 200-byte cuts ignore start codes, so headers and slices may run across two samples and the
// decoder has to join them.
zun::com::ComPtr<IBaseFilter> KnownSource(int pictures, bool end_of_stream = true) {
  return zun::com::ComPtr<IBaseFilter>(
      static_cast<IBaseFilter*>(new CListSource(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO),
                                                testing::Pieces(KnownStream(pictures), 200), end_of_stream)));
}

// Takes the length from the BMP file header, whose bytes 2 to 5 hold the file size; memcpy is used
// because that offset is not aligned. `image` must be a complete file and not null. For the known
// picture the field reads 6198. The copy lets the caller free the image at once.
std::vector<uint8_t> FileBytes(const BYTE* image) {
  uint32_t size = 0;
  std::memcpy(&size, image + 2, sizeof size);
  return std::vector<uint8_t>(image, image + size);
}

TEST(VideoDecoderInterfaces, SnapshotOfAKnownFrameEqualsTheGoldenBmpAndFfmpegReadsItsColours) {
  CMpegVideoDecoderFilter* decoder = nullptr;
  auto filter = MakeDecoder(&decoder);
  decoder->SetDeinterlaceMode(2);  // progressive pictures as decoded
  // The source's temporary pointer ends with this statement; the graph's own reference keeps the
  // source alive from here on.
  FilterGraph graph(KnownSource(40).Get(), filter.Get());
  ASSERT_EQ(graph.Connect(), S_OK);
  ASSERT_EQ(graph.Pause(), S_OK);
  // GetCurrentImage blocks for up to 20000 ms until a picture arrives, so it needs a thread of its
  // own while this one starts the graph. The future is declared after the graph and its destructor
  // waits for the call, so an early return cannot destroy the graph under it.
  auto still = std::async(std::launch::async, [&] {
    BYTE* image = nullptr;
    const int result = decoder->GetCurrentImage(&image, 20000, 0);
    return std::make_pair(result, image);
  });
  // The request waits for a picture delivered after it; the first frame, which the paused
  // sink holds, may already serve it.
  while (!decoder->SnapshotRequested() && still.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    // The loop also ends when the call has already returned, or a request that was served or
    // refused early would keep it spinning.
    std::this_thread::yield();
  }
  ASSERT_EQ(graph.Run(), S_OK);
  const auto [result, image] = still.get();
  ASSERT_EQ(result, 0);
  ASSERT_NE(image, nullptr);
  const std::vector<uint8_t> bmp = FileBytes(image);
  CoTaskMemFree(image);
  // 14 bytes of file header and 40 of info header, then 32 rows of 64 * 3 = 192 bytes. 192 is a
  // multiple of four, so the rows need no padding: 54 + 6144 = 6198.
  EXPECT_EQ(bmp.size(), 54u + 64 * 3 * 32);

  const auto golden = std::filesystem::path(GOLDEN_DIR) / "known_frame_64x32.bmp";
  EXPECT_EQ(bmp, testing::ReadBytes(golden));

  // ffmpeg reads the file back to the colours of the picture (BT.601, studio range).
  const auto folder = testing::TestFolder();
  const auto file = folder / "still.bmp", raw = folder / "still.rgb";
  // The unnamed stream closes at the end of the statement, so the file is complete before ffmpeg
  // opens it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  ASSERT_TRUE(testing::Shell("ffmpeg -v error -nostdin -i '" + file.string() + "' -f rawvideo -pix_fmt rgb24 -y '" +
                             raw.string() + "'"));
  const auto rgb = testing::ReadBytes(raw);
  ASSERT_EQ(rgb.size(), size_t{kWidth} * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Pixel (20, 17) lies in macroblock row 1, column 1, so it takes entry 1 * 4 + 1 = 5, {170,
      // 166, 16}.
      const Colour& c = kColours[static_cast<size_t>((y / 16) * 4 + x / 16)];
      // Luma is not stretched to full range: {16, 128, 128} is expected as 16, 16, 16 and not as
      // black 0. Entry 5 gives red 170 - 157.0 = 13.0, green 170 - 13.1 + 80.0 = 236.9 and blue
      // 170 + 67.3 = 237.3.
      const double expected[3] = {c.y + 1.402 * (c.cr - 128), c.y - 0.344 * (c.cb - 128) - 0.714 * (c.cr - 128),
                                  c.y + 1.772 * (c.cb - 128)};
      for (int k = 0; k < 3; ++k) {
        // All eight colours already fall between 12 and 240, so the clamp matters only if the
        // table changes. The tolerance of 2 leaves room for integer rounding in the decoder and in
        // ffmpeg.
        const double want = std::clamp(expected[k], 0.0, 255.0);
        ASSERT_NEAR(rgb[static_cast<size_t>((y * kWidth + x) * 3 + k)], want, 2.0) << x << "," << y << " channel " << k;
      }
    }
  }
  std::filesystem::remove_all(folder);
}

TEST(VideoDecoderInterfaces, AnswersForEachOtherAndRefusesWhatAStoppedFilterCannotDo) {
  // Declared before the filter, so the clock outlives it; the 500 ms wait below is meant to run on
  // this clock.
  zun::win::VirtualClock clock;
  zun::win::ScopedClock scoped(clock);
  CMpegVideoDecoderFilter* decoder = nullptr;
  auto filter = MakeDecoder(&decoder);
  zun::com::ComPtr<IZunVideoZoom> zoom = filter.As<IZunVideoZoom>();
  ASSERT_TRUE(zoom);
  // Starts from the zoom interface, not from the filter pointer, to show that each interface can
  // be reached from another one, as COM's identity rules demand.
  for (const IID* iid : {&IID_IZunVideoInfo, &IID_IZunSnapshot, &IID_IZunCaptureFile, &IID_IZunDecoderTest,
                         &IID_IZunDeinterlace, &IID_ISpecifyPropertyPages, &IID_IBaseFilter}) {
    zun::com::ComPtr<IUnknown> found;
    EXPECT_EQ(zoom->QueryInterface(*iid, found.PutVoid()), S_OK);
  }
  int x = 0, y = 0;
  decoder->GetAspectRatio(&x, &y);
  // Checks both numbers at once: 4:3 gives 4 * 10 + 3 = 43. No stream has been seen yet, so this
  // is the filter's starting value.
  EXPECT_EQ(x * 10 + y, 43);

  // A non-null start value, so that the null found after the calls proves the decoder cleared the
  // pointer.
  BYTE* image = reinterpret_cast<BYTE*>(1);
  EXPECT_EQ(decoder->GetCurrentImage(nullptr, 500, 0), 1);
  EXPECT_EQ(decoder->GetCurrentImage(&image, 500, 7), 1);
  EXPECT_EQ(decoder->GetCurrentImage(&image, 500, 0), 1);  // nothing streams: the wait runs out
  EXPECT_EQ(image, nullptr);

  // In this interface 1 reports failure, as it does for GetCurrentImage.
  EXPECT_EQ(decoder->SetZoomRect(0, 0, 100, 100), 1);
  decoder->SetDeinterlaceMode(7);
  int mode = 0;
  decoder->GetDeinterlaceMode(&mode);
  EXPECT_EQ(mode, 7);

  // Here the sense is reversed: RequestCapture returns 0 when it refuses and 1 when it accepts.
  // The refused request leaves the capture state at 0; the accepted one moves it to 1, pending.
  // State 2, finished, needs a running stream.
  EXPECT_EQ(decoder->RequestCapture(std::string(300, 'a').c_str(), TRUE), 0);  // longer than the path buffer
  EXPECT_EQ(decoder->GetCaptureState(nullptr), 0);
  EXPECT_EQ(decoder->RequestCapture(nullptr, TRUE), 1);
  EXPECT_EQ(decoder->GetCaptureState(nullptr), 1);

  CAUUID pages{};
  ASSERT_EQ(decoder->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 1u);
  EXPECT_EQ(pages.pElems[0], CLSID_MpegVideoDecoderPage);
  CoTaskMemFree(pages.pElems);
}

// The RGB24 output is offered only where the display can make no overlay surface.
TEST(VideoDecoderFilter, OffersRgb24OnlyWhereTheDisplayHasNoOverlay) {
  struct DisplayCase {
    const char* what;
    bool has_directdraw;
    std::vector<zun::av::PixelFormat> overlay_formats;
    bool rgb24;
  };
  const zun::av::PixelFormat rgb565{0, 16, 0xF800, 0x07E0, 0x001F};
  const zun::av::PixelFormat rgb32{0, 32, 0xFF0000, 0x00FF00, 0x0000FF};
  const DisplayCase cases[] = {
      {"a YUY2 overlay", true, {zun::av::kYuy2Format}, false},
      {"an RGB 5:6:5 overlay", true, {rgb565}, false},
      {"overlays in no format the decoder asks for", true, {rgb32}, true},
      {"no overlay hardware", true, {}, true},
      {"no display", false, {zun::av::kYuy2Format}, true},
  };
  // The display configuration is shared by the whole process, so it is put back after the loop for
  // the tests that follow.
  const zun::av::DisplayConfig saved = zun::av::GetDisplayConfig();
  for (const DisplayCase& display : cases) {
    zun::av::DisplayConfig config;
    config.has_directdraw = display.has_directdraw;
    config.overlay_formats = display.overlay_formats;
    // Set before the decoder is made and connected, so that each case builds its filter under its
    // own display.
    zun::av::SetDisplayConfig(config);
    CMpegVideoDecoderFilter* decoder = nullptr;
    auto filter = MakeDecoder(&decoder);
    FilterGraph graph(KnownSource(1).Get(), filter.Get());
    ASSERT_EQ(graph.Connect(), S_OK) << display.what;
    CMediaType second;
    // Position 1 asks for the type after the preferred one, which is where RGB24 shows up if it is
    // offered.
    const HRESULT result = decoder->GetMediaType(1, &second);
    EXPECT_EQ(result == S_OK && second.subtype == MEDIASUBTYPE_RGB24, display.rgb24) << display.what;
    if (!display.rgb24) {
      // VFW_S_NO_MORE_ITEMS is itself a success code, which is why the check above compares with
      // S_OK and does not use SUCCEEDED.
      EXPECT_EQ(result, VFW_S_NO_MORE_ITEMS) << display.what;
    }
  }
  zun::av::SetDisplayConfig(saved);
}

// The callbacks are plain functions without a context argument, so their reports go into globals.
// The mutex covers calls from a streaming thread while the test reads.
std::mutex g_reportsMutex;
std::vector<std::pair<int, int>> g_sizes, g_aspects;
void OnSize(int width, int height) {
  std::lock_guard guard(g_reportsMutex);
  g_sizes.emplace_back(width, height);
}
void OnAspect(int x, int y) {
  std::lock_guard guard(g_reportsMutex);
  g_aspects.emplace_back(x, y);
}

TEST(VideoDecoderInterfaces, ReportsTheSizeOnceAndCapturesToMemoryWhileStreaming) {
  {
    // What an earlier run of this case in the same process reported.
    std::lock_guard guard(g_reportsMutex);
    g_sizes.clear();
    g_aspects.clear();
  }
  CMpegVideoDecoderFilter* decoder = nullptr;
  auto filter = MakeDecoder(&decoder);
  decoder->SetSizeCallback(&OnSize);
  decoder->SetAspectCallback(&OnAspect);
  FilterGraph graph(KnownSource(12).Get(), filter.Get());
  ASSERT_EQ(graph.Connect(), S_OK);
  ASSERT_EQ(graph.Pause(), S_OK);
  // A null path keeps the picture in memory for GetCaptureState to hand out. Asking while the
  // graph is paused puts the request in place before the stream runs on.
  ASSERT_EQ(decoder->RequestCapture(nullptr, FALSE), 1);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(graph.WaitForEnd());
  int width = 0, height = 0;
  decoder->GetVideoSize(&width, &height);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  decoder->GetPictureSize(&width, &height);
  EXPECT_EQ(width, kWidth);
  {
    std::lock_guard guard(g_reportsMutex);
    // Twelve pictures of one size must yield exactly one report.
    EXPECT_EQ(g_sizes, (std::vector<std::pair<int, int>>{{kWidth, kHeight}}));
    EXPECT_TRUE(g_aspects.empty()) << "the stream's 4:3 is the aspect agreed at connection";
  }
  BYTE* image = nullptr;
  // State 2 hands over the finished image, which the caller then frees with CoTaskMemFree.
  ASSERT_EQ(decoder->GetCaptureState(&image), 2);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(FileBytes(image).size(), 54u + 64 * 3 * 32);
  CoTaskMemFree(image);
  const auto frames = graph.Frames();
  EXPECT_EQ(frames.size(), 12u);
  EXPECT_TRUE(frames.front().type_changed);
  decoder->SetSizeCallback(nullptr);
  decoder->SetAspectCallback(nullptr);
}

TEST(VideoDecoderInterfaces, TheTestPictureIsDeliveredWhileTheInputIsIdle) {
  CMpegVideoDecoderFilter* decoder = nullptr;
  auto filter = MakeDecoder(&decoder);
  // A 4 x 2 picture, white above and black below (bottom-up rows).
  const size_t rowBytes = 12;
  BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(BITMAPINFOHEADER) + 2 * rowBytes));
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 4;
  header.biHeight = 2;
  header.biPlanes = 1;
  header.biBitCount = 24;
  std::memcpy(block, &header, sizeof header);
  // The first row in memory is the bottom line, so black is written first and white after it.
  std::memset(block + sizeof header, 0, rowBytes);
  std::memset(block + sizeof header + rowBytes, 255, rowBytes);
  ASSERT_EQ(decoder->SetTestPicture(block), 0);
  // No pictures and no end of stream: the source sends its headers and falls silent, so the frame
  // seen can only be the test picture. The last argument makes the sink keep the bytes checked
  // below.
  FilterGraph graph(KnownSource(0, false).Get(), filter.Get(), true);
  ASSERT_EQ(graph.Connect(), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  decoder->SetTestMode(1);
  while (graph.Frames().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  decoder->SetTestMode(0);
  const auto frame = graph.Frames().front();
  // Two bytes per pixel with luma first: 8 bytes a line, 16 in all. Byte 8 therefore starts the
  // bottom line, and byte 1 is a chroma sample, neutral at 128.
  ASSERT_EQ(frame.bytes.size(), 4u * 2 * 2);
  EXPECT_EQ(frame.bytes[0], 255);  // white luma on the top line
  EXPECT_EQ(frame.bytes[8], 0);    // black luma on the bottom line
  EXPECT_EQ(frame.bytes[1], 128);
}

}  // namespace
}  // namespace zun::videodec
