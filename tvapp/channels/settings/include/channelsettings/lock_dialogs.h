// The parental lock's dialogs: "Password" edits the lock of one program in its record
// (restored on Cancel), "Check Password" asks for a password.
#pragma once

#include <string>

#include "chanvault/records.h"
#include "ui/dialog.h"

namespace zun::channels {

inline constexpr int kLockDialogId = 210;
inline constexpr int kLockNoneRadio = 1001;
inline constexpr int kLockDailyRadio = 4006;
inline constexpr int kLockWeeklyRadio = 1003;
inline constexpr int kLockMonthlyRadio = 1004;
inline constexpr int kLockAlwaysRadio = 1061;
inline constexpr int kFirstDayCheck = 1064;  // days 1..31: 1064..1094
inline constexpr int kHourCombo = 1027;
inline constexpr int kMinuteCombo = 1028;
inline constexpr int kLengthCombo = 1110;
inline constexpr int kPasswordEdit = 1105;
inline constexpr int kConfirmEdit = 1107;
inline constexpr int kLockHeadingText = 1063;
inline constexpr int kUnlockButton = 4008;
// Weekday boxes, Sunday .. Saturday (bits 0..6).
inline constexpr int kWeekdayChecks[7] = {1095, 1096, 1097, 1099, 1098, 1100, 1101};
// The radio buttons of the lock modes 0..4.
inline constexpr int kLockModeRadios[5] = {kLockNoneRadio, kLockDailyRadio, kLockWeeklyRadio, kLockMonthlyRadio,
                                           kLockAlwaysRadio};

class CLockScheduleDlg : public zun::ui::Dialog {
 public:
  explicit CLockScheduleDlg(FreqProgram& program);

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void UpdateControls();
  void OnLockType(int mode);
  void OnStartChange();
  void FillLengthList();
  void OnPasswordKillFocus();
  bool OnOK();
  void OnUnlock();
  void OnCancel();
  void EnableItem(int id, bool enable);

  FreqProgram& program_;
  FreqProgram copy_;
  bool updating_ = false;
};

inline constexpr int kCheckPasswordDialogId = 195;
inline constexpr int kCheckPasswordEdit = 1043;

class CCheckPasswordDlg : public zun::ui::Dialog {
 public:
  CCheckPasswordDlg();
  // The text entered, after OK.
  const std::string& Password() const { return password_; }
  // The remote control's OK and Cancel (the text is taken over first on OK).
  void OnOK();
  void OnCancel();

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::string password_;
};

}  // namespace zun::channels
