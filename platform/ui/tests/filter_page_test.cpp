// A filter's page object shown in a property sheet through FilterPropertyPage: connected to
// the filter, active while shown, its changes lighting Apply (also when marked from another
// thread), Apply and OK reaching the filter, a refused Apply keeping the sheet open.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <thread>

#include "fake_filter_page.h"
#include "ui/message_loop.h"
#include "ui/testing/qt_app.h"

namespace {

using namespace zun::ui::testing;

class FilterPages : public QtApp {
 protected:
  FilterPages() : filter(new FakeLevelFilter), page(new FakeLevelPage) {}

  // The user selects what the edit holds and types the digits `text`.
  static void Type(HWND edit, const QString& text) {
    SendMessage(edit, EM_SETSEL, 0, -1);
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c.unicode() - u'0'), Qt::NoModifier, QString(c));
      QApplication::sendEvent(zun::ui::WidgetOf(edit), &press);
    }
  }
  static std::string Text(HWND dialog, int id) { return zun::ui::DlgItemString(dialog, id); }

  zun::com::ComPtr<FakeLevelFilter> filter;
  zun::com::ComPtr<FakeLevelPage> page;
};

TEST_F(FilterPages, ThePageShowsItsFilterAndApplyReachesIt) {
  {
    LevelPageDialog dialog(page.Get(), static_cast<IZunLevel*>(filter.Get()));
    EXPECT_TRUE(dialog.Connected());
    EXPECT_EQ(dialog.Template().caption, "Level");  // the page object's title
    zun::ui::PropertySheet sheet("Level Properties");
    sheet.AddPage(dialog);
    ASSERT_TRUE(sheet.CreateModeless(nullptr));
    const HWND hwnd = dialog.Handle();

    // Active while shown, the controls as the page object reads them from the filter.
    EXPECT_EQ(page->activations, 1);
    EXPECT_EQ(Text(hwnd, kIdcLevel), "40");
    EXPECT_EQ(Text(hwnd, kIdcReset), "Reset");
    EXPECT_EQ(Text(hwnd, kIdcRange), "0 to 100");
    EXPECT_EQ(IsDlgButtonChecked(hwnd, kIdcBoost), BST_UNCHECKED);
    EXPECT_FALSE(sheet.ApplyEnabled());

    // Typing marks the page changed; Apply writes the filter and clears the mark.
    Type(GetDlgItem(hwnd, kIdcLevel), "75");
    EXPECT_EQ(Text(hwnd, kIdcLevel), "75");
    EXPECT_TRUE(sheet.ApplyEnabled());
    EXPECT_EQ(filter->level, 40);
    SendMessage(GetDlgItem(sheet.Handle(), zun::ui::ID_APPLY_NOW), BM_CLICK, 0, 0);
    EXPECT_EQ(filter->level, 75);
    EXPECT_FALSE(sheet.ApplyEnabled());

    // A click on the (program-checked) box and on Reset: the page object decides, the
    // controls follow what it holds. OK applies and ends the sheet; the page deactivates.
    SendMessage(GetDlgItem(hwnd, kIdcBoost), BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(hwnd, kIdcBoost), BST_CHECKED);
    SendMessage(GetDlgItem(hwnd, kIdcReset), BM_CLICK, 0, 0);
    EXPECT_EQ(Text(hwnd, kIdcLevel), "0");
    EXPECT_TRUE(sheet.ApplyEnabled());
    SendMessage(GetDlgItem(sheet.Handle(), IDOK), BM_CLICK, 0, 0);
    EXPECT_EQ(filter->level, 0);
    EXPECT_TRUE(filter->boost);
    EXPECT_FALSE(IsWindow(sheet.Handle()));
    EXPECT_EQ(page->deactivations, 1);
    EXPECT_EQ(page->disconnects, 0);
  }
  // The dialog gone, the page object lets the filter go.
  EXPECT_EQ(page->disconnects, 1);
}

TEST_F(FilterPages, ARefusedApplyKeepsTheSheetOpenAndCancelChangesNothing) {
  LevelPageDialog dialog(page.Get(), static_cast<IZunLevel*>(filter.Get()));
  zun::ui::PropertySheet sheet("Level Properties");
  sheet.AddPage(dialog);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  Type(GetDlgItem(dialog.Handle(), kIdcLevel), "250");
  SendMessage(GetDlgItem(sheet.Handle(), IDOK), BM_CLICK, 0, 0);
  EXPECT_TRUE(IsWindow(sheet.Handle()));
  EXPECT_TRUE(sheet.ApplyEnabled());
  EXPECT_EQ(filter->level, 40);
  SendMessage(GetDlgItem(sheet.Handle(), IDCANCEL), BM_CLICK, 0, 0);
  EXPECT_FALSE(IsWindow(sheet.Handle()));
  EXPECT_EQ(filter->level, 40);
}

TEST_F(FilterPages, AChangeMarkedOnAnotherThreadReachesTheSheetOnItsOwn) {
  LevelPageDialog dialog(page.Get(), static_cast<IZunLevel*>(filter.Get()));
  zun::ui::PropertySheet sheet("Level Properties");
  sheet.AddPage(dialog);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  std::thread worker([&] { page->MarkChanged(); });
  worker.join();
  // Posted to the page's window: the sheet learns it when the thread's queue is served.
  EXPECT_FALSE(sheet.ApplyEnabled());
  zun::ui::PumpMessages();
  EXPECT_TRUE(sheet.ApplyEnabled());
}

TEST_F(FilterPages, AnObjectThePageRefusesLeavesThePageInactive) {
  // The page object asks for an interface the object (here another page) does not have.
  zun::com::ComPtr<FakeLevelPage> other(new FakeLevelPage);
  LevelPageDialog dialog(other.Get(), static_cast<IPropertyPage*>(page.Get()));
  EXPECT_FALSE(dialog.Connected());
  zun::ui::PropertySheet sheet("Level Properties");
  sheet.AddPage(dialog);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  EXPECT_EQ(other->activations, 0);
  SendMessage(GetDlgItem(sheet.Handle(), IDOK), BM_CLICK, 0, 0);
  EXPECT_FALSE(IsWindow(sheet.Handle()));
}

}  // namespace
