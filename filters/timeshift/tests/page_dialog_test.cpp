// The time-shift page shown as dialog 101 in a property sheet on the real filter in a
// running graph: driven through its controls, kept as a picture.
#include <gtest/gtest.h>

#include "com/ptr.h"
#include "idle_graph.h"
#include "timeshift_page_dialog.h"
#include "ui/property_sheet.h"
#include "ui/testing/qt_app.h"
#include "ui/user.h"

namespace zun::timeshift {
namespace {

using zun::com::ComPtr;

// The helpers read and click the real controls, so the checks see what was drawn in the dialog,
// not just the presenter's state.
class TimeShiftPageDialogTest : public zun::ui::testing::QtApp {
 protected:
  static bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
  static bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
  // SendMessage returns after the click has been handled, so a check can follow at once without
  // running a message loop.
  static void Click(HWND dialog, int id) { SendMessage(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
};

TEST_F(TimeShiftPageDialogTest, TheControlsSwitchModesAndStoring) {
  // Declared first and so destroyed last: the graph is stopped after the sheet, dialog and page
  // are gone.
  testing::IdleGraph graph;
  ComPtr<IZunTimeShiftProp> filter;
  ASSERT_EQ(graph.Filter()->QueryInterface(IID_IZunTimeShiftProp, filter.PutVoid()), S_OK);
  ASSERT_EQ(graph.Control()->Run(), S_OK);
  ComPtr<IPropertyPage> page;
  ASSERT_EQ(CoCreateInstance(CLSID_ZunTimeShiftPropertyPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                             page.PutVoid()),
            S_OK);
  // The dialog gets the page object for its presenter and the filter to connect that page to.
  TimeShiftPageDialog dialog(page.Get(), graph.Filter());
  ASSERT_TRUE(dialog.Connected());
  EXPECT_EQ(dialog.Template().caption, "ZunProp");
  zun::ui::PropertySheet sheet("ZunTimeShift Properties");
  sheet.AddPage(dialog);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  const HWND hwnd = dialog.Handle();

  // Live: "Normal" checked, the time-shift buttons disabled.
  EXPECT_TRUE(Checked(hwnd, kIdNormal));
  EXPECT_FALSE(Enabled(hwnd, kIdRecordPlay));
  EXPECT_FALSE(Enabled(hwnd, kIdSkip));
  EXPECT_EQ(zun::ui::DlgItemString(hwnd, kIdRecordPlay), "Record");

  // "TimeShift" switches the filter; "Record" starts storing, "Play" plays on.
  Click(hwnd, kIdTimeShift);
  // Starts at a value that is no mode, so the check passes only if GetState writes 1.
  LONG value = -1;
  filter->GetState(&value);
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(Checked(hwnd, kIdTimeShift));
  EXPECT_FALSE(Checked(hwnd, kIdNormal));
  EXPECT_TRUE(Enabled(hwnd, kIdRecordPlay));
  Click(hwnd, kIdRecordPlay);
  // Asks the filter directly, which proves that the click travelled through dialog, page object
  // and presenter.
  filter->IsStoring(&value);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(zun::ui::DlgItemString(hwnd, kIdRecordPlay), "Play");
  // A handled command marks the page dirty, which enables Apply. The picture below is taken with
  // time-shift on and storing under way.
  EXPECT_TRUE(sheet.ApplyEnabled());
  zun::ui::testing::KeepPicture(zun::ui::GrabWindow(sheet.Handle()), "offscreen_timeshift_page.png", "timeshift");
  // The same button now takes the other branch: storing is 1, so the presenter calls StopStoring.
  Click(hwnd, kIdRecordPlay);
  filter->IsStoring(&value);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(zun::ui::DlgItemString(hwnd, kIdRecordPlay), "Record");
  // This box starts unchecked and one click toggles it; the presenter makes no filter call for it.
  Click(hwnd, kIdCompressed);
  EXPECT_TRUE(Checked(hwnd, kIdCompressed));

  // "Normal" returns to live.
  Click(hwnd, kIdNormal);
  filter->GetState(&value);
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(Enabled(hwnd, kIdSkip));
  // OK closes the modeless sheet, so its old handle must no longer name a window.
  sheet.PressButton(IDOK);
  EXPECT_FALSE(IsWindow(sheet.Handle()));
}

}  // namespace
}  // namespace zun::timeshift
