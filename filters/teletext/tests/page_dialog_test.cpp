// The slicer's viewer page shown as dialog 101 in a property sheet on the real filter: the
// pages the worker decodes reach the view window only through the window's own thread,
// the controls drive the view, and the dialog is kept as a picture.
#include "teletext/slicer_page_dialog.h"

#include <gtest/gtest.h>

#include <QListWidget>

#include "slicer_fixture.h"
#include "teletext/view.h"
#include "ui/controls.h"
#include "ui/message_loop.h"
#include "ui/property_sheet.h"
#include "ui/testing/qt_app.h"
#include "ui/user.h"

namespace zun::teletext {
namespace {

using testing::Header;
using testing::Row;

// One PES payload of 15 data units: the packets, then headers of an unused magazine.
std::vector<uint8_t> Payload(std::vector<testing::Packet> packets) {
  packets.resize(15, Header(3, 0xFF));
  return testing::PesPayload(packets);
}

// The number of pixels of `picture` that are not black.
int LitPixels(const QImage& picture) {
  int lit = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) lit += (picture.pixel(x, y) & 0xFFFFFF) != 0 ? 1 : 0;
  }
  return lit;
}

class SlicerPageDialogTest : public zun::ui::testing::QtApp {
 protected:
  void SetUp() override {
    slicer_ = new CSlicerFilter(nullptr);
    slicer_->AddRef();
    page_ = new CSlicerPropertyPage(nullptr);
    page_->AddRef();
  }
  void TearDown() override {
    page_->Release();
    slicer_->Release();
  }
  QImage View(const SlicerPageDialog& dialog) { return zun::ui::GrabWindow(dialog.ViewWindow()); }

  CSlicerFilter* slicer_ = nullptr;
  CSlicerPropertyPage* page_ = nullptr;
};

TEST_F(SlicerPageDialogTest, PagesReachTheViewOnItsOwnThreadAndTheControlsDriveIt) {
  SlicerPageDialog dialog(page_, static_cast<IZunSlicer*>(slicer_));
  ASSERT_TRUE(dialog.Connected());
  EXPECT_EQ(dialog.Template().caption, "Quillorex Slicer Filter");
  zun::ui::PropertySheet sheet("Quillorex Slicer Properties");
  sheet.AddPage(dialog);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  const HWND hwnd = dialog.Handle();
  const HWND view = dialog.ViewWindow();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(GetDlgItem(hwnd, kViewControl), view);
  const zun::ui::ControlTemplate& place = dialog.Template().controls.front();
  const RECT expected = zun::ui::DialogUnitsToPixels(dialog.Template(), place.x, place.y, place.width, place.height);
  RECT client{};
  GetClientRect(view, &client);
  EXPECT_EQ(client.right, expected.right - expected.left);
  EXPECT_EQ(client.bottom, expected.bottom - expected.top);
  zun::ui::PumpMessages();
  const QImage empty = View(dialog);
  EXPECT_GT(LitPixels(empty), 0) << "the label of page 100";

  // The worker decodes pages 100 and 234 while this, the window's, thread only waits: it
  // touches neither the view window nor the list, it posts to them; both change once this
  // thread takes its messages.
  testing::RunPayloads(slicer_, {Payload({Header(1, 0x00), Row(1, 1, "PAGE ONE"), Row(1, 2, "see 234"), Header(2, 0x34),
                                          Row(2, 1, "PAGE TWO"), Header(1, 0x01), Header(2, 0x35)})});
  EXPECT_EQ(SendDlgItemMessage(hwnd, kPageList, LB_GETCOUNT, 0, 0), 0);
  MSG queued{};
  EXPECT_TRUE(PeekMessage(&queued, view, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  zun::ui::PumpMessages();
  ASSERT_EQ(SendDlgItemMessage(hwnd, kPageList, LB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(SendDlgItemMessage(hwnd, kPageList, LB_GETITEMDATA, 1, 0), 0x234);
  const QImage page_one = View(dialog);
  EXPECT_GT(LitPixels(page_one), LitPixels(empty));

  // "GO" with 234 typed shows page 234; a click on the number 234 on page 100 does too.
  SetDlgItemText(hwnd, kGotoEdit, "234");
  SendMessage(GetDlgItem(hwnd, kGoto), BM_CLICK, 0, 0);
  zun::ui::PumpMessages();
  const QImage page_two = View(dialog);
  EXPECT_NE(page_two, page_one);
  SendMessage(GetDlgItem(hwnd, kPageHome), BM_CLICK, 0, 0);
  zun::ui::PumpMessages();
  EXPECT_EQ(View(dialog), page_one);
  int width = 0, height = 0;
  ASSERT_EQ(slicer_->GetPageSize(view, &width, &height), S_OK);
  const int cell_width = width / 41, cell_height = height / 25;
  SendMessage(view, WM_LBUTTONUP, 0, MAKELPARAM(5 * cell_width + 1, 2 * cell_height + 1));
  zun::ui::PumpMessages();
  EXPECT_EQ(View(dialog), page_two);

  // A double click on the list's second entry writes its number into the edit.
  auto* list = qobject_cast<QListWidget*>(zun::ui::WidgetOf(GetDlgItem(hwnd, kPageList)));
  ASSERT_NE(list, nullptr);
  list->setCurrentRow(0);
  emit list->itemDoubleClicked(list->item(0));
  EXPECT_EQ(zun::ui::DlgItemString(hwnd, kGotoEdit), "100");

  // The check boxes toggle the view's hold and reveal flags.
  SendMessage(GetDlgItem(hwnd, kLockSubpage), BM_CLICK, 0, 0);
  SendMessage(GetDlgItem(hwnd, kReveal), BM_CLICK, 0, 0);
  EXPECT_EQ(slicer_->GetViewFlags(view) & (kViewHold | kViewReveal), kViewHold | kViewReveal);
  SendMessage(GetDlgItem(hwnd, kLockSubpage), BM_CLICK, 0, 0);
  EXPECT_EQ(slicer_->GetViewFlags(view) & (kViewHold | kViewReveal), kViewReveal);

  // The context menu: "Chart", separator, "Clear", separator, automatic language and the
  // fourteen character sets; "Clear" empties the store and the view.
  const HMENU menu = dialog.ContextMenu();
  ASSERT_EQ(GetMenuItemCount(menu), 5 + 14);
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, 0)), 3);
  char text[64] = {};
  GetMenuString(menu, 5, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "English");
  EXPECT_EQ(GetMenuItemID(menu, 2), static_cast<UINT>(kMenuClear));
  zun::ui::testing::KeepPicture(zun::ui::GrabWindow(sheet.Handle()), "offscreen_slicer_page.png", "teletext");
  SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(kMenuClear, BN_CLICKED), 0);
  zun::ui::PumpMessages();
  EXPECT_TRUE(slicer_->StoredPages().empty());
  SendMessage(GetDlgItem(hwnd, kPageHome), BM_CLICK, 0, 0);
  zun::ui::PumpMessages();
  EXPECT_EQ(View(dialog), empty) << "only the label is left";

  sheet.PressButton(IDOK);
  EXPECT_FALSE(IsWindow(sheet.Handle()));
}

TEST_F(SlicerPageDialogTest, APageReceivedAgainIsRepaintedFromTheWindowsQueue) {
  SlicerPageDialog dialog(page_, static_cast<IZunSlicer*>(slicer_));
  zun::ui::PropertySheet sheet("Quillorex Slicer Properties");
  sheet.AddPage(dialog);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  testing::RunPayloads(slicer_, {Payload({Header(1, 0x00), Row(1, 1, "FIRST"), Header(1, 0x01)})});
  zun::ui::PumpMessages();
  const QImage first = View(dialog);
  MSG queued{};
  ASSERT_FALSE(PeekMessage(&queued, dialog.ViewWindow(), WM_PAINT, WM_PAINT, PM_NOREMOVE));
  testing::RunPayloads(slicer_, {Payload({Header(1, 0x00), Row(1, 1, "SECOND EDITION"), Header(1, 0x01)})});
  // The worker asked the window to paint; the window's thread copies the new page in.
  EXPECT_TRUE(PeekMessage(&queued, dialog.ViewWindow(), WM_PAINT, WM_PAINT, PM_NOREMOVE));
  zun::ui::PumpMessages();
  EXPECT_FALSE(PeekMessage(&queued, dialog.ViewWindow(), WM_PAINT, WM_PAINT, PM_NOREMOVE));
  EXPECT_NE(View(dialog), first);
  EXPECT_GT(LitPixels(View(dialog)), LitPixels(first));
  sheet.PressButton(IDCANCEL);
}

TEST_F(SlicerPageDialogTest, TheListBoxIsEmptiedBeforeThe2049thReceivedPage) {
  SlicerPageDialog dialog(page_, static_cast<IZunSlicer*>(slicer_));
  zun::ui::PropertySheet sheet("Quillorex Slicer Properties");
  sheet.AddPage(dialog);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  // Each header of magazine 1 completes the page before it: 2050 headers, 2049 pages.
  constexpr int kHeaders = static_cast<int>(kPageListLimit) + 2;
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<testing::Packet> packets;
  for (int header = 0; header < kHeaders; ++header) {
    packets.push_back(Header(1, static_cast<uint8_t>(header % 0xFF)));
    if (packets.size() == 15 || header + 1 == kHeaders) {
      payloads.push_back(Payload(std::move(packets)));
      packets.clear();
    }
  }
  testing::RunPayloads(slicer_, payloads);
  zun::ui::PumpMessages();
  const HWND hwnd = dialog.Handle();
  ASSERT_EQ(SendDlgItemMessage(hwnd, kPageList, LB_GETCOUNT, 0, 0), 1);
  char text[16] = {};
  SendDlgItemMessage(hwnd, kPageList, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "0x108") << "the 2049th page: header 2048, page byte 2048 % 255";
  sheet.PressButton(IDCANCEL);
}

}  // namespace
}  // namespace zun::teletext
