// The teletext windows on the display they are given (a virtual X server in the tests)
// over the real teletext filter, and kept as screenshots in the folder given:
//   guide_teletext_program <output folder>
// Ctrl+N opens a window; the remote's digits 1, 2, 3 and the pause show page 123; a click
// on a text link opens it with the platform's opener (one argument); the remote's keys go
// to the active window only; Special Jump refuses pages outside 100..899 and shows the page
// typed; closing the frame hides it and closes every window.
// Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "com/ptr.h"
#include "demux/demux.h"
#include "guide/input_dialog.h"
#include "guide/teletext_windows.h"
#include "guide_programs.h"
#include "media/graph.h"
#include "media/push_source.h"
#include "teletext/slicer_filter.h"
#include "tswriter/teletext.h"
#include "ui/program_messages.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "win/msgbox.h"

namespace {

using namespace zun::guide;
using zun::tswriter::teletext::Header;
using zun::tswriter::teletext::Row;
using zun::ui::testing::UserInput;

using zun::guide::testing::Check;

// The graph manager's teletext wrappers over the filter itself.
class SlicerPort : public TeletextPort {
 public:
  explicit SlicerPort(IZunSlicer* slicer) : slicer_(slicer) {}
  int TtxAddView(HWND window) override { return slicer_->AddView(window); }
  int TtxRemoveView(HWND window) override { return slicer_->RemoveView(window); }
  int TtxRedraw(HWND window, DWORD second) override { return slicer_->Redraw(window, second); }
  int TtxKeyCommand(HWND window, int key) override { return slicer_->KeyCommand(window, key); }
  int TtxSetPage(HWND window, int page) override {
    pages.push_back(page);
    return slicer_->SetPage(window, page);
  }
  HitResult* TtxHitTest(HWND window, int x, int y) override { return slicer_->HitTest(window, x, y); }
  int TtxSetCharset(HWND window, DWORD code) override { return slicer_->SetCharsetByCode(window, code); }
  int TtxSetViewFlags(HWND window, DWORD flags) override { return slicer_->SetViewFlags(window, flags); }
  DWORD TtxGetViewFlags(HWND window) override { return static_cast<DWORD>(slicer_->GetViewFlags(window)); }
  std::vector<int> pages;

 private:
  IZunSlicer* slicer_;
};

// Pushes one PES payload through the slicer in a graph and waits (boundedly) for its worker.
bool Push(zun::teletext::CSlicerFilter* slicer, const std::vector<uint8_t>& payload) {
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (source->GetCounts().end_of_streams == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  const bool idle = slicer->WaitIdle(60000);
  control->Stop();
  graph->RemoveFilter(slicer);
  return source->GetCounts().end_of_streams == 1 && idle;
}

// The word a view shows at a cell (column, row).
std::string WordAt(IZunSlicer* slicer, HWND view, int column, int row) {
  int width = 0, height = 0;
  slicer->GetPageSize(view, &width, &height);
  const HitResult* hit = slicer->HitTest(view, column * width / 41, row * height / 25 + 1);
  return hit != nullptr && hit->kind == 2 ? std::string(hit->text) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path folder = argv[1];
  // The platform's opener: a script that notes its arguments.
  const std::filesystem::path opened = folder / "teletext_opened.txt";
  const std::filesystem::path opener = folder / "teletext_opener.sh";
  std::filesystem::remove(opened);
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > '" << opened.string() << ".part'\nmv '"
                        << opened.string() << ".part' '" << opened.string() << "'\n";
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  setenv("ZUN_OPENER", opener.c_str(), 1);

  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  UserInput user;
  if (!user.Ready()) return 4;
  auto* slicer = new zun::teletext::CSlicerFilter(nullptr);
  zun::com::ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(slicer));
  SlicerPort port(slicer);
  std::vector<zun::tswriter::teletext::Packet> packets = {
      Header(1, 0x00, 0, 0, "ZUN TELETEXT"), Row(1, 1, " HOME PAGE"),
      Header(1, 0x23, 0, 0, "ZUN TELETEXT"), Row(1, 1, " PAGE ONE TWO THREE"),
      Row(1, 3, " www.Zun-Example.org."),    Header(1, 0x24)};
  packets.resize(15, Header(3, 0xFF));
  if (!Push(slicer, zun::tswriter::teletext::PesPayload(packets))) return 5;

  bool good = true;
  {
    CTltFrameWnd frame;
    if (!frame.Create()) return 1;
    frame.SetGraph(&port);
    ShowWindow(frame.Handle(), SW_SHOW);
    zun::ui::testing::Settle();
    user.Click(user.ClientPoint(frame.Handle(), 300, 300));
    user.Key("Control+n");
    good &= Check(user.WaitFor([&] { return frame.WindowCount() == 1; }), "Ctrl+N opens a teletext window");
    CTltChlidWnd* first = frame.ActiveChild();
    if (first == nullptr) return 6;
    const HWND first_view = first->View().Handle();
    good &= Check(WordAt(slicer, first_view, 1, 1) == "HOME", "the window shows the home page");

    for (int digit : {1, 2, 3}) PostMessage(frame.Handle(), WM_ZUN_DIGIT, static_cast<WPARAM>(digit), 0);
    good &= Check(user.WaitFor([&] { return WordAt(slicer, first_view, 2, 1) == "PAGE"; }, 6000),
                  "the remote's 1, 2, 3 and the pause show page 123");
    good &= Check(port.pages == std::vector<int>{0x123}, "page 0x123 went to the filter");
    zun::ui::testing::Settle(400);
    zun::ui::testing::Screenshot(folder.string(), "xvfb_teletext_page.png");

    int width = 0, height = 0;
    slicer->GetPageSize(first_view, &width, &height);
    user.Click(user.ClientPoint(first_view, 5 * width / 41, 3 * height / 25 + height / 50));
    good &= Check(user.WaitFor([&] { return std::filesystem::exists(opened); }), "a click on the link opens it");
    std::string line;
    std::getline(std::ifstream(opened), line);
    good &= Check(line == "1|http://www.Zun-Example.org", "one argument, its case kept, no final stop");
    std::printf("opened: %s\n", line.c_str());

    user.Key("Control+n");
    good &= Check(user.WaitFor([&] { return frame.WindowCount() == 2; }), "a second window");
    CTltChlidWnd* second = frame.ActiveChild();
    good &= Check(second != nullptr && second != first, "the new window is the active one");
    if (second == nullptr) return 6;
    const HWND second_view = second->View().Handle();
    good &= Check(WordAt(slicer, second_view, 1, 1) == "HOME", "it shows the home page");
    PostMessage(frame.Handle(), WM_ZUN_PROGRAM_STEP, 0, 0);
    good &= Check(user.WaitFor([&] { return WordAt(slicer, second_view, 1, 1) != "HOME"; }),
                  "the remote's step goes to the active window");
    user.Pause();
    good &= Check(WordAt(slicer, first_view, 2, 1) == "PAGE", "and not to the other one");

    // Special Jump: 99 and 900 are refused with the message and the dialog stays; 899 is
    // shown; the next opening offers 899, and 100 is shown.
    {
      zun::win::ScriptedMessageBoxes boxes;
      zun::win::ScopedMessageBoxPresenter presenter(boxes);
      HWND input = nullptr;
      auto enter = [&](const std::string& number) {
        user.Click(user.ControlCentre(input, kInputPageEdit));
        user.Key("End");
        for (int i = 0; i < 4; ++i) user.Key("BackSpace");
        user.Type(number);
        user.Key("Return");
      };
      zun::ui::testing::UserScript script([&] {
        input = user.WaitForWindow("Input");
        if (input == nullptr) return false;
        user.Pause();
        enter("99");
        if (!user.WaitFor([&] { return boxes.Shown().size() == 1; })) return false;
        user.Pause();
        enter("900");
        if (!user.WaitFor([&] { return boxes.Shown().size() == 2; })) return false;
        user.Pause();
        enter("899");
        return user.WaitFor([&] { return !IsWindow(input); });
      });
      PostMessage(frame.Handle(), WM_COMMAND, kCmdSpecialJump, 0);
      good &= Check(script.Finish(), "the page dialog took 99, 900 and 899");
      const auto shown = boxes.Shown();
      good &= Check(shown.size() == 2 && shown[0].text == "Please input page number correctly(100~899)." &&
                        shown[0].caption == "Error",
                    "99 and 900 show the message");
      good &= Check(user.WaitFor([&] { return !port.pages.empty() && port.pages.back() == 0x899; }),
                    "899 goes to the filter as 0x899");
      std::string offered;
      zun::ui::testing::UserScript again([&] {
        input = user.WaitForWindow("Input");
        if (input == nullptr) return false;
        user.Pause();
        char text[16] = {};
        GetDlgItemText(input, kInputPageEdit, text, sizeof text);
        offered = text;
        enter("100");
        return user.WaitFor([&] { return !IsWindow(input); });
      });
      PostMessage(frame.Handle(), WM_COMMAND, kCmdSpecialJump, 0);
      good &= Check(again.Finish(), "the page dialog took 100");
      good &= Check(offered == "899", "the dialog offers the page chosen last");
      good &= Check(user.WaitFor([&] { return port.pages.back() == 0x100; }), "100 goes to the filter as 0x100");
    }

    PostMessage(frame.Handle(), WM_CLOSE, 0, 0);
    good &= Check(user.WaitFor([&] { return frame.WindowCount() == 0 && !IsWindowVisible(frame.Handle()); }),
                  "closing hides the frame and closes every window");
    good &= Check(IsWindow(frame.Handle()) != FALSE, "the frame stays");
  }
  return good ? 0 : 3;
}
