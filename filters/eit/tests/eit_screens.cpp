// Run by the tests on a virtual X server: the EIT filter's page in a property sheet after
// a collection, a service chosen in the tree, as the X server draws it.
//
//   eit_test_screens <output folder>
//
// Keeps xvfb_eit_page.png and exits with 0 when the events are listed and the controls sit
// where the template puts them and are drawn.
#include <QApplication>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <thread>

#include "com/ptr.h"
#include "demux/demux.h"
#include "eit/collector.h"
#include "eit/eit_filter.h"
#include "eit/eit_page_dialog.h"
#include "media/graph.h"
#include "media/push_source.h"
#include "section_writer.h"
#include "ui/controls.h"
#include "ui/message_loop.h"
#include "ui/property_sheet.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/user.h"
#include "win/profile.h"

namespace {

using zun::eit::testing::Packets;
using zun::eit::testing::Section;
using zun::eit::testing::TestEvent;
using zun::eit::testing::TestSection;

constexpr auto kGraphWait = std::chrono::seconds(60);

// With a last section number of 1, a service is complete once numbers 0 and 1 have both arrived.
std::vector<uint8_t> PfSection(int service, int number, std::vector<TestEvent> events) {
  TestSection section;
  section.service_id = service;
  section.section_number = static_cast<uint8_t>(number);
  section.last_section_number = 1;
  section.segment_last_section_number = 1;
  section.events = std::move(events);
  return Section(section);
}

}  // namespace

// The exit code tells which step failed: 1 no output folder, 2 no property sheet, 4 no pin
// connection, 5 no pause, 6 not two services in the tree, 3 a failed check of the texts or
// controls at the end.
int main(int argc, char** argv) {
  if (argc < 2) return 1;
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  using namespace zun::eit;
  // Deletes the old list first, so that only the entries written below remain.
  WritePrivateProfileString(kPresentFollowingSection, nullptr, nullptr, kEitIniFile);
  WritePrivateProfileString(kPresentFollowingSection, "Count", "2", kEitIniFile);
  WritePrivateProfileString(kPresentFollowingSection, "0", "7", kEitIniFile);
  WritePrivateProfileString(kPresentFollowingSection, "1", "9", kEitIniFile);
  auto* eit = new CEitFilter(nullptr);
  // The filter and page references are held outside the block below, so the dialog, sheet and
  // graph are gone before these are released.
  zun::com::ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(eit));
  HRESULT result = S_OK;
  zun::com::ComPtr<IPropertyPage> page_object(
      static_cast<CEitPropertyPage*>(CEitPropertyPage::CreateInstance(nullptr, &result)));
  auto* page = static_cast<CEitPropertyPage*>(page_object.Get());
  bool good = true;
  {
    // Declared before the sheet that shows it, so the sheet is destroyed first.
    EitPageDialog dialog(page, static_cast<IZunEit*>(eit));
    zun::ui::PropertySheet sheet("Quillorex ZunEIT Properties");
    sheet.AddPage(dialog);
    // The sheet is modeless so that main can go on to run the graph, and it exists before the
    // first sample so that the completion finds a window.
    if (!sheet.CreateModeless(nullptr)) return 2;
    MoveWindow(sheet.Handle(), 20, 20, 600, 460, TRUE);

    TestEvent news;
    TestEvent film;
    film.name = "Film";
    film.start[0] = 0x21;
    CFilePushSource::Options options;
    options.type.SetType(MEDIATYPE_ZunData);
    options.type.SetSubtype(MEDIASUBTYPE_ZunEpg);
    options.sample_bytes = 188;
    // The repeated last section is needed: the filter announces completion with the first sample
    // after the one that completes the list. Here the fourth section completes it and the fifth
    // triggers the message.
    auto* source =
        new CFilePushSource(Packets({PfSection(7, 0, {news}), PfSection(7, 1, {film}), PfSection(9, 0, {news}),
                                     PfSection(9, 1, {film}), PfSection(9, 1, {film})}),
                            options);
    zun::com::ComPtr<IBaseFilter> source_filter(static_cast<IBaseFilter*>(source));
    zun::com::ComPtr<IGraphBuilder> graph;
    zun::media::CreateFilterGraph(graph.Put());
    graph->AddFilter(source_filter.Get(), L"Source");
    graph->AddFilter(eit, L"EIT");
    zun::com::ComPtr<IPin> out, in;
    source_filter->FindPin(L"Output", out.Put());
    eit->FindPin(L"In", in.Put());
    if (graph->ConnectDirect(out.Get(), in.Get(), nullptr) != S_OK) return 4;
    zun::com::ComPtr<IMediaControl> control;
    zun::com::QueryInterfaceAs(graph.Get(), control.Put());
    if (FAILED(control->Pause())) return 5;
    const auto deadline = std::chrono::steady_clock::now() + kGraphWait;
    // The sections travel on the graph's thread; this loop only waits for the source to count its
    // end of stream. After the deadline the program goes on, and the checks below judge what has
    // arrived.
    while (source->GetCounts().end_of_streams == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    // The tree is filled by the posted completion message, so it must be dispatched before the
    // items are counted.
    zun::ui::PumpMessages();
    const HWND hwnd = dialog.Handle();
    auto* tree = qobject_cast<QTreeWidget*>(zun::ui::WidgetOf(GetDlgItem(hwnd, kServiceTree)));
    if (tree == nullptr || tree->topLevelItemCount() != 2) return 6;
    // Selecting the item stands in for the user's click and makes the page list the events of
    // service 7, the first one in the ini file.
    tree->setCurrentItem(tree->topLevelItem(0));
    const LRESULT rows = SendDlgItemMessage(hwnd, kEventList, LVM_GETITEMCOUNT, 0, 0);
    zun::ui::testing::Settle();
    const QImage shot = zun::ui::testing::Screenshot(argv[1], "xvfb_eit_page.png");
    std::printf("services 2, events listed %ld, %s\n", static_cast<long>(rows),
                zun::ui::DlgItemString(hwnd, kTotalStatic).c_str());
    // Two rows are expected: "News" from section 0 and "Film" from section 1.
    good = rows == 2 && zun::ui::DlgItemString(hwnd, kTotalStatic) == "Total : 2";
    // The call stands before the && so that the controls are checked even when the texts were
    // already wrong.
    good = zun::ui::testing::ControlsInPlace(
               shot, dialog,
               {kServiceTree, kEventList, kPresentFollowingButton, kScheduleButton, kTotalStatic, kAvailableStatic}) &&
           good;
    // The graph is stopped before the filter is taken out of it, and the sheet is closed while its
    // dialog still exists.
    control->Stop();
    graph->RemoveFilter(eit);
    sheet.PressButton(IDOK);
  }
  return good ? 0 : 3;
}
