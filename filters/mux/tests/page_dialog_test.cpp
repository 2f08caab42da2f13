// The multiplexer's page shown as dialog 100 in a property sheet on the real filter:
// driven through its controls, showing the filter's level messages, kept as a picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "com/factory.h"
#include "com/ptr.h"
#include "media/interfaces.h"
#include "mux_page_dialog.h"
#include "ui/message_loop.h"
#include "ui/property_sheet.h"
#include "ui/testing/qt_app.h"
#include "ui/user.h"
#include "zun/testing/test_paths.h"

namespace zun::mux {
namespace {

using zun::com::ComPtr;

class MuxPageDialogTest : public zun::ui::testing::QtApp {
 protected:
  void SetUp() override {
    ASSERT_EQ(zun::com::RegisterServer(zun::testing::ProgramPath("qelmux.ax").c_str()), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_ZunMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()), S_OK);
    ASSERT_EQ(filter->QueryInterface(IID_IZunMux, mux.PutVoid()), S_OK);
    ASSERT_EQ(
        CoCreateInstance(CLSID_ZunMuxPropertyPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page.PutVoid()),
        S_OK);
  }
  std::string Text(HWND dialog, int id) { return zun::ui::DlgItemString(dialog, id); }
  static bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
  static bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
  static void Click(HWND dialog, int id) { SendMessage(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
  // The user selects what the edit holds and types `digits`.
  static void Type(HWND edit, const std::string& digits) {
    SendMessage(edit, EM_SETSEL, 0, -1);
    for (const char c : digits) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QChar(c)));
      QApplication::sendEvent(zun::ui::WidgetOf(edit), &press);
    }
  }

  ComPtr<IBaseFilter> filter;
  ComPtr<IZunMux> mux;
  ComPtr<IPropertyPage> page;
};

TEST_F(MuxPageDialogTest, TheControlsDriveTheFilterAndShowItsLevels) {
  MuxPageDialog dialog(page.Get(), filter.Get());
  ASSERT_TRUE(dialog.Connected());
  EXPECT_EQ(dialog.Template().caption, "ZunMux");
  zun::ui::PropertySheet sheet("qelmux Properties");
  sheet.AddPage(dialog);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  const HWND hwnd = dialog.Handle();

  // As the filter stands: stopped, output off, both streams, the buffer size it holds.
  EXPECT_EQ(Text(hwnd, kIdBuffer), std::to_string(mux->BufferSizeKB(-1)));
  EXPECT_EQ(Text(hwnd, kIdModeBoth), "both Video && Audio");
  EXPECT_TRUE(Checked(hwnd, kIdModeBoth));
  EXPECT_TRUE(Checked(hwnd, kIdStopMux));
  EXPECT_TRUE(Enabled(hwnd, kIdRun));
  EXPECT_FALSE(Enabled(hwnd, kIdStop));

  // The radios set the mode; "StopMux" turns the output on while stopped.
  Click(hwnd, kIdModeVideo);
  EXPECT_EQ(mux->GetMode(), 1);
  EXPECT_TRUE(Checked(hwnd, kIdModeVideo));
  EXPECT_FALSE(Checked(hwnd, kIdModeBoth));
  Click(hwnd, kIdStopMux);
  EXPECT_EQ(mux->GetOutputEnabled(), 1);
  EXPECT_FALSE(Checked(hwnd, kIdStopMux));
  EXPECT_TRUE(Enabled(hwnd, kIdStop));
  EXPECT_FALSE(Enabled(hwnd, kIdRun));

  // A typed buffer size reaches the filter with Apply.
  Type(GetDlgItem(hwnd, kIdBuffer), "512");
  EXPECT_TRUE(sheet.ApplyEnabled());
  sheet.PressButton(zun::ui::ID_APPLY_NOW);
  EXPECT_EQ(mux->BufferSizeKB(-1), 512);

  // The filter's level messages go to the page object's window; the dialog shows them.
  ComPtr<IMuxPageView> view;
  ASSERT_EQ(page->QueryInterface(IID_IMuxPageView, view.PutVoid()), S_OK);
  PostMessage(view->Window(), WM_ZUN_MUX_AUDIO_LEVEL, 524'288, 1'048'576);
  PostMessage(view->Window(), WM_ZUN_MUX_VIDEO_LEVEL, 3'000'000, 4'194'304);
  PostMessage(view->Window(), WM_ZUN_MUX_BLOCKED, 1, 0);
  zun::ui::PumpMessages();
  EXPECT_EQ(Text(hwnd, kIdAudioFullness), "50.00");
  EXPECT_EQ(Text(hwnd, kIdAudioSize), "1.0 MB");
  EXPECT_EQ(Text(hwnd, kIdAudioHeld), "512 KB");
  EXPECT_EQ(Text(hwnd, kIdVideoFullness), "71.52");
  EXPECT_EQ(Text(hwnd, kIdVideoHeld), "2.8 MB");
  EXPECT_EQ(Text(hwnd, kIdVideoStatus), "Block !");
  zun::ui::testing::KeepPicture(zun::ui::GrabWindow(sheet.Handle()), "offscreen_mux_page.png", "mux");

  // "Stop" turns the output off again; OK closes the sheet and the page lets the filter go.
  Click(hwnd, kIdStop);
  EXPECT_EQ(mux->GetOutputEnabled(), 0);
  EXPECT_TRUE(Checked(hwnd, kIdStopMux));
  sheet.PressButton(IDOK);
  EXPECT_FALSE(IsWindow(sheet.Handle()));
}

}  // namespace
}  // namespace zun::mux
