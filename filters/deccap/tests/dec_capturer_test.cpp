// The decoder-capturer: one I picture gathered and decoded per still request, at the full
// picture size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>
#include <sstream>

#include "com/factory.h"
#include "com/task_memory.h"
#include "dec_capturer_filter.h"
#include "filter_support.h"
#include "media/results.h"
#include "picture_gatherer.h"
#include "videodec/decoder_page.h"
#include "win/module.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::deccap {
namespace {

using videodec::testing::CListSource;
using videodec::testing::FilterGraph;

// A result of 0 means the request was served; the default of 1 cannot pass for success.
struct Still {
  int result = 1;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first, red, green, blue
};

// Unpacks a 24-bit bottom-up bitmap file held in memory: 14 bytes of file header and 40 of info
// header put the pixels at offset 54, with width and height at 18 and 22. Takes ownership of
// `image` and frees it; a null image leaves the size 0 and the pixels empty.
Still ReadStill(int result, BYTE* image) {
  Still still;
  still.result = result;
  if (image == nullptr) return still;
  int32_t width = 0, height = 0;
  std::memcpy(&width, image + 18, 4);
  std::memcpy(&height, image + 22, 4);
  still.width = width;
  still.height = height;
  // Bitmap rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and a row of 16, while
  // 1920 pixels take 5760 and need no padding.
  const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  for (int y = 0; y < height; ++y) {
    const BYTE* row = image + 54 + static_cast<size_t>(height - 1 - y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      still.rgb.push_back(row[3 * x + 2]);
      still.rgb.push_back(row[3 * x + 1]);
      still.rgb.push_back(row[3 * x]);
    }
  }
  CoTaskMemFree(image);
  return still;
}

// Requests a still, then runs the graph until the request is served or times out.
Still TakeStill(const std::vector<uint8_t>& stream, size_t piece) {
  HRESULT result = S_OK;
  auto* capturer = static_cast<CDecCapturerFilter*>(CDecCapturerFilter::CreateInstance(nullptr, &result));
  zun::com::ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(capturer));
  zun::com::ComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(new CListSource(
      CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), videodec::testing::Pieces(stream, piece))));
  FilterGraph graph(source.Get(), filter.Get());
  EXPECT_EQ(graph.Connect(), S_OK);
  // GetCurrentImage blocks until the still is ready, so it waits on its own thread while this one
  // runs the graph that feeds it.
  auto request = std::async(std::launch::async, [capturer] {
    BYTE* image = nullptr;
    const int served = capturer->GetCurrentImage(&image, 30000, 0);
    return ReadStill(served, image);
  });
  while (!capturer->Armed()) std::this_thread::yield();
  EXPECT_EQ(graph.Run(), S_OK);
  // Wait for the still before stopping the graph, since its samples are what serve the request.
  Still still = request.get();
  EXPECT_FALSE(capturer->Armed()) << "further samples are ignored until the next request";
  graph.Stop();
  return still;
}

// The still's luma against a decoded luma plane: the BT.601 weights undo the chroma of the
// still's conversion, so two decoders compare without their chroma up-sampling.
double LumaPsnr(const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& luma) {
  double error = 0;
  for (size_t i = 0; i < luma.size(); ++i) {
    // The weights add up to 1, so a grey pixel of value v gives v, and neither side is rescaled.
    // The chroma cancels only where no channel was clipped at 0 or 255. `rgb` must hold three
    // bytes for each luma sample, which the callers assert first.
    const double y = 0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2];
    const double d = y - luma[i];
    error += d * d;
  }
  const double mse = error / static_cast<double>(luma.size());
  // Identical planes would divide by zero, so they score 99. The tests' threshold of 45 dB allows
  // a mean squared error of about 2.06.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct FfmpegStream {
  std::filesystem::path folder, stream;
  std::vector<uint8_t> bytes;
};

// 1920 x 1080 MPEG-2 with B pictures, I pictures every 3.
FfmpegStream MakeHdStream() {
  FfmpegStream made;
  made.folder = videodec::testing::TestFolder();
  made.stream = made.folder / "hd.m2v";
  EXPECT_TRUE(videodec::testing::Shell(
      "ffmpeg -v error -nostdin -f lavfi -i 'testsrc2=size=1920x1080:rate=25,eq=saturation=0.6' -frames:v 7 "
      "-c:v mpeg2video -g 3 -bf 1 -q:v 2 -y '" +
      made.stream.string() + "'"));
  // An .m2v file is a bare elementary stream without a container, so its bytes can go to the
  // filter as they are.
  made.bytes = videodec::testing::ReadBytes(made.stream);
  return made;
}

// ffmpeg's luma plane of the picture shown at `index`, of a stream of 1920 x 1080 pictures.
std::vector<uint8_t> FfmpegLuma(const std::filesystem::path& stream, int index) {
  // A 4:2:0 picture is its luma plane plus two quarter-size chroma planes: 2073600 + 1036800 =
  // 3110400 bytes. Picture 3 therefore starts at byte 9331200.
  constexpr size_t kLuma = 1920 * 1080, kPicture = kLuma * 3 / 2;
  const auto raw = stream.parent_path() / "pictures.yuv";
  const bool made = videodec::testing::Shell("ffmpeg -v error -nostdin -i '" + stream.string() +
                                             "' -f rawvideo -pix_fmt yuv420p -y '" + raw.string() + "'");
  EXPECT_TRUE(made) << "ffmpeg could not decode " << stream;
  const auto pictures = videodec::testing::ReadBytes(raw);
  const size_t at = static_cast<size_t>(index) * kPicture;
  // Too few pictures give an empty plane, which the size assertions in the tests turn into a
  // failure.
  if (pictures.size() < at + kLuma) return {};
  return std::vector<uint8_t>(pictures.begin() + static_cast<ptrdiff_t>(at),
                              pictures.begin() + static_cast<ptrdiff_t>(at + kLuma));
}

// The display index of the `nth` I picture (0 the first), as ffprobe lists the picture types.
int DisplayIndexOfIPicture(const std::filesystem::path& stream, int nth) {
  const std::string command = "ffprobe -v error -show_entries frame=pict_type -of csv=p=0 '" + stream.string() + "'";
  std::istringstream output(zun::testing::RunCommandStatus(command).output);
  int index = 0, found = -1;
  for (std::string line; std::getline(output, line);) {
    if (line.empty() || line[0] < 'A' || line[0] > 'Z') continue;  // the empty lines between pictures
    if (line[0] == 'I' && nth-- == 0 && found < 0) found = index;
    ++index;
  }
  return found;
}

TEST(DecCapturer, AnHdStillIsDecodedAtFullWidthLikeFfmpeg) {
  const FfmpegStream hd = MakeHdStream();
  const Still still = TakeStill(hd.bytes, 65536);
  ASSERT_EQ(still.result, 0);
  EXPECT_EQ(still.width, 1920);
  // 1080 is not a multiple of 16, so the coded picture has 1088 lines; the still must leave out
  // the extra 8.
  EXPECT_EQ(still.height, 1080);
  const auto reference = FfmpegLuma(hd.stream, 0);
  // Asserted before the comparison, which indexes the still's pixels by the size of the reference.
  ASSERT_EQ(reference.size() * 3, still.rgb.size());
  const double psnr = LumaPsnr(still.rgb, reference);
  RecordProperty("psnr_db", std::to_string(psnr));
  EXPECT_GE(psnr, 45.0);
  std::filesystem::remove_all(hd.folder);
}

TEST(DecCapturer, AStreamStartingOnAPredictedPictureWaitsForTheNextIPicture) {
  const FfmpegStream hd = MakeHdStream();
  // Cut the stream at its second picture start code (a P picture of the first group).
  size_t starts = 0, cut = 0;
  for (size_t i = 0; i + 4 <= hd.bytes.size(); ++i) {
    // `starts` is incremented last in the condition, so it counts complete 00 00 01 00 codes only.
    if (hd.bytes[i] == 0 && hd.bytes[i + 1] == 0 && hd.bytes[i + 2] == 1 && hd.bytes[i + 3] == 0 && ++starts == 2) {
      cut = i;
      break;
    }
  }
  ASSERT_GT(cut, 0u);
  const std::vector<uint8_t> tail(hd.bytes.begin() + static_cast<ptrdiff_t>(cut), hd.bytes.end());
  const Still still = TakeStill(tail, 977);  // small pieces: headers and codes straddle samples
  ASSERT_EQ(still.result, 0);
  const int second = DisplayIndexOfIPicture(hd.stream, 1);
  ASSERT_GT(second, 0);
  const auto reference = FfmpegLuma(hd.stream, second);
  ASSERT_EQ(reference.size() * 3, still.rgb.size()) << "picture " << second;
  EXPECT_GE(LumaPsnr(still.rgb, reference), 45.0);
  std::filesystem::remove_all(hd.folder);
}

TEST(PictureGatherer, FindsAnIPictureFedByteByByte) {
  // Sequence header, a P picture, then a GOP, an I picture and its slice, then the next picture.
  const std::vector<uint8_t> stream = {0x00, 0x00, 0x01, 0x00, 0x00, 0x10, 0xAA,  // P picture (type 2)
                                       0x00, 0x00, 0x01, 0xB8, 0x01, 0x02,        // GOP
                                       0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0xBB,  // I picture (type 1)
                                       0x00, 0x00, 0x01, 0x01, 0xCC,              // slice
                                       0x00, 0x00, 0x01, 0x00, 0x00, 0x10};       // next picture
  PictureGatherer gatherer(1024);
  bool done = false;
  // Each call overwrites `done`, so the last one decides. The closing code ends at offset 28, and
  // the two bytes after it still return true because the gatherer stays in its finished phase.
  for (const uint8_t byte : stream) done = gatherer.Feed(std::span<const uint8_t>(&byte, 1));
  ASSERT_TRUE(done);
  EXPECT_EQ(gatherer.Boundaries(), 2);
  // The P picture takes offsets 0 to 6. The result runs from the GOP code at 7 through the slice
  // ending at 24, without the start code at 25 that closed it.
  EXPECT_EQ(gatherer.Picture(), std::vector<uint8_t>(stream.begin() + 7, stream.begin() + 25));
  // A picture larger than the limit is dropped and the search goes on.
  PictureGatherer small(8);
  EXPECT_FALSE(small.Feed(stream));
  EXPECT_EQ(small.Boundaries(), 0);
}

TEST(DecCapturer, TakesAnyVideoOutputWhosePictureHeaderCanBeRead) {
  HRESULT result = S_OK;
  zun::com::ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(
      static_cast<CDecCapturerFilter*>(CDecCapturerFilter::CreateInstance(nullptr, &result))));
  auto* capturer = static_cast<CDecCapturerFilter*>(filter.Get());
  const CMediaType input(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
  CMediaType output(MEDIATYPE_Video, MEDIASUBTYPE_RGB32);
  output.SetFormatType(FORMAT_VideoInfo);
  const VIDEOINFOHEADER info{};
  output.SetFormat(&info, 10);  // shorter than its header
  EXPECT_EQ(capturer->CheckTransform(&input, &output), VFW_E_TYPE_NOT_ACCEPTED);
  output.SetFormat(&info, sizeof info);
  // A zero-filled header is enough: its width and height are not held against the type.
  EXPECT_EQ(capturer->CheckTransform(&input, &output), S_OK);
}

// Records what the page puts into its combo box, and answers "Auto" as the combo's text, which
// plays the user's choice when the test sends the selection command.
struct NullView final : videodec::PageView {
  void SetText(int, const std::string&) override {}
  std::string GetText(int control) override { return control == videodec::kDeinterlaceCombo ? "Auto" : ""; }
  void Enable(int, bool) override {}
  void AddComboItem(int, const std::string& text) override { items.push_back(text); }
  void SelectComboItem(int, int index) override { selection = index; }
  void PostReports() override {}
  std::vector<std::string> items;
  int selection = -1;
};

TEST(DecCapturer, PluginServesTheFilterAndAPageWithAuto) {
  // The module's static objects register its classes, so it has to be loaded before
  // CoCreateInstance can find them.
  HMODULE module = LoadLibrary(zun::testing::ProgramPath("qeldcap.ax").c_str());
  ASSERT_NE(module, nullptr);
  zun::com::ComPtr<IBaseFilter> filter;
  ASSERT_EQ(CoCreateInstance(CLSID_DecCapturer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()),
            S_OK);
  zun::com::ComPtr<IPropertyPage> page;
  ASSERT_EQ(CoCreateInstance(CLSID_DecCapturerPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page.PutVoid()),
            S_OK);
  zun::com::ComPtr<IZunDeinterlace> deinterlace = filter.As<IZunDeinterlace>();
  // Set before the page gets the filter, so that the page has a mode other than its first entry to
  // show: index 2, "Film".
  deinterlace->SetDeinterlaceMode(2);
  IUnknown* object = filter.Get();
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);
  NullView view;
  auto* page_object = static_cast<videodec::CMpegVideoDecoderPage*>(page.Get());
  page_object->AttachView(&view);
  EXPECT_EQ(view.items, (std::vector<std::string>{"Auto", "Video", "Film"}));
  EXPECT_EQ(view.selection, 2);
  page_object->Presenter()->Command(videodec::kDeinterlaceCombo, videodec::kComboSelectionChanged);
  // Starts at a value that is no mode, so a call that writes nothing fails the check.
  int mode = -1;
  deinterlace->GetDeinterlaceMode(&mode);
  EXPECT_EQ(mode, 0);
  // The page lets go of the filter first, then each pointer is released, and the module is
  // unloaded last, because the code behind those Release calls lives in it.
  page->SetObjects(0, nullptr);
  page.Reset();
  deinterlace.Reset();
  filter.Reset();
  FreeLibrary(module);
}

}  // namespace
}  // namespace zun::deccap
