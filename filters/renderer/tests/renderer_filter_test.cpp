// The video renderer filter: the types it takes, the overlay placement, frames through the
// overlay (each de-interlace path) and through DrawDib, current images and still files,
// and suspend and resume.
#include "video_renderer_filter.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include "av/color_convert.h"
#include "caption_lines.h"
#include "media/graph.h"
#include "media/guids.h"
#include "media/push_source.h"
#include "media/sample2.h"
#include "qt_fixture.h"
#include "renderer_fixture.h"
#include "vbi_pin.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "zun/testing/run_command.h"

namespace zun::renderer {
namespace {

using testing::RendererTest;
using zun::com::ComPtr;
using namespace zun::av::testing;

constexpr LONG kWaitMs = 20000;

// The frames of `count` bars pictures run through `renderer` to the end of the stream.
// `before_run` is called once the pins are connected (the connection chose the
// de-interlace mode by the picture's height).
// The graph is handed back still connected: a disconnection forgets the last frame.
ComPtr<IGraphBuilder> RunFrames(CVideoRendererFilter* renderer, const CMediaType& type, int width, int height,
                                int count, const std::function<void()>& before_run = {}) {
  ComPtr<IGraphBuilder> graph;
  EXPECT_EQ(S_OK, zun::media::CreateFilterGraph(graph.Put()));
  std::vector<BYTE> bytes;
  for (int frame = 0; frame < count; ++frame) {
    const auto picture = BarsFrame(width, height, frame);
    bytes.insert(bytes.end(), picture.begin(), picture.end());
  }
  CFilePushSource::Options options;
  options.type = type;
  options.sample_bytes = width * height * 2;
  options.buffers = 2;
  ComPtr<IBaseFilter> source(new CFilePushSource(std::move(bytes), options));
  EXPECT_EQ(S_OK, graph->AddFilter(source.Get(), L"Frames"));
  EXPECT_EQ(S_OK, graph->AddFilter(static_cast<IBaseFilter*>(renderer), kRendererFilterName));
  ComPtr<IPin> output, input;
  EXPECT_EQ(S_OK, source->FindPin(L"Output", output.Put()));
  EXPECT_EQ(S_OK, renderer->FindPin(L"In", input.Put()));
  EXPECT_EQ(S_OK, graph->Connect(output.Get(), input.Get()));
  if (before_run) before_run();
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  EXPECT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.PutVoid()));
  EXPECT_EQ(S_OK, graph->QueryInterface(IID_IMediaEvent, events.PutVoid()));
  EXPECT_TRUE(SUCCEEDED(control->Run()));
  LONG code = 0;
  EXPECT_EQ(S_OK, events->WaitForCompletion(kWaitMs, &code));
  control->Stop();
  return graph;
}

class Renderer : public RendererTest {};

TEST_F(Renderer, TypesAcceptedByModeAndTheDeinterlaceModeTheyReset) {
  auto overlay = MakeRenderer();
  int mode = -1;
  overlay->GetOverlayMode(&mode);
  ASSERT_EQ(mode, 1);
  const CMediaType rgb = Rgb24Type(352, 288);
  EXPECT_EQ(overlay->CheckMediaType(&rgb), E_INVALIDARG);
  const CMediaType full = Yuy2Type(720, 576, 4, 3);
  EXPECT_EQ(overlay->CheckMediaType(&full), S_OK);
  overlay->GetDeinterlaceMode(&mode);
  EXPECT_EQ(mode, kDeinterlaceHalfWeave);
  const CMediaType cif = Yuy2Type(352, 288, 4, 3);
  overlay->SetDeinterlaceMode(kDeinterlaceFieldBob);
  EXPECT_EQ(overlay->CheckMediaType(&cif), S_OK);
  overlay->GetDeinterlaceMode(&mode);
  EXPECT_EQ(mode, kDeinterlaceNone);
  // Larger than the overlay, and a format block shorter than its header.
  const CMediaType hd = Yuy2Type(1920, 1080, 16, 9);
  EXPECT_EQ(overlay->CheckMediaType(&hd), E_INVALIDARG);
  CMediaType short_block = full;
  short_block.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER2) - 8);
  EXPECT_EQ(overlay->CheckMediaType(&short_block), E_INVALIDARG);

  UseDisplayWithoutOverlay();
  const int contexts = av::OpenDrawDibContexts();
  auto drawdib = MakeRenderer();
  drawdib->GetOverlayMode(&mode);
  ASSERT_EQ(mode, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(drawdib->CheckMediaType(&rgb), S_OK);
  EXPECT_EQ(av::OpenDrawDibContexts(), contexts + 1);
  EXPECT_EQ(drawdib->CheckMediaType(&hd), S_OK);
  char** texts = nullptr;
  ASSERT_EQ(drawdib->GetCapsText(&texts), S_OK);
  EXPECT_STREQ(texts[0], "DDCAPS_OVERLAY");
  EXPECT_STREQ(texts[1], "");
}

TEST_F(Renderer, DestinationRectangleClipsTheSourceToTheScreen) {
  auto renderer = MakeRenderer();
  const CMediaType full = Yuy2Type(720, 576, 4, 3);
  ASSERT_EQ(renderer->CheckMediaType(&full), S_OK);
  const int screen_width =
      GetSystemMetrics(SM_CXSCREEN) > 0 ? GetSystemMetrics(SM_CXSCREEN) : av::GetDisplayConfig().screen_width;
  // Half of a 360-wide destination lies left of the screen: the source loses 200 of 720.
  ASSERT_EQ(renderer->SetDestinationRect(-100, 10, 360, 288), S_OK);
  RECT src = renderer->SourceRect();
  RECT dst = renderer->DestinationRect();
  EXPECT_EQ((std::vector<LONG>{src.left, src.top, src.right, src.bottom}), (std::vector<LONG>{200, 1, 720, 576}));
  EXPECT_EQ((std::vector<LONG>{dst.left, dst.top, dst.right, dst.bottom}), (std::vector<LONG>{0, 10, 260, 298}));
  // A requested source inside the picture is used as it is.
  renderer->SetSourceRect(8, 8, 712, 568);
  ASSERT_EQ(renderer->SetDestinationRect(20, 20, 352, 288), S_OK);
  src = renderer->SourceRect();
  EXPECT_EQ((std::vector<LONG>{src.left, src.top, src.right, src.bottom}), (std::vector<LONG>{8, 8, 712, 568}));
  // Wholly off the screen: refused, nothing changes.
  EXPECT_EQ(renderer->SetDestinationRect(screen_width + 5, 20, 352, 288), E_FAIL);
  EXPECT_EQ(renderer->DestinationRect().left, 20);
  EXPECT_TRUE(renderer->Overlay().Overlay()->Shown());
}

TEST_F(Renderer, OverlayFramesPerDeinterlaceMode) {
  constexpr int kWidth = 720;
  constexpr int kHeight = 576;
  const CMediaType type = Yuy2Type(kWidth, kHeight, 4, 3);
  struct Case {
    int mode;
    int flips_per_frame;
    DWORD first_flip;
  };
  for (const Case& c : {Case{kDeinterlaceNone, 1, DDFLIP_DONOTWAIT}, Case{kDeinterlaceHalfWeave, 1, DDFLIP_DONOTWAIT},
                        Case{kDeinterlaceHalfBob, 1, DDFLIP_DONOTWAIT},
                        Case{kDeinterlaceFieldBob, 2, DDFLIP_DONOTWAIT | DDFLIP_EVEN}}) {
    auto renderer = MakeRenderer();
    const auto graph =
        RunFrames(renderer.Get(), type, kWidth, kHeight, 3, [&] { renderer->SetDeinterlaceMode(c.mode); });
    const av::SurfacePtr overlay = renderer->Overlay().Overlay();
    ASSERT_NE(overlay, nullptr);
    const std::vector<DWORD> flips = overlay->FlipFlags();
    ASSERT_EQ(flips.size(), 3u * c.flips_per_frame) << "mode " << c.mode;
    EXPECT_EQ(flips[0], c.first_flip) << "mode " << c.mode;
    if (c.flips_per_frame == 2) {
      EXPECT_EQ(flips[1], DDFLIP_DONOTWAIT | DDFLIP_ODD);
    }
    // The bars are still pictures: every algorithm shows them unchanged, only the moving
    // block differs. Mode 0 reproduces the last frame byte for byte.
    const std::vector<std::uint8_t> front = overlay->FrontBytes();
    const std::vector<std::uint8_t> last = BarsFrame(kWidth, kHeight, 2);
    const std::size_t bars_bytes = static_cast<std::size_t>(kWidth) * 2 * (kHeight * 3 / 4);
    if (c.mode == kDeinterlaceNone) {
      EXPECT_EQ(front, last);
    } else {
      EXPECT_TRUE(
          std::equal(last.begin() + 1440, last.begin() + static_cast<std::ptrdiff_t>(bars_bytes), front.begin() + 1440))
          << "mode " << c.mode;
    }
    // Shown behind the colour key, the overlay shows the bars at their colours.
    ASSERT_EQ(renderer->SetDestinationRect(0, 0, 720, 576), S_OK);
    const QImage shown = overlay->ComposeOverlay();
    ASSERT_FALSE(shown.isNull());
    for (int bar = 0; bar < 8; ++bar) {
      const QColor seen = shown.pixelColor(bar * 90 + 45, 100);
      EXPECT_NEAR(seen.red(), kBars[bar].r, 3) << "mode " << c.mode << " bar " << bar;
      EXPECT_NEAR(seen.green(), kBars[bar].g, 3) << "mode " << c.mode << " bar " << bar;
      EXPECT_NEAR(seen.blue(), kBars[bar].b, 3) << "mode " << c.mode << " bar " << bar;
    }
  }
}

// The last frame as 24-bit bottom-up rows, computed here from the formulas.
std::vector<std::uint8_t> ExpectedRows(const std::vector<std::uint8_t>& yuy2, int width, int height) {
  std::vector<std::uint8_t> rows;
  for (int line = height - 1; line >= 0; --line) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* group = &yuy2[(static_cast<std::size_t>(line) * width + (x & ~1)) * 2];
      const int y = group[(x & 1) * 2], u = group[1], v = group[3];
      const auto clamp = [](int value) { return static_cast<std::uint8_t>(std::clamp(value >> 16, 0, 255)); };
      const int luma = 76284 * (y - 16);
      rows.push_back(clamp(luma + 132252 * (u - 128)));
      rows.push_back(clamp(luma - 53281 * (v - 128) - 25624 * (u - 128)));
      rows.push_back(clamp(luma + 104595 * (v - 128)));
    }
  }
  return rows;
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

TEST_F(Renderer, CurrentImageAndStillFilesHoldTheLastFrame) {
  constexpr int kWidth = 90;  // rows of 270 bytes: padded to 272 in files
  constexpr int kHeight = 40;
  const CMediaType type = Yuy2Type(kWidth, kHeight, 4, 3);
  auto renderer = MakeRenderer();
  std::vector<std::uint8_t> image(kWidth * kHeight * 3, 0xAB);
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  // Before any frame nothing is copied or written.
  EXPECT_EQ(renderer->GetCurrentImage(image.data(), static_cast<DWORD>(image.size())), S_FALSE);
  EXPECT_EQ(image[0], 0xAB);
  EXPECT_EQ(renderer->SaveStill("C:\\early.bmp"), S_FALSE);

  const auto graph =
      RunFrames(renderer.Get(), type, kWidth, kHeight, 2, [&] { renderer->SetDeinterlaceMode(kDeinterlaceNone); });
  const std::vector<std::uint8_t> expected = ExpectedRows(BarsFrame(kWidth, kHeight, 1), kWidth, kHeight);
  // Too small a buffer is refused whole.
  EXPECT_EQ(renderer->GetCurrentImage(image.data(), static_cast<DWORD>(image.size() - 1)), E_INVALIDARG);
  EXPECT_EQ(image[0], 0xAB);
  ASSERT_EQ(renderer->GetCurrentImage(image.data(), static_cast<DWORD>(image.size())), S_OK);
  EXPECT_EQ(image, expected);

  // The still file: headers, then rows padded to four bytes.
  ASSERT_EQ(renderer->SaveStill("C:\\still.bmp"), S_OK);
  const std::vector<std::uint8_t> file = ReadFile(zun::win::HostPath("C:\\still.bmp"));
  constexpr std::size_t kPadded = 272;
  ASSERT_EQ(file.size(), 54 + kPadded * kHeight);
  BITMAPFILEHEADER file_header{};
  BITMAPINFOHEADER info{};
  std::memcpy(&file_header, file.data(), sizeof file_header);
  std::memcpy(&info, file.data() + 14, sizeof info);
  EXPECT_EQ(file_header.bfType, 0x4D42);
  EXPECT_EQ(DWORD{file_header.bfSize}, 54 + kPadded * kHeight);
  EXPECT_EQ(DWORD{file_header.bfOffBits}, 54u);
  EXPECT_EQ(info.biWidth, kWidth);
  EXPECT_EQ(info.biHeight, kHeight);
  EXPECT_EQ(info.biBitCount, 24);
  EXPECT_EQ(info.biSizeImage, kPadded * kHeight);
  for (int line = 0; line < kHeight; ++line) {
    const auto* row = file.data() + 54 + kPadded * static_cast<std::size_t>(line);
    EXPECT_TRUE(std::equal(row, row + kWidth * 3, expected.begin() + kWidth * 3 * line)) << "row " << line;
    EXPECT_EQ(row[270], 0);
    EXPECT_EQ(row[271], 0);
  }
  // ffmpeg reads the file back to the same pixels (top row first in its output).
  const std::filesystem::path raw = std::filesystem::path(zun::win::HostPath("C:\\still.rgb"));
  const std::string command = "ffmpeg -v error -y -i '" + zun::win::HostPath("C:\\still.bmp").string() +
                              "' -f rawvideo -pix_fmt bgr24 '" + raw.string() + "'";
  if (zun::testing::RunCommandStatus("ffmpeg -version >/dev/null 2>&1").status == 0) {
    ASSERT_EQ(zun::testing::RunCommandStatus(command).status, 0);
    const std::vector<std::uint8_t> decoded = ReadFile(raw);
    ASSERT_EQ(decoded.size(), expected.size());
    for (int line = 0; line < kHeight; ++line) {
      EXPECT_TRUE(std::equal(decoded.begin() + kWidth * 3 * line, decoded.begin() + kWidth * 3 * (line + 1),
                             expected.begin() + kWidth * 3 * (kHeight - 1 - line)))
          << "row " << line;
    }
  }

  // Numbered names: the first free one; with all hundred taken a box and no file.
  std::ofstream(zun::win::HostPath("C:\\tv000001.bmp")) << "taken";
  ASSERT_EQ(renderer->SaveStill(nullptr), S_OK);
  EXPECT_TRUE(std::filesystem::exists(zun::win::HostPath("C:\\tv000002.bmp")));
  for (int n = 3; n <= 100; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "C:\\tv%06d.bmp", n);
    std::ofstream(zun::win::HostPath(name)) << "taken";
  }
  ASSERT_EQ(renderer->SaveStill(nullptr), S_OK);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Could not create a file.  You may have too many captures already.");
  EXPECT_EQ(boxes.Shown()[0].caption, "Error");
  // A file that cannot be made is a failure.
  EXPECT_EQ(renderer->SaveStill("C:\\no such folder\\still.bmp"), E_FAIL);
  EXPECT_EQ(boxes.Shown().back().text, "Could not open file in SaveStill");
}

TEST_F(Renderer, SuspendDropsFramesAndResumeMakesTheOverlayAgain) {
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  auto renderer = MakeRenderer();
  LRESULT answer = 0;
  renderer->OnWindowMessage(kWmPowerBroadcast, kPbtApmSuspend, 0, &answer);
  EXPECT_TRUE(renderer->Suspended());
  EXPECT_FALSE(renderer->Overlay().HasOverlay());
  const auto graph = RunFrames(renderer.Get(), Yuy2Type(64, 48, 4, 3), 64, 48, 2);
  std::vector<std::uint8_t> image(64 * 48 * 3);
  EXPECT_EQ(renderer->GetCurrentImage(image.data(), static_cast<DWORD>(image.size())), S_FALSE);
  renderer->OnWindowMessage(kWmPowerBroadcast, kPbtApmResumeSuspend, 0, &answer);
  EXPECT_FALSE(renderer->Suspended());
  EXPECT_TRUE(renderer->Overlay().HasOverlay());
  EXPECT_TRUE(boxes.Shown().empty());  // a normal resume shows no box
  // A resume whose overlay cannot be made again tells the user.
  renderer->OnWindowMessage(kWmPowerBroadcast, kPbtApmSuspend, 0, &answer);
  av::QueueDisplayResult(av::DisplayCall::kCreateOverlay, DDERR_NOOVERLAYHW);
  renderer->OnWindowMessage(kWmPowerBroadcast, kPbtApmResumeSuspend, 0, &answer);
  EXPECT_TRUE(renderer->Suspended());
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Resume from suspend mode!");
  EXPECT_EQ(boxes.Shown()[0].caption, "Error Message");
}

// Runs `work` on a thread of its own; false when it has not finished within `limit`
// (the thread is then left to itself).
bool FinishesWithin(std::chrono::seconds limit, std::function<void()> work) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([done, work = std::move(work)] {
    work();
    done->set_value();
  }).detach();
  return finished.wait_for(limit) == std::future_status::ready;
}

// The overlay is lost during a frame and cannot be made again: in every de-interlace mode,
// the Field Bob path included, the renderer goes on drawing with DrawDib. A later resume
// makes the overlay again, and the frames after it go to the overlay.
TEST_F(Renderer, AnOverlayLostDuringAFrameComesBackAtTheNextResume) {
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  const CMediaType type = Yuy2Type(kWidth, kHeight, 4, 3);
  for (const int mode : {kDeinterlaceFieldBob, kDeinterlaceNone, kDeinterlaceHalfWeave, kDeinterlaceHalfBob}) {
    SCOPED_TRACE("de-interlace mode " + std::to_string(mode));
    av::SetDisplayConfig(av::DisplayConfig{});
    auto renderer = MakeRenderer();
    ComPtr<IGraphBuilder> first;
    const bool finished = FinishesWithin(std::chrono::seconds(60), [&] {
      first = RunFrames(renderer.Get(), type, kWidth, kHeight, 3, [&] {
        renderer->SetDeinterlaceMode(mode);
        // The first frame's lock finds the display lost, and the overlay cannot be made again.
        av::QueueDisplayResult(av::DisplayCall::kLock, DDERR_SURFACELOST);
        av::QueueDisplayResult(av::DisplayCall::kCreateOverlay, DDERR_NOOVERLAYHW);
      });
    });
    if (!finished) {
      ADD_FAILURE() << "the frames never finished: the renderer is deadlocked";
      std::fflush(nullptr);
      std::_Exit(1);
    }
    int overlay_mode = -1;
    renderer->GetOverlayMode(&overlay_mode);
    EXPECT_EQ(overlay_mode, 0) << "drawn with DrawDib meanwhile";
    std::vector<std::uint8_t> image(kWidth * kHeight * 3);
    EXPECT_EQ(renderer->GetCurrentImage(image.data(), static_cast<DWORD>(image.size())), S_OK);
    first.Reset();

    LRESULT answer = 0;
    renderer->OnWindowMessage(kWmPowerBroadcast, kPbtApmSuspend, 0, &answer);
    renderer->OnWindowMessage(kWmPowerBroadcast, kPbtApmResumeSuspend, 0, &answer);
    EXPECT_FALSE(renderer->Suspended());
    renderer->GetOverlayMode(&overlay_mode);
    EXPECT_EQ(overlay_mode, 1) << "the overlay is back";
    ASSERT_TRUE(renderer->Overlay().HasOverlay());
    const auto graph = RunFrames(renderer.Get(), type, kWidth, kHeight, 2, [&] { renderer->SetDeinterlaceMode(mode); });
    const av::SurfacePtr overlay = renderer->Overlay().Overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->FlipFlags().size(), mode == kDeinterlaceFieldBob ? 4u : 2u) << "the frames reach the overlay";
  }
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(Renderer, VbiPinChoosesTheSlicerBySampleSize) {
  auto renderer = MakeRenderer();
  CBasePin* pin = renderer->GetPin(1);
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(pin->Name(), L"VBI");
  for (ULONG size : {17268u, 17280u, 17376u, 19200u, 20400u}) {
    CMediaType type(KSDATAFORMAT_TYPE_VBI);
    type.SetSampleSize(size);
    EXPECT_EQ(pin->CheckMediaType(&type), S_OK) << size;
  }
  CMediaType other(KSDATAFORMAT_TYPE_VBI);
  other.SetSampleSize(17000);
  EXPECT_EQ(pin->CheckMediaType(&other), E_INVALIDARG);
}

// A capture's VBI output as a test drives it: samples of twelve lines, the caption line
// last, each marked with its field through IMediaSample2.
class CVbiSource final : public CBaseFilter {
 public:
  class Pin final : public CBaseOutputPin {
   public:
    explicit Pin(CVbiSource* source) : CBaseOutputPin(L"VBI out", source, &source->lock_, nullptr, L"VBI") {}
    HRESULT CheckMediaType(const CMediaType* type) override {
      return type->majortype == KSDATAFORMAT_TYPE_VBI ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
      if (position < 0) return E_INVALIDARG;
      if (position > 0) return VFW_S_NO_MORE_ITEMS;
      *type = CMediaType(KSDATAFORMAT_TYPE_VBI);
      type->SetSampleSize(kSampleBytes);
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
      request->cBuffers = 2;
      request->cbBuffer = kSampleBytes;
      ALLOCATOR_PROPERTIES actual{};
      return allocator->SetProperties(request, &actual);
    }
  };

  // 12 lines of 1440 samples: the narrow slicer settings.
  static constexpr LONG kLineBytes = 1440;
  static constexpr LONG kSampleBytes = kLineBytes * kVbiLinesPerSample;

  CVbiSource() : CBaseFilter(L"VBI source", nullptr, &lock_, CLSID_NULL), pin_(this) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  Pin* OutputPin() { return &pin_; }

  // One sample whose caption line carries `pair` from `field` (0: no field flags).
  HRESULT Send(int pair, DWORD field) {
    IMediaSample* sample = nullptr;
    HRESULT result = pin_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(result)) return result;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::fill_n(data, kSampleBytes, BYTE{testing::kBlankLevel});
    const auto line = testing::CaptionLine(pair, kLineBytes, kBitPeriodNarrow, kStartOffsetNarrow, 30, 4, seed_++);
    std::copy(line.begin(), line.end(), data + kLineBytes * kCaptionLineIndex);
    ComPtr<IMediaSample2> sample2;
    sample->QueryInterface(IID_IMediaSample2, sample2.PutVoid());
    AM_SAMPLE2_PROPERTIES properties{};
    sample2->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties));
    properties.dwTypeSpecificFlags = field;
    properties.lActual = kSampleBytes;
    sample2->SetProperties(sizeof properties, reinterpret_cast<const BYTE*>(&properties));
    result = pin_.Deliver(sample);
    sample->Release();
    return result;
  }

 private:
  CCritSec lock_;
  Pin pin_;
  unsigned seed_ = 1;
};

std::string ShownRow(const CaptionMemory& memory, int row) {
  std::string text;
  for (const CaptionCell& cell : memory[static_cast<std::size_t>(row)]) {
    if (cell.used) text.push_back(static_cast<char>(cell.character));
  }
  return text;
}

// The VBI pin slices the twelfth line of each sample and decodes it for the service of
// its field: CC1 takes field 1 only, CC3 field 2 (and samples without a field flag).
TEST_F(Renderer, VbiSamplesReachTheCaptionsOfTheirField) {
  struct Case {
    int mode;
    const char* shown;
  };
  for (const Case& c : {Case{1, "FIELD ONE"}, Case{3, "FIELD TWO"}}) {
    auto renderer = MakeRenderer();
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, zun::media::CreateFilterGraph(graph.Put()));
    ComPtr<CVbiSource> source(new CVbiSource);
    ASSERT_EQ(S_OK, graph->AddFilter(source.Get(), L"VBI"));
    ASSERT_EQ(S_OK, graph->AddFilter(static_cast<IBaseFilter*>(renderer.Get()), kRendererFilterName));
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->OutputPin(), renderer->GetPin(1), nullptr));
    ASSERT_EQ(S_OK, graph.As<IMediaControl>()->Pause());
    renderer->SetCaptionMode(c.mode);
    // Each field paints its own words on row 14 in paint-on captions.
    const auto send_text = [&](const std::string& text, DWORD field) {
      for (int twice = 0; twice < 2; ++twice) EXPECT_EQ(S_OK, source->Send(testing::Pair(0x14, 0x29), field));
      for (int twice = 0; twice < 2; ++twice) EXPECT_EQ(S_OK, source->Send(testing::Pair(0x14, 0x70), field));
      for (std::size_t i = 0; i < text.size(); i += 2) {
        const int second = i + 1 < text.size() ? text[i + 1] : 0x00;
        EXPECT_EQ(S_OK, source->Send(testing::Pair(text[i], second), field));
      }
    };
    send_text("FIELD ONE", AM_VIDEO_FLAG_FIELD1);
    send_text("FIELD TWO", c.mode == 3 ? AM_VIDEO_FLAG_INTERLEAVED_FRAME : AM_VIDEO_FLAG_FIELD2);
    EXPECT_EQ(ShownRow(renderer->Captions().Displayed(), 14), c.shown) << "mode " << c.mode;
    // With captions off nothing is decoded.
    renderer->SetCaptionMode(kCaptionOff);
    send_text("OFF", AM_VIDEO_FLAG_FIELD1);
    EXPECT_EQ(ShownRow(renderer->Captions().Displayed(), 14), c.shown);
    graph.As<IMediaControl>()->Stop();
    graph->RemoveFilter(source.Get());
  }
}

class RendererOnQt : public ui::testing::QtApp {
 protected:
  RendererOnQt() { av::SetDisplayConfig(av::DisplayConfig{}); }
  ~RendererOnQt() override { av::SetDisplayConfig(av::DisplayConfig{}); }
};

// DrawDib mode: the renderer's own window shows the frame stretched over its client area,
// with the captions over it.
TEST_F(RendererOnQt, DrawDibWindowShowsTheBars) {
  av::DisplayConfig config;
  config.caps = DDCAPS_OVERLAY;
  av::SetDisplayConfig(config);
  HRESULT result = S_OK;
  auto* object = static_cast<CVideoRendererFilter*>(CVideoRendererFilter::CreateInstance(nullptr, &result));
  ComPtr<CVideoRendererFilter> renderer(object);
  ASSERT_EQ(result, S_FALSE);
  const CMediaType type = Yuy2Type(320, 240, 4, 3);
  const auto graph = RunFrames(renderer.Get(), type, 320, 240, 2);
  HWND window = renderer->Window().Handle();
  ASSERT_NE(window, nullptr);
  renderer->put_Visible(OATRUE);
  renderer->SetWindowPosition(0, 0, 320, 240);
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
  const QImage shot = zun::ui::GrabWindow(window);
  ui::testing::KeepPicture(shot, "renderer_drawdib.png");
  RECT client{};
  GetClientRect(window, &client);
  for (int bar = 0; bar < 8; ++bar) {
    const QColor seen = shot.pixelColor((2 * bar + 1) * client.right / 16, client.bottom / 4);
    EXPECT_NEAR(seen.red(), kBars[bar].r, 3) << "bar " << bar;
    EXPECT_NEAR(seen.green(), kBars[bar].g, 3) << "bar " << bar;
    EXPECT_NEAR(seen.blue(), kBars[bar].b, 3) << "bar " << bar;
  }
  // In overlay mode the window shows the colour key where the overlay goes.
  av::SetDisplayConfig(av::DisplayConfig{});
  auto* overlay_object = static_cast<CVideoRendererFilter*>(CVideoRendererFilter::CreateInstance(nullptr, &result));
  ComPtr<CVideoRendererFilter> overlay(overlay_object);
  overlay->put_Visible(OATRUE);
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  UpdateWindow(overlay->Window().Handle());
  EXPECT_EQ(zun::ui::GrabWindow(overlay->Window().Handle()).pixelColor(10, 10), QColor(16, 0, 16));
}

}  // namespace
}  // namespace zun::renderer
