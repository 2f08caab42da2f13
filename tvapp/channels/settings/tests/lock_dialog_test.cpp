// The lock dialog on a program record, by its controls' ids, on the offscreen platform:
// the lengths a start time offers, Cancel's restore and Unlock, and the locks it stores
// as the TV program's lock test reads them on a virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "chanvault/chanvault.h"
#include "win/clock.h"

#include "channelsettings/lock_dialogs.h"
#include "ui/testing/qt_app.h"
#include "win/msgbox.h"

namespace zun::channels {
namespace {

// Checks the lock schedule dialog by sending messages to its controls and reading the FreqProgram
// it was given. The fixture's record has a daily lock at 20:00 for 120 minutes with the password
// "1234". The dialog works on that record in place: choices show up in it before OK, so Cancel has
// to put the old contents back. The last test fills records of its own through the dialog and then
// asks CheckThisProgramLockStatus about them at moments set on a virtual clock.
class LockDialog : public zun::ui::testing::QtApp {
 protected:
  LockDialog() {
    program_.programNumber = 2;
    // Only the three letters are copied; the terminator comes from the zeroed program_, which is
    // initialised before this body runs. The password below relies on the same.
    std::memcpy(program_.name, "Two", 3);
    program_.lockMode = FREQ_LOCK_DAILY;
    program_.lockStartHour = 20;
    program_.lockMinutes = 120;
    std::memcpy(program_.password, "1234", 4);
  }
  void Choose(HWND dialog, int combo, int index) {
    SendDlgItemMessage(dialog, combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // In Win32, CB_SETCURSEL changes the selection without notifying the parent, so the
    // CBN_SELCHANGE a user's choice would cause is sent by hand.
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE), 0);
  }
  FreqProgram program_{};
};

TEST_F(LockDialog, AStartOf2330OffersThirtyMinutesAndClampsTheLength) {
  CLockScheduleDlg dialog(program_);
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  const HWND window = dialog.Handle();
  // One entry for each minute left in the day: a start at 20:00 leaves 1440 - 1200 = 240 lengths.
  EXPECT_EQ(SendDlgItemMessage(window, kLengthCombo, CB_GETCOUNT, 0, 0), 1440 - 20 * 60);
  // Entry 0 stands for one minute, so the stored 120 minutes are selected at index 119.
  EXPECT_EQ(SendDlgItemMessage(window, kLengthCombo, CB_GETCURSEL, 0, 0), 119);
  Choose(window, kHourCombo, 23);
  Choose(window, kMinuteCombo, 30);
  // 23:30 is minute 1410, which leaves 1440 - 1410 = 30 lengths. The stored 120 no longer fits and
  // drops to 30, index 29.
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
  // The radio button has already changed the record here, so the comparison after Cancel tests a
  // real restore and not an untouched record.
  EXPECT_EQ(program_.lockMode, FREQ_LOCK_WEEKLY);
  Choose(window, kHourCombo, 5);
  SendMessage(window, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(std::memcmp(&program_, &before, sizeof before), 0);
}

TEST_F(LockDialog, OkRefusalsKeepTheDialogAndUnlockClearsEverything) {
  zun::win::ScriptedMessageBoxes boxes;
  // Declared after boxes, so it is destroyed first and does not outlive the object it presents
  // through.
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  CLockScheduleDlg dialog(program_);
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  const HWND window = dialog.Handle();
  // Weekly without a day.
  SendMessage(window, WM_COMMAND, kLockWeeklyRadio, 0);
  // The confirmation is right on purpose, so that the missing day is the only reason left for a
  // refusal.
  SetDlgItemText(window, kConfirmEdit, "1234");
  SendMessage(window, WM_COMMAND, IDOK, 0);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown().back().text, "You don't select the day!");
  EXPECT_EQ(boxes.Shown().back().caption, "Error");
  // Sunday and Saturday: bits 0 and 6.
  CheckDlgButton(window, kWeekdayChecks[0], BST_CHECKED);
  CheckDlgButton(window, kWeekdayChecks[6], BST_CHECKED);
  // With the days now ticked, only the wrong confirmation can hold OK back; the box count rises
  // from 1 to 2.
  SetDlgItemText(window, kConfirmEdit, "9999");
  SendMessage(window, WM_COMMAND, IDOK, 0);
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown().back().text, "Please confirm the password is correct!");
  EXPECT_TRUE(IsWindow(window));
  SetDlgItemText(window, kConfirmEdit, "1234");
  SendMessage(window, WM_COMMAND, IDOK, 0);
  // The count stays at 2, so this OK raised no further refusal.
  EXPECT_EQ(boxes.Shown().size(), 2u);
  // Bit 0 for Sunday and bit 6 for Saturday: 1 + 64 = 65, or 0x41.
  EXPECT_EQ(program_.lockDays, 0x41);
  // Unlock ends the dialog whatever the edits hold.
  CLockScheduleDlg again(program_);
  ASSERT_TRUE(again.CreateModeless(nullptr));
  // A confirmation that OK would refuse, to show that Unlock does not depend on it.
  SetDlgItemText(again.Handle(), kConfirmEdit, "5555");
  SendMessage(again.Handle(), WM_COMMAND, kUnlockButton, 0);
  EXPECT_EQ(program_.lockMode, FREQ_LOCK_NONE);
  EXPECT_EQ(program_.lockDays, 0);
  EXPECT_EQ(program_.lockMinutes, 0);
  EXPECT_STREQ(program_.password, "");
}

// The wall time at which the local clock shows the given day of 2026 (1 June is a Monday).
std::chrono::system_clock::time_point LocalTime(int month, int day, int hour, int minute) {
  std::tm parts{};
  parts.tm_year = 2026 - 1900;
  // tm_mon counts from 0, so June, month 6, is stored as 5.
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

TEST_F(LockDialog, TheStoredLockAppliesWhereTheBoxesSay) {
  struct Moment {
    int month, day, hour, minute;
    int locked;
  };
  // The end minute is outside the lock: 8:00 for 60 minutes covers 8:59 but not 9:00, and 20:00
  // for 90 minutes covers 21:29 but not 21:30. With 1 June a Monday, 6 June is the Saturday and 7
  // June the Sunday of the weekly case. Day n of a month is bit n - 1, so the 31st is bit 30.
  const struct {
    const char* what;
    int mode_radio;
    std::vector<int> checks;
    int hour, minute, length;  // length in minutes, chosen from the length list
    int32_t mask;
    std::vector<Moment> moments;
  } kCases[] = {
      {"daily 23:30 for 30 minutes",
       kLockDailyRadio,
       {},
       23,
       30,
       30,
       0,
       {{6, 1, 23, 30, 1}, {6, 1, 23, 59, 1}, {6, 1, 23, 29, 0}, {6, 2, 0, 0, 0}}},
      {"weekly on Sunday and Saturday",
       kLockWeeklyRadio,
       {kWeekdayChecks[0], kWeekdayChecks[6]},
       8,
       0,
       60,
       0x41,
       {{6, 6, 8, 10, 1}, {6, 7, 8, 59, 1}, {6, 1, 8, 10, 0}, {6, 6, 9, 0, 0}}},
      {"monthly on the 31st",
       kLockMonthlyRadio,
       {kFirstDayCheck + 30},
       20,
       0,
       90,
       static_cast<int32_t>(1u << 30),
       {{5, 31, 20, 30, 1}, {5, 30, 20, 30, 0}, {6, 1, 20, 30, 0}}},
      {"monthly on the 1st and the 31st",
       kLockMonthlyRadio,
       {kFirstDayCheck, kFirstDayCheck + 30},
       20,
       0,
       90,
       static_cast<int32_t>(1u << 30 | 1u),
       {{6, 1, 20, 30, 1}, {7, 31, 21, 29, 1}, {7, 31, 21, 30, 0}}},
  };
  for (const auto& c : kCases) {
    FreqProgram program{};
    CLockScheduleDlg dialog(program);
    ASSERT_TRUE(dialog.CreateModeless(nullptr)) << c.what;
    const HWND window = dialog.Handle();
    SendMessage(window, WM_COMMAND, c.mode_radio, 0);
    for (int id : c.checks) CheckDlgButton(window, id, BST_CHECKED);
    // Hour and minute go first because the start decides which lengths the list offers; the length
    // is then picked by index, 30 minutes being entry 29.
    Choose(window, kHourCombo, c.hour);
    Choose(window, kMinuteCombo, c.minute);
    Choose(window, kLengthCombo, c.length - 1);
    SetDlgItemText(window, kPasswordEdit, "1234");
    // Setting the text moves no focus, so the focus loss that follows a user's typing is sent by
    // hand before OK.
    SendMessage(window, WM_COMMAND, MAKEWPARAM(kPasswordEdit, EN_KILLFOCUS), 0);
    SetDlgItemText(window, kConfirmEdit, "1234");
    SendMessage(window, WM_COMMAND, IDOK, 0);
    // The window is gone only if OK accepted the input, so this also rules out a refusal.
    EXPECT_FALSE(IsWindow(window)) << c.what;
    EXPECT_EQ(program.lockDays, c.mask) << c.what;
    EXPECT_EQ(program.lockMinutes, c.length) << c.what;
    EXPECT_STREQ(program.password, "1234") << c.what;
    for (const Moment& m : c.moments) {
      // The clock is declared before the scope that installs it and therefore outlives it; both
      // are renewed for each moment.
      zun::win::VirtualClock clock(LocalTime(m.month, m.day, m.hour, m.minute));
      zun::win::ScopedClock use(clock);
      EXPECT_EQ(CheckThisProgramLockStatus(&program), m.locked)
          << c.what << " at " << m.month << "/" << m.day << " " << m.hour << ":" << m.minute;
    }
  }
}

}  // namespace
}  // namespace zun::channels
