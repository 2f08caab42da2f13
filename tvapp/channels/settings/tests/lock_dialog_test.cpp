// The lock dialog on a program record, by its controls' ids, on the offscreen platform:
// the lengths a start time offers, Cancel's restore and Unlock.
#include <gtest/gtest.h>

#include <cstring>

#include "channelsettings/lock_dialogs.h"
#include "ui/testing/qt_app.h"
#include "win/msgbox.h"

namespace zun::channels {
namespace {

class LockDialog : public zun::ui::testing::QtApp {
 protected:
  LockDialog() {
    program_.programNumber = 2;
    std::memcpy(program_.name, "Two", 3);
    program_.lockMode = FREQ_LOCK_DAILY;
    program_.lockStartHour = 20;
    program_.lockMinutes = 120;
    std::memcpy(program_.password, "1234", 4);
  }
  void Choose(HWND dialog, int combo, int index) {
    SendDlgItemMessage(dialog, combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE), 0);
  }
  FreqProgram program_{};
};

TEST_F(LockDialog, AStartOf2330OffersThirtyMinutesAndClampsTheLength) {
  CLockScheduleDlg dialog(program_);
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  const HWND window = dialog.Handle();
  EXPECT_EQ(SendDlgItemMessage(window, kLengthCombo, CB_GETCOUNT, 0, 0), 1440 - 20 * 60);
  EXPECT_EQ(SendDlgItemMessage(window, kLengthCombo, CB_GETCURSEL, 0, 0), 119);
  Choose(window, kHourCombo, 23);
  Choose(window, kMinuteCombo, 30);
  EXPECT_EQ(SendDlgItemMessage(window, kLengthCombo, CB_GETCOUNT, 0, 0), 30);
  EXPECT_EQ(program_.lockMinutes, 30);
  EXPECT_EQ(SendDlgItemMessage(window, kLengthCombo, CB_GETCURSEL, 0, 0), 29);
  EXPECT_EQ(program_.lockStartHour, 23);
  EXPECT_EQ(program_.lockStartMinute, 30);
  char heading[64] = {};
  GetDlgItemText(window, kLockHeadingText, heading, sizeof heading);
  EXPECT_STREQ(heading, "ID:2 Name:Two");
}

TEST_F(LockDialog, CancelRestoresTheRecordByteForByte) {
  const FreqProgram before = program_;
  CLockScheduleDlg dialog(program_);
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  const HWND window = dialog.Handle();
  SendMessage(window, WM_COMMAND, kLockWeeklyRadio, 0);
  EXPECT_EQ(program_.lockMode, FREQ_LOCK_WEEKLY);
  Choose(window, kHourCombo, 5);
  SendMessage(window, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(std::memcmp(&program_, &before, sizeof before), 0);
}

TEST_F(LockDialog, OkRefusalsKeepTheDialogAndUnlockClearsEverything) {
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  CLockScheduleDlg dialog(program_);
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  const HWND window = dialog.Handle();
  // Weekly without a day.
  SendMessage(window, WM_COMMAND, kLockWeeklyRadio, 0);
  SetDlgItemText(window, kConfirmEdit, "1234");
  SendMessage(window, WM_COMMAND, IDOK, 0);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown().back().text, "You don't select the day!");
  EXPECT_EQ(boxes.Shown().back().caption, "Error");
  // Sunday and Saturday: bits 0 and 6.
  CheckDlgButton(window, kWeekdayChecks[0], BST_CHECKED);
  CheckDlgButton(window, kWeekdayChecks[6], BST_CHECKED);
  SetDlgItemText(window, kConfirmEdit, "9999");
  SendMessage(window, WM_COMMAND, IDOK, 0);
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown().back().text, "Please confirm the password is correct!");
  EXPECT_TRUE(IsWindow(window));
  SetDlgItemText(window, kConfirmEdit, "1234");
  SendMessage(window, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(program_.lockDays, 0x41);
  // Unlock ends the dialog whatever the edits hold.
  CLockScheduleDlg again(program_);
  ASSERT_TRUE(again.CreateModeless(nullptr));
  SetDlgItemText(again.Handle(), kConfirmEdit, "5555");
  SendMessage(again.Handle(), WM_COMMAND, kUnlockButton, 0);
  EXPECT_EQ(program_.lockMode, FREQ_LOCK_NONE);
  EXPECT_EQ(program_.lockDays, 0);
  EXPECT_EQ(program_.lockMinutes, 0);
  EXPECT_STREQ(program_.password, "");
}

}  // namespace
}  // namespace zun::channels
