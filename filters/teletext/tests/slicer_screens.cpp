// Run by the tests on a virtual X server: the slicer's viewer page in a property sheet,
// showing a page the slicer's worker decoded, as the X server draws it.
//
//   ttx_test_screens <output folder>
//
// Keeps xvfb_slicer_page.png and exits with 0 when the controls sit where the template puts
// them and the view shows the page's coloured text.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <thread>

#include "com/ptr.h"
#include "demux/demux.h"
#include "media/graph.h"
#include "media/push_source.h"
#include "teletext/slicer_filter.h"
#include "teletext/slicer_page_dialog.h"
#include "tswriter/teletext.h"
#include "ui/message_loop.h"
#include "ui/property_sheet.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/user.h"

namespace {

using zun::tswriter::teletext::Header;
using zun::tswriter::teletext::PesPayload;
using zun::tswriter::teletext::Row;

constexpr auto kGraphWait = std::chrono::seconds(60);

// Pushes one PES payload through the slicer in a graph and waits (boundedly) until the
// slicer's worker has decoded it.
bool Push(zun::teletext::CSlicerFilter* slicer, std::vector<uint8_t> payload) {
  CFilePushSource::Options options;
  options.type.SetType(MEDIATYPE_ZunData);
  options.type.SetSubtype(MEDIASUBTYPE_ZunTeletext);
  options.sample_bytes = static_cast<LONG>(payload.size());
  auto* source = new CFilePushSource(std::vector<BYTE>(payload.begin(), payload.end()), options);
  zun::com::ComPtr<IBaseFilter> source_filter(static_cast<IBaseFilter*>(source));
  zun::com::ComPtr<IGraphBuilder> graph;
  if (zun::media::CreateFilterGraph(graph.Put()) != S_OK) return false;
  graph->AddFilter(source_filter.Get(), L"Source");
  graph->AddFilter(slicer, L"Quillorex Teletext Filter");
  zun::com::ComPtr<IPin> out, in;
  source_filter->FindPin(L"Output", out.Put());
  slicer->FindPin(L"VBI", in.Put());
  if (graph->ConnectDirect(out.Get(), in.Get(), nullptr) != S_OK) return false;
  zun::com::ComPtr<IMediaControl> control;
  zun::com::QueryInterfaceAs(graph.Get(), control.Put());
  if (FAILED(control->Run())) return false;
  const auto deadline = std::chrono::steady_clock::now() + kGraphWait;
  while (source->GetCounts().end_of_streams == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  const bool idle = slicer->WaitIdle(static_cast<DWORD>(std::chrono::milliseconds(kGraphWait).count()));
  control->Stop();
  graph->RemoveFilter(slicer);
  return source->GetCounts().end_of_streams == 1 && idle;
}

// True when the part of `shot` inside `window` has a pixel of about `colour`.
bool Shows(const QImage& shot, HWND window, QRgb colour) {
  RECT place{};
  GetWindowRect(window, &place);
  for (int y = place.top; y < place.bottom; ++y) {
    for (int x = place.left; x < place.right; ++x) {
      if (x >= 0 && y >= 0 && x < shot.width() && y < shot.height() &&
          (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  auto* slicer = new zun::teletext::CSlicerFilter(nullptr);
  zun::com::ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(slicer));
  HRESULT result = S_OK;
  zun::com::ComPtr<IPropertyPage> page_object(static_cast<zun::teletext::CSlicerPropertyPage*>(
      zun::teletext::CSlicerPropertyPage::CreateInstance(nullptr, &result)));
  auto* page = static_cast<zun::teletext::CSlicerPropertyPage*>(page_object.Get());
  bool good = true;
  {
    zun::teletext::SlicerPageDialog dialog(page, static_cast<IZunSlicer*>(slicer));
    zun::ui::PropertySheet sheet("Quillorex Slicer Properties");
    sheet.AddPage(dialog);
    if (!sheet.CreateModeless(nullptr)) return 2;
    MoveWindow(sheet.Handle(), 20, 20, 740, 600, TRUE);
    // Red and green text, a yellow mosaic block and a line in double height.
    std::vector<zun::tswriter::teletext::Packet> packets = {Header(1, 0x00, 0, 0, "ZUN TELETEXT"),
                                                            Row(1, 1, "\x01RED TEXT \x02GREEN TEXT"),
                                                            Row(1, 3, "\x13\x7F\x7F\x7F\x7F \x07WHITE"),
                                                            Row(1, 5,
                                                                "\x0D\x06"
                                                                "DOUBLE HEIGHT CYAN"),
                                                            Header(1, 0x01)};
    packets.resize(15, Header(3, 0xFF));
    good = Push(slicer, PesPayload(packets));
    zun::ui::PumpMessages();
    zun::ui::testing::Settle();
    const QImage shot = zun::ui::testing::Screenshot(argv[1], "xvfb_slicer_page.png");
    const HWND view = dialog.ViewWindow();
    const bool red = Shows(shot, view, qRgb(255, 0, 0));
    const bool green = Shows(shot, view, qRgb(0, 255, 0));
    const bool yellow = Shows(shot, view, qRgb(255, 255, 0));
    const bool cyan = Shows(shot, view, qRgb(0, 255, 255));
    std::printf("pushed %d, view shows red %d green %d yellow %d cyan %d\n", good, red, green, yellow, cyan);
    good = good && red && green && yellow && cyan;
    good = zun::ui::testing::ControlsInPlace(
               shot, dialog,
               {zun::teletext::kViewControl, zun::teletext::kPagePrevious, zun::teletext::kPageHome,
                zun::teletext::kSubpageLast, zun::teletext::kHistoryForward, zun::teletext::kGotoEdit,
                zun::teletext::kGoto, zun::teletext::kGreen, zun::teletext::kCapture, zun::teletext::kReveal,
                zun::teletext::kPageList}) &&
           good;
    sheet.PressButton(IDOK);
  }
  return good ? 0 : 3;
}
