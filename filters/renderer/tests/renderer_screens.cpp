// Shows the renderer on the display it is given (a virtual X server in the tests), takes
// screenshots into the test output and checks what the screen shows.
//   renderer_test_screens <output folder> video     DrawDib mode: the window with the bars,
//                                                   then with captions over them
//   renderer_test_screens <output folder> overlay   overlay mode: the frames of each
//                                                   de-interlace mode behind the colour key
//   renderer_test_screens <output folder> pages     both property pages in a sheet
// Exits with 0 when every screenshot shows what it should.
#include <QApplication>
#include <QColor>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "av/direct_draw.h"
#include "com/ptr.h"
#include "media/graph.h"
#include "media/push_source.h"
#include "renderer_page_dialogs.h"
#include "ui/controls.h"
#include "ui/message_loop.h"
#include "ui/property_sheet.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "video_frames.h"
#include "video_renderer_filter.h"

namespace {

using zun::com::ComPtr;
using zun::renderer::CVideoRendererFilter;
using zun::ui::testing::Screenshot;
using zun::ui::testing::Settle;
using namespace zun::av::testing;

constexpr int kWidth = 360;
constexpr int kHeight = 288;
constexpr int kLeft = 60;
constexpr int kTop = 60;
constexpr int kTolerance = 6;
constexpr LONG kWaitMs = 20000;

ComPtr<CVideoRendererFilter> MakeRenderer() {
  HRESULT result = S_OK;
  return ComPtr<CVideoRendererFilter>(
      static_cast<CVideoRendererFilter*>(CVideoRendererFilter::CreateInstance(nullptr, &result)));
}

// `count` bars pictures through the renderer; `before_run` runs once the pins are joined.
// The graph comes back still connected (a disconnection forgets the last frame).
template <class BeforeRun>
ComPtr<IGraphBuilder> RunFrames(CVideoRendererFilter* renderer, int count, BeforeRun before_run) {
  ComPtr<IGraphBuilder> graph;
  zun::media::CreateFilterGraph(graph.Put());
  std::vector<BYTE> bytes;
  for (int frame = 0; frame < count; ++frame) {
    const auto picture = BarsFrame(kWidth, kHeight, frame);
    bytes.insert(bytes.end(), picture.begin(), picture.end());
  }
  CFilePushSource::Options options;
  options.type = Yuy2Type(kWidth, kHeight, 4, 3);
  options.sample_bytes = kWidth * kHeight * 2;
  options.buffers = 2;
  ComPtr<IBaseFilter> source(new CFilePushSource(std::move(bytes), options));
  graph->AddFilter(source.Get(), L"Frames");
  graph->AddFilter(static_cast<IBaseFilter*>(renderer), zun::renderer::kRendererFilterName);
  ComPtr<IPin> output, input;
  source->FindPin(L"Output", output.Put());
  renderer->FindPin(L"In", input.Put());
  graph->Connect(output.Get(), input.Get());
  before_run();
  ComPtr<IMediaControl> control = graph.As<IMediaControl>();
  control->Run();
  LONG code = 0;
  graph.As<IMediaEvent>()->WaitForCompletion(kWaitMs, &code);
  control->Stop();
  return graph;
}

bool Near(const QColor& seen, const Rgb& expected) {
  return std::abs(seen.red() - expected.r) <= kTolerance && std::abs(seen.green() - expected.g) <= kTolerance &&
         std::abs(seen.blue() - expected.b) <= kTolerance;
}

// The eight bars at the height of the top quarter of a picture shown at `area`.
bool BarsAt(const QImage& shot, const RECT& area, const char* what) {
  bool all = true;
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  for (int bar = 0; bar < 8; ++bar) {
    const QColor seen = shot.pixelColor(area.left + (2 * bar + 1) * width / 16, area.top + height / 4);
    const bool near = Near(seen, kBars[static_cast<std::size_t>(bar)]);
    if (!near) std::printf("%s: bar %d is %s\n", what, bar, qPrintable(seen.name()));
    all = all && near;
  }
  return all;
}

// Pixels of `colour` in the rows from `top` to `bottom` of `area`.
int CountColour(const QImage& shot, const RECT& area, int top, int bottom, const QColor& colour) {
  int count = 0;
  for (int y = area.top + top; y < area.top + bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) count += shot.pixelColor(x, y) == colour ? 1 : 0;
  }
  return count;
}

RECT ClientOnScreen(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  return RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

int Pair(int b1, int b2) {
  const auto parity = [](int byte) {
    byte &= 0x7F;
    return byte | (__builtin_popcount(static_cast<unsigned>(byte)) % 2 == 0 ? 0x80 : 0);
  };
  return parity(b1) | (parity(b2) << 8);
}

// DrawDib mode: the bars fill the window; captions of CC1 are painted over them.
int Video(const std::string& folder) {
  zun::av::DisplayConfig config;
  config.caps = DDCAPS_OVERLAY;  // no stretching overlay: DrawDib
  zun::av::SetDisplayConfig(config);
  auto renderer = MakeRenderer();
  const auto graph = RunFrames(renderer.Get(), 3, [] {});
  renderer->put_Visible(OATRUE);
  renderer->SetWindowPosition(kLeft, kTop, kWidth + 8, kHeight + 27);
  Settle();
  const HWND window = renderer->Window().Handle();
  const RECT area = ClientOnScreen(window);
  const QImage plain = Screenshot(folder, "xvfb_renderer_video.png");
  bool good = BarsAt(plain, area, "video");
  const int height = area.bottom - area.top;
  const int band_top = 15 * height / 17;
  const QColor white(255, 255, 255);
  // Before the captions the bottom band holds only the moving block.
  const int white_before = CountColour(plain, area, band_top - 2, height, white);

  // "HELLO" on the bottom row in white on black, as CC1 paints it.
  renderer->SetCaptionMode(1);
  auto& captions = renderer->Captions();
  for (const int pair : {Pair(0x14, 0x29), Pair(0x14, 0x29), Pair(0x14, 0x70), Pair(0x14, 0x70), Pair('H', 'E'),
                         Pair('L', 'L'), Pair('O', 0)}) {
    captions.DecodePair(pair, true, false);
  }
  Settle();
  const QImage captioned = Screenshot(folder, "xvfb_renderer_captions.png");
  const int white_in_band = CountColour(captioned, area, band_top - 2, height, white);
  std::printf("captions: %d white pixels in the bottom band, %d before\n", white_in_band, white_before);
  good = good && white_in_band > white_before + 30 && BarsAt(captioned, area, "captioned");
  return good ? 0 : 3;
}

// Overlay mode: the window is the colour key; the overlay over it shows the frames as
// each de-interlace mode draws them.
int Overlay(const std::string& folder) {
  zun::av::SetDisplayConfig(zun::av::DisplayConfig{});
  bool good = true;
  for (int mode = 0; mode < 4; ++mode) {
    auto renderer = MakeRenderer();
    int overlay = 0;
    renderer->GetOverlayMode(&overlay);
    if (overlay != 1) return 2;
    const auto graph = RunFrames(renderer.Get(), 4, [&] { renderer->SetDeinterlaceMode(mode); });
    renderer->put_Visible(OATRUE);
    renderer->SetWindowPosition(kLeft, kTop, kWidth + 8, kHeight + 27);
    Settle(300);
    const RECT area = ClientOnScreen(renderer->Window().Handle());
    renderer->SetDestinationRect(area.left, area.top, area.right - area.left, area.bottom - area.top);
    Settle();
    const QImage shot = Screenshot(folder, "xvfb_renderer_deinterlace_" + std::to_string(mode) + ".png");
    good = BarsAt(shot, area, ("mode " + std::to_string(mode)).c_str()) && good;
    // The block of the last frame (frame 3: x 24..40) in the bottom quarter.
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const QColor block = shot.pixelColor(area.left + 32 * width / kWidth, area.top + (kHeight - 20) * height / kHeight);
    std::printf("mode %d: block %s\n", mode, qPrintable(block.name()));
    good = good && block.lightness() > 200;
  }
  return good ? 0 : 3;
}

// Both pages in a sheet: the capability list and the algorithm on the first, a choice
// applied to the renderer; the caption page lists a painted run.
int Pages(const std::string& folder) {
  zun::av::SetDisplayConfig(zun::av::DisplayConfig{});
  auto renderer = MakeRenderer();
  renderer->SetDeinterlaceMode(zun::renderer::kDeinterlaceHalfWeave);
  renderer->SetCaptionMode(7);
  HRESULT result = S_OK;
  ComPtr<zun::renderer::CRendererPropertyPage> renderer_page(static_cast<zun::renderer::CRendererPropertyPage*>(
      zun::renderer::CRendererPropertyPage::CreateInstance(nullptr, &result)));
  ComPtr<zun::renderer::CCaptionPropertyPage> caption_page(static_cast<zun::renderer::CCaptionPropertyPage*>(
      zun::renderer::CCaptionPropertyPage::CreateInstance(nullptr, &result)));
  IUnknown* object = static_cast<IZunRenderer*>(renderer.Get());
  zun::renderer::RendererPageDialog first(renderer_page.Get(), object);
  zun::renderer::CaptionPageDialog second(caption_page.Get(), object, "C:\\Captions");
  zun::ui::PropertySheet sheet("Quillorex Video Renderer Properties");
  sheet.AddPage(first);
  sheet.AddPage(second);
  if (!sheet.CreateModeless(nullptr)) return 2;
  MoveWindow(sheet.Handle(), 40, 40, 480, 470, TRUE);
  Settle();
  const QImage renderer_shot = Screenshot(folder, "xvfb_renderer_page.png");
  const HWND page = first.Handle();
  const LRESULT texts = SendDlgItemMessage(page, zun::renderer::kCapsList, LB_GETCOUNT, 0, 0);
  const bool weave = IsDlgButtonChecked(page, zun::renderer::kHalfWeaveRadio) == BST_CHECKED;
  bool good = zun::ui::testing::ControlsInPlace(
      renderer_shot, first,
      {zun::renderer::kCapsList, zun::renderer::kNoneRadio, zun::renderer::kHalfWeaveRadio,
       zun::renderer::kHalfBobRadio, zun::renderer::kFieldBobRadio, zun::renderer::kStillButton});
  std::printf("renderer page: %ld capability texts, half weave %d\n", static_cast<long>(texts), weave);
  good = good && texts >= 7 && weave;
  // "Field Bob" and Apply reach the renderer.
  SendMessage(GetDlgItem(page, zun::renderer::kFieldBobRadio), BM_CLICK, 0, 0);
  sheet.PressButton(zun::ui::ID_APPLY_NOW);
  int mode = -1;
  renderer->GetDeinterlaceMode(&mode);
  std::printf("applied mode %d\n", mode);
  good = good && mode == zun::renderer::kDeinterlaceFieldBob;

  sheet.SetActivePage(1);
  zun::renderer::NotifyCaptionText("CAPTION TEXT");
  zun::ui::PumpMessages();
  Settle();
  const QImage caption_shot = Screenshot(folder, "xvfb_caption_page.png");
  const HWND captions = second.Handle();
  const LRESULT runs = SendDlgItemMessage(captions, zun::renderer::kCaptionTextList, LB_GETCOUNT, 0, 0);
  const bool text3 = IsDlgButtonChecked(captions, zun::renderer::kCc1Radio + 6) == BST_CHECKED;
  const std::string file = zun::ui::DlgItemString(captions, zun::renderer::kOutputFileEdit);
  std::printf("caption page: %ld runs, Text 3 %d, file %s\n", static_cast<long>(runs), text3, file.c_str());
  good = good && runs == 1 && text3 && file == "C:\\Captions\\ccdata.txt";
  good = zun::ui::testing::ControlsInPlace(
             caption_shot, second,
             {zun::renderer::kCc1Radio, zun::renderer::kText4Radio, zun::renderer::kCcOffRadio,
              zun::renderer::kCaptionTextList, zun::renderer::kWriteFileCheck, zun::renderer::kOutputFileEdit,
              zun::renderer::kChangeFileButton}) &&
         good;
  return good ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  const std::string scene = argv[2];
  if (scene == "video") return Video(argv[1]);
  if (scene == "overlay") return Overlay(argv[1]);
  if (scene == "pages") return Pages(argv[1]);
  return 1;
}
