// The demultiplexer's two pages shown as dialogs 101 and 102 in one property sheet on the
// real filter: driven through their controls, kept as pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <cstring>

#include "demux_filter.h"
#include "page_dialogs.h"
#include "ui/message_loop.h"
#include "ui/property_sheet.h"
#include "ui/testing/qt_app.h"
#include "ui/user.h"
#include "win/msgbox.h"
#include "win/registry.h"

namespace zun::demux {
namespace {

using zun::com::ComPtr;

// Drives the filter's two property pages through window messages and Qt key events, then reads the
// outcome both from the dialog's controls and from the filter itself. The fixture makes a fresh
// filter for each test. A test pairs a page object with that filter in a dialog and adds the
// dialog to a modeless sheet; the control handles are fetched only after the sheet has been
// created. The filter is the state shared by both ends: values set through demux must show in the
// controls, and clicks in the controls must show through demux.
class DemuxPageDialogTest : public zun::ui::testing::QtApp {
 protected:
  DemuxPageDialogTest() {
    HRESULT result = S_OK;
    // The new object arrives as a bare CUnknown. The query puts its IBaseFilter reference into
    // filter, which holds it from then on, and demux is a second interface of the same object.
    CUnknown* object = CZunFilter::CreateInstance(nullptr, &result);
    object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.Put()));
    demux = filter.As<IZunDemux>();
  }
  static std::string Text(HWND dialog, int id) { return zun::ui::DlgItemString(dialog, id); }
  static void Click(HWND dialog, int id) { SendMessage(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
  // sendEvent delivers the key before it returns, so a test can check the controls on the next
  // line without pumping messages.
  static void Key(HWND control, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(zun::ui::WidgetOf(control), &press);
  }
  // The user selects the edit's text and types `text`.
  static void Type(HWND edit, const std::string& text) {
    // With everything selected the first typed digit replaces the old value; otherwise 352 would
    // be added to the 720 already in the edit.
    SendMessage(edit, EM_SETSEL, 0, -1);
    for (const char c : text) {
      // The key code is worked out for digits, the only characters the tests type: '5' gives
      // Qt::Key_0 + 5. The character also travels as the event's text.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QChar(c)));
      QApplication::sendEvent(zun::ui::WidgetOf(edit), &press);
    }
  }

  ComPtr<IBaseFilter> filter;
  ComPtr<IZunDemux> demux;
};

TEST_F(DemuxPageDialogTest, TheProgramBrowserShowsSelectsAndClears) {
  // The message box raised at the end of the test goes to this recorder, where its text can be
  // read back.
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  DemuxProgram programs[2] = {};
  programs[0].index = 1;
  programs[0].videoPid = 0x100;
  programs[0].audioPid = 0x101;
  programs[0].teletextPid = 0x102;
  // The three letters are packed with the first one highest: 0x64, 0x65, 0x75 make 0x646575, which
  // is the 6579573 expected in the number field below.
  programs[0].teletextLanguage = ('d' << 16) | ('e' << 8) | 'u';
  programs[0].mpegProgramNumber = 77;
  programs[0].hasVideo = programs[0].hasAudio = 1;
  std::strcpy(programs[0].name, "Erstes");
  programs[0].next = &programs[1];
  programs[1].index = 2;
  programs[1].videoPid = 0x200;
  programs[1].audioPid = 0x201;
  programs[1].scrambled = 1;
  std::strcpy(programs[1].name, "Zweites");
  // The list is a count, a head and a tail over entries linked by next; the zeroed next of the
  // second entry ends the chain.
  DemuxProgramList list{2, &programs[0], &programs[1]};
  demux->SetProgramList(&list);

  ComPtr<CZunProperty> page(new CZunProperty(nullptr));
  DemuxPageDialog dialog(page.Get(), filter.Get());
  ASSERT_TRUE(dialog.Connected());
  EXPECT_EQ(dialog.Template().caption, "Output Pins");
  zun::ui::PropertySheet sheet("qeldemux Properties");
  sheet.AddPage(dialog);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  const HWND hwnd = dialog.Handle();
  const HWND programs_list = GetDlgItem(hwnd, kIdProgramList);

  EXPECT_EQ(SendMessage(programs_list, LB_GETCOUNT, 0, 0), 2);
  // The page opens with the first entry selected, so the fields checked next belong to "Erstes".
  EXPECT_EQ(SendMessage(programs_list, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Text(hwnd, kIdName), "Erstes");
  EXPECT_EQ(Text(hwnd, kIdVideoPid), "256");
  EXPECT_EQ(Text(hwnd, kIdVideoPidHex), "0x100");
  EXPECT_EQ(Text(hwnd, kIdTeletextLanguage), "deu.");
  EXPECT_EQ(Text(hwnd, kIdTeletextLanguageNumber), "6579573");
  EXPECT_EQ(Text(hwnd, kIdProgramNumber), "77");
  EXPECT_EQ(IsDlgButtonChecked(hwnd, kIdHasVideo), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(hwnd, kIdAutoTune), BST_CHECKED);

  // The user moves to the second program, which the fields then show; "Change Program"
  // selects it in the filter.
  Key(programs_list, Qt::Key_Down);
  EXPECT_EQ(Text(hwnd, kIdName), "Zweites");
  EXPECT_EQ(Text(hwnd, kIdAudioPidHex), "0x201");
  EXPECT_EQ(IsDlgButtonChecked(hwnd, kIdScrambled), BST_CHECKED);
  Click(hwnd, kIdChangeProgram);
  int video = 0, audio = 0;
  // The PIDs are read from the filter, not the page, which shows that the button reached it.
  demux->GetPids(&video, &audio);
  EXPECT_EQ(video, 0x200);
  EXPECT_EQ(audio, 0x201);
  EXPECT_TRUE(sheet.ApplyEnabled());
  zun::ui::testing::KeepPicture(zun::ui::GrabWindow(sheet.Handle()), "offscreen_demux_program_page.png", "demux");

  // "Auto Tune" applies at once.
  Click(hwnd, kIdAutoTune);
  EXPECT_EQ(demux->GetAutoSelect(), 0);

  // "Clear" resets the filter and empties the page; "Change Program" then has nothing to select.
  Click(hwnd, kIdClear);
  EXPECT_EQ(demux->GetProgramList(), nullptr);
  EXPECT_EQ(SendMessage(programs_list, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(Text(hwnd, kIdName), "");
  EXPECT_EQ(IsDlgButtonChecked(hwnd, kIdScrambled), BST_UNCHECKED);
  Click(hwnd, kIdChangeProgram);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Not select program!");
  sheet.PressButton(IDCANCEL);
}

TEST_F(DemuxPageDialogTest, TheProgramStreamPageAppliesItsSettingsAndDrivesTheDump) {
  ComPtr<CPSPropPage> page(new CPSPropPage(nullptr));
  DemuxPageDialog dialog(page.Get(), filter.Get());
  ASSERT_TRUE(dialog.Connected());
  EXPECT_EQ(dialog.Template().caption, "Program Stream");
  zun::ui::PropertySheet sheet("qeldemux Properties");
  sheet.AddPage(dialog);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  const HWND hwnd = dialog.Handle();
  EXPECT_EQ(Text(hwnd, kIdPtsOffset), "");
  EXPECT_EQ(Text(hwnd, kIdWidth), "720");
  EXPECT_EQ(Text(hwnd, kIdHeight), "576");
  EXPECT_EQ(Text(hwnd, kIdDumpSize), "600");

  // Typed settings reach the filter and the registry with Apply.
  Type(GetDlgItem(hwnd, kIdPtsOffset), "300");
  Type(GetDlgItem(hwnd, kIdWidth), "352");
  Type(GetDlgItem(hwnd, kIdHeight), "288");
  Click(hwnd, kIdLogData);
  EXPECT_TRUE(sheet.ApplyEnabled());
  sheet.PressButton(zun::ui::ID_APPLY_NOW);
  int width = 0, height = 0;
  // The size is read back from the filter and the offset from the registry, so both destinations
  // of Apply are covered.
  demux->GetDefaultVideoSize(&width, &height);
  EXPECT_EQ(width, 352);
  EXPECT_EQ(height, 288);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kDemuxSettingsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  char text[16] = {};
  // The size goes in as the buffer's capacity and comes back as the bytes stored. The offset is
  // kept as text, hence the string comparison.
  DWORD size = sizeof(text);
  ASSERT_EQ(RegQueryValueEx(key, kVideoPtsOffsetValue, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_STREQ(text, "300");

  // "M" opens the dump file the user chose, of the size typed; the dump's progress,
  // posted to the page, is shown.
  const std::string dump_path = "C:\\dump.dat";
  // The chooser stands in for the file dialog. It captures dump_path by reference, so the string
  // must outlive the click on the choose button.
  page->SetFileChooser([&] { return std::optional<std::string>(dump_path); });
  Type(GetDlgItem(hwnd, kIdDumpSize), "2");
  Click(hwnd, kIdChooseFile);
  Click(hwnd, kIdDumpStart);
  Click(hwnd, kIdDumpStop);
  // PostMessage only queues the progress message, so the queue has to be pumped before the field
  // can show the byte count carried in the first parameter.
  PostMessage(hwnd, WM_ZUN_DUMP_PROGRESS, 123456, 0);
  zun::ui::PumpMessages();
  EXPECT_EQ(Text(hwnd, kIdDumpBytes), "123456");
  zun::ui::testing::KeepPicture(zun::ui::GrabWindow(sheet.Handle()), "offscreen_demux_stream_page.png", "demux");
  sheet.PressButton(IDOK);
  EXPECT_FALSE(IsWindow(sheet.Handle()));
}

}  // namespace
}  // namespace zun::demux
