// The EIT filter's page shown as dialog 102 in a property sheet on the real filter: the
// completion message reaches the dialog, the tree lists the services, choosing one lists
// its events, and the dialog is kept as a picture.
#include "eit/eit_page_dialog.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

#include "eit/collector.h"
#include "eit_fixture.h"
#include "ui/controls.h"
#include "ui/message_loop.h"
#include "ui/property_sheet.h"
#include "ui/testing/qt_app.h"
#include "ui/user.h"
#include "win/profile.h"

namespace zun::eit {
namespace {

using testing::Packets;
using testing::PfSection;
using testing::TestEvent;

std::string CellText(HWND list, int row, int column) {
  char text[64] = {};
  LVITEM item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

class EitPageDialogTest : public zun::ui::testing::QtApp {};

TEST_F(EitPageDialogTest, TheTreeFillsOnCompletionAndAServiceListsItsEvents) {
  WritePrivateProfileString(kPresentFollowingSection, nullptr, nullptr, kEitIniFile);
  WritePrivateProfileString(kScheduleSection, nullptr, nullptr, kEitIniFile);
  WritePrivateProfileString(kPresentFollowingSection, "Count", "2", kEitIniFile);
  WritePrivateProfileString(kPresentFollowingSection, "0", "7", kEitIniFile);
  WritePrivateProfileString(kPresentFollowingSection, "1", "9", kEitIniFile);
  auto* eit = new CEitFilter(nullptr);
  com::ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(eit));
  auto* page = new CEitPropertyPage(nullptr);
  com::ComPtr<IPropertyPage> page_object(page);
  {
    EitPageDialog dialog(page, static_cast<IZunEit*>(eit));
    ASSERT_TRUE(dialog.Connected());
    EXPECT_EQ(dialog.Template().caption, "EPG");
    zun::ui::PropertySheet sheet("Quillorex ZunEIT Properties");
    sheet.AddPage(dialog);
    ASSERT_TRUE(sheet.CreateModeless(nullptr));
    const HWND hwnd = dialog.Handle();
    const HWND tree = GetDlgItem(hwnd, kServiceTree);
    const HWND list = GetDlgItem(hwnd, kEventList);
    EXPECT_FALSE(IsWindowEnabled(tree));
    EXPECT_EQ(zun::ui::DlgItemString(hwnd, kPresentFollowingButton), "Present&&Following");

    // No schedule services listed: "Schedule" disables itself and the tree.
    SendMessage(GetDlgItem(hwnd, kScheduleButton), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, kScheduleButton)));
    SendMessage(GetDlgItem(hwnd, kPresentFollowingButton), BM_CLICK, 0, 0);

    // The sections arrive on the graph's thread; the completion is posted to the dialog.
    TestEvent film;
    film.name = "Film";
    film.start[0] = 0x21;
    {
      testing::PushedGraph pushed;
      testing::RunPackets(
          pushed, eit,
          Packets({PfSection(7, 0), PfSection(7, 1, {film}), PfSection(9, 0), PfSection(9, 1), PfSection(9, 1)}), 1);
      EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 0);
      zun::ui::PumpMessages();
      EXPECT_TRUE(IsWindowEnabled(tree));
      ASSERT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 2);

      // The user selects service 7 in the tree.
      auto* widget = qobject_cast<QTreeWidget*>(zun::ui::WidgetOf(tree));
      ASSERT_NE(widget, nullptr);
      EXPECT_EQ(widget->topLevelItem(1)->text(0), "9");
      widget->setCurrentItem(widget->topLevelItem(0));
      ASSERT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 2);
      EXPECT_EQ(CellText(list, 0, 0), "News");
      EXPECT_EQ(CellText(list, 0, 1), "20 : 15 : 0");
      EXPECT_EQ(CellText(list, 1, 0), "Film");
      EXPECT_EQ(CellText(list, 1, 1), "21 : 15 : 0");
      EXPECT_EQ(CellText(list, 1, 2), "1 : 30 : 0");
      EXPECT_EQ(zun::ui::DlgItemString(hwnd, kTotalStatic), "Total : 2");
      EXPECT_EQ(zun::ui::DlgItemString(hwnd, kAvailableStatic), "Available : 2");
      zun::ui::testing::KeepPicture(zun::ui::GrabWindow(sheet.Handle()), "offscreen_eit_page.png", "eit");
    }
    sheet.PressButton(IDOK);
    EXPECT_FALSE(IsWindow(sheet.Handle()));
  }
}

}  // namespace
}  // namespace zun::eit
