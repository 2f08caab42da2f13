/*
 * Implements the dialog that sets a program's lock schedule and the small one that asks for a
 * password. The schedule dialog writes mode, start, length and password into the program record as
 * the user works, while day ticks stay in the check boxes until OK. OK gathers the choices, has
 * CheckLockChoice judge them, and closes when nothing is refused; Cancel puts back the copy made
 * at construction. UpdateControls redraws the controls from the record, so the record has to be
 * changed before it is called.
 */
#include "channelsettings/lock_dialogs.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "channelsettings/input_rules.h"
#include "channelsettings/list_images.h"
#include "channelsettings/strings.h"

namespace zun::channels {
namespace {

using zun::ui::ControlKind;

zun::ui::DialogTemplate LockTemplate() {
  zun::ui::DialogTemplate dialog;
  dialog.id = kLockDialogId;
  dialog.caption = "Password";
  dialog.width = 260;
  dialog.height = 214;
  auto& controls = dialog.controls;
  controls.push_back({ControlKind::Static, kLockHeadingText, "", 8, 6, 244, 10});
  // The position in this list is the lock mode itself: DialogProc passes the index of the clicked
  // radio button to OnLockType as the mode.
  const char* modes[5] = {"None", "Daily", "Weekly", "Monthly", "Always"};
  for (int mode = 0; mode < 5; ++mode) {
    // WS_GROUP on the first button starts the radio group, and the one on the first weekday box
    // ends it, so arrow keys stay among the modes.
    controls.push_back({ControlKind::RadioButton, kLockModeRadios[mode], modes[mode], 8 + mode * 49, 20, 46, 10,
                        WS_TABSTOP | (mode == 0 ? WS_GROUP : 0u)});
  }
  const char* weekdays[7] = {"Sun", "Mon", "Tues", "Wed", "Thu", "Fri", "Sat"};
  for (int day = 0; day < 7; ++day) {
    controls.push_back({ControlKind::CheckBox, kWeekdayChecks[day], weekdays[day], 8 + day * 35, 36, 33, 10,
                        WS_TABSTOP | (day == 0 ? WS_GROUP : 0u)});
  }
  for (int day = 1; day <= 31; ++day) {
    const int index = day - 1;
    // Eight boxes to a row: day 10 has index 9, which is column 1 of row 1, at x = 38 and y = 65.
    // The ids run on from kFirstDayCheck, which the loops over the days rely on.
    controls.push_back({ControlKind::CheckBox, kFirstDayCheck + index, std::to_string(day), 8 + (index % 8) * 30,
                        52 + (index / 8) * 13, 28, 10, WS_TABSTOP});
  }
  controls.push_back({ControlKind::Static, IDC_STATIC, "Start:", 8, 112, 24, 10});
  controls.push_back({ControlKind::ComboBox, kHourCombo, "", 34, 110, 34, 120, WS_TABSTOP | CBS_DROPDOWNLIST});
  controls.push_back({ControlKind::ComboBox, kMinuteCombo, "", 72, 110, 34, 120, WS_TABSTOP | CBS_DROPDOWNLIST});
  controls.push_back({ControlKind::Static, IDC_STATIC, "Length (min):", 116, 112, 50, 10});
  controls.push_back({ControlKind::ComboBox, kLengthCombo, "", 168, 110, 50, 120, WS_TABSTOP | CBS_DROPDOWNLIST});
  controls.push_back({ControlKind::Static, IDC_STATIC, "Password:", 8, 134, 50, 10});
  controls.push_back({ControlKind::Edit, kPasswordEdit, "", 62, 132, 60, 13, WS_TABSTOP | ES_PASSWORD});
  controls.push_back({ControlKind::Static, IDC_STATIC, "Confirm:", 130, 134, 40, 10});
  controls.push_back({ControlKind::Edit, kConfirmEdit, "", 172, 132, 60, 13, WS_TABSTOP | ES_PASSWORD});
  controls.push_back({ControlKind::PushButton, kUnlockButton, "Unlock", 8, 190, 56, 14, WS_TABSTOP});
  controls.push_back({ControlKind::DefPushButton, IDOK, "OK", 130, 190, 56, 14, WS_TABSTOP});
  controls.push_back({ControlKind::PushButton, IDCANCEL, "Cancel", 194, 190, 56, 14, WS_TABSTOP});
  return dialog;
}

// Pads to two digits, so 7 is shown as "07".
std::string Two(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

// Edits go straight into program_, so copy_ has to be taken here, before the first change, for
// OnCancel to restore.
CLockScheduleDlg::CLockScheduleDlg(FreqProgram& program) : Dialog(LockTemplate()), program_(program), copy_(program) {}

void CLockScheduleDlg::EnableItem(int id, bool enable) {
  EnableWindow(GetDlgItem(Handle(), id), enable ? TRUE : FALSE);
}

INT_PTR CLockScheduleDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      char heading[160];
      const std::string name(program_.name, static_cast<std::size_t>(FreqNameLength(program_.name)));
      std::snprintf(heading, sizeof heading, "ID:%d Name:%s", program_.programNumber, name.c_str());
      SetDlgItemText(Handle(), kLockHeadingText, heading);
      // Filled from 0 upwards without sorting, so a row's index is its hour or minute and
      // selections can be stored without conversion.
      for (int hour = 0; hour < 24; ++hour) {
        SendDlgItemMessage(Handle(), kHourCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Two(hour).c_str()));
      }
      for (int minute = 0; minute < 60; ++minute) {
        SendDlgItemMessage(Handle(), kMinuteCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Two(minute).c_str()));
      }
      // Limits typing in both fields to the number of characters OnPasswordKillFocus stores.
      SendDlgItemMessage(Handle(), kPasswordEdit, EM_LIMITTEXT, FREQ_PASSWORD_CHARS, 0);
      SendDlgItemMessage(Handle(), kConfirmEdit, EM_LIMITTEXT, FREQ_PASSWORD_CHARS, 0);
      // Unlock is offered according to the lock the record had when the dialog opened; later mode
      // changes do not update it.
      EnableItem(kUnlockButton, program_.lockMode != FREQ_LOCK_NONE);
      UpdateControls();
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      for (int mode = 0; mode < 5; ++mode) {
        if (id == kLockModeRadios[mode]) {
          OnLockType(mode);
          return TRUE;
        }
      }
      if ((id == kHourCombo || id == kMinuteCombo) && HIWORD(wParam) == CBN_SELCHANGE) {
        OnStartChange();
        return TRUE;
      }
      if (id == kLengthCombo && HIWORD(wParam) == CBN_SELCHANGE) {
        // Row 0 stands for one minute, so row 29 stores 30. With no row selected the result is -1
        // + 1 = 0, which CheckLockChoice refuses for a timed lock.
        program_.lockMinutes = static_cast<int32_t>(SendDlgItemMessage(Handle(), kLengthCombo, CB_GETCURSEL, 0, 0)) + 1;
        return TRUE;
      }
      if (id == kPasswordEdit && HIWORD(wParam) == EN_KILLFOCUS) {
        OnPasswordKillFocus();
        return TRUE;
      }
      if (id == kUnlockButton) {
        OnUnlock();
        return TRUE;
      }
      if (id == IDOK) {
        // A refused OK leaves the dialog open with the user's input in place.
        if (OnOK()) End(IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        OnCancel();
        return TRUE;
      }
      break;
    }
    case WM_CLOSE:
      OnCancel();
      return TRUE;
    default:
      break;
  }
  return Dialog::DialogProc(message, wParam, lParam);
}

// While updating_ is set, OnStartChange ignores notifications, so filling the controls cannot
// write half-updated values back into the record. Both ways out have to clear the flag.
void CLockScheduleDlg::UpdateControls() {
  updating_ = true;
  const int mode = program_.lockMode;
  // The clamp keeps an unexpected mode from indexing outside the radio array.
  CheckRadioButton(Handle(), kLockNoneRadio, kLockAlwaysRadio, kLockModeRadios[std::clamp(mode, 0, 4)]);
  for (int m = 0; m < 5; ++m) CheckDlgButton(Handle(), kLockModeRadios[m], m == mode ? BST_CHECKED : BST_UNCHECKED);
  const bool weekly = mode == FREQ_LOCK_WEEKLY;
  const bool monthly = mode == FREQ_LOCK_MONTHLY;
  for (int day = 0; day < 7; ++day) {
    EnableItem(kWeekdayChecks[day], weekly);
    // The weekly and monthly boxes read the same field: 34 means Monday and Friday in a weekly
    // lock, but the 2nd and 6th in a monthly one. Boxes of the mode not in use are unticked.
    CheckDlgButton(Handle(), kWeekdayChecks[day],
                   weekly && (program_.lockDays & (1 << day)) != 0 ? BST_CHECKED : BST_UNCHECKED);
  }
  for (int day = 0; day < 31; ++day) {
    EnableItem(kFirstDayCheck + day, monthly);
    CheckDlgButton(
        Handle(), kFirstDayCheck + day,
        monthly && (static_cast<uint32_t>(program_.lockDays) & (1u << day)) != 0 ? BST_CHECKED : BST_UNCHECKED);
  }
  if (mode == FREQ_LOCK_NONE) {
    for (int id : {kHourCombo, kMinuteCombo, kLengthCombo, kPasswordEdit, kConfirmEdit}) EnableItem(id, false);
    // Selecting -1 empties the combo boxes.
    for (int id : {kHourCombo, kMinuteCombo, kLengthCombo}) SendDlgItemMessage(Handle(), id, CB_SETCURSEL, -1, 0);
    SetDlgItemText(Handle(), kPasswordEdit, "");
    SetDlgItemText(Handle(), kConfirmEdit, "");
    updating_ = false;
    return;
  }
  // A permanent lock has no start or length but still needs a password.
  const bool timed = mode != FREQ_LOCK_ALWAYS;
  for (int id : {kHourCombo, kMinuteCombo, kLengthCombo}) EnableItem(id, timed);
  EnableItem(kPasswordEdit, true);
  EnableItem(kConfirmEdit, true);
  SendDlgItemMessage(Handle(), kHourCombo, CB_SETCURSEL, program_.lockStartHour, 0);
  SendDlgItemMessage(Handle(), kMinuteCombo, CB_SETCURSEL, program_.lockStartMinute, 0);
  FillLengthList();
  // The confirmation field is not filled from the record, yet OK compares the two, so a lock being
  // reopened needs its password typed again.
  SetDlgItemText(Handle(), kPasswordEdit, program_.password);
  updating_ = false;
}

void CLockScheduleDlg::OnLockType(int mode) {
  // Redrawing for a click on the current mode would lose the day ticks, which are not in the
  // record yet.
  if (mode == program_.lockMode) return;
  program_.lockMode = mode;
  // Weekday bits would otherwise show up as dates, or dates as weekdays.
  if (mode == FREQ_LOCK_WEEKLY || mode == FREQ_LOCK_MONTHLY) program_.lockDays = 0;
  UpdateControls();
}

void CLockScheduleDlg::OnStartChange() {
  if (updating_) return;
  // With no selection the combo box answers -1, which becomes 0 here.
  program_.lockStartHour = std::max(0, static_cast<int>(SendDlgItemMessage(Handle(), kHourCombo, CB_GETCURSEL, 0, 0)));
  program_.lockStartMinute =
      std::max(0, static_cast<int>(SendDlgItemMessage(Handle(), kMinuteCombo, CB_GETCURSEL, 0, 0)));
  FillLengthList();
}

// The longest allowed length depends on the start time, so the list is rebuilt after each change
// of start. If the limit is 30 and the record holds 45, the record drops to 30 and row 29 is
// selected. A stored 0 gives row -1, which selects nothing.
void CLockScheduleDlg::FillLengthList() {
  const HWND lengths = GetDlgItem(Handle(), kLengthCombo);
  SendMessage(lengths, CB_RESETCONTENT, 0, 0);
  const int limit = LockLengthLimit(program_.lockStartHour, program_.lockStartMinute);
  for (int length = 1; length <= limit; ++length) {
    SendMessage(lengths, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_string(length).c_str()));
  }
  if (program_.lockMinutes > limit) program_.lockMinutes = limit;
  SendMessage(lengths, CB_SETCURSEL, static_cast<WPARAM>(program_.lockMinutes - 1), 0);
}

// An empty field keeps the password already in the record. The old one is wiped first, since
// writing "12" over "9876" would otherwise leave "1276".
void CLockScheduleDlg::OnPasswordKillFocus() {
  const std::string text = ItemText(Handle(), kPasswordEdit);
  if (text.empty()) return;
  std::memset(program_.password, 0, sizeof program_.password);
  std::memcpy(program_.password, text.data(), std::min<std::size_t>(text.size(), FREQ_PASSWORD_CHARS));
}

bool CLockScheduleDlg::OnOK() {
  // The day mask is rebuilt from the boxes, so days left from an earlier mode do not survive.
  program_.lockDays = 0;
  LockChoice choice;
  choice.mode = program_.lockMode;
  // Two sources are passed on: the record's password, stored when the field lost focus, is checked
  // for content and digits, while the two fields are compared with each other.
  choice.record_password = program_.password;
  choice.password_text = ItemText(Handle(), kPasswordEdit);
  choice.confirm_text = ItemText(Handle(), kConfirmEdit);
  choice.length = program_.lockMinutes;
  for (int day = 0; day < 7; ++day) {
    if (IsDlgButtonChecked(Handle(), kWeekdayChecks[day]) == BST_CHECKED) choice.weekdays |= 1u << day;
  }
  for (int day = 0; day < 31; ++day) {
    if (IsDlgButtonChecked(Handle(), kFirstDayCheck + day) == BST_CHECKED) choice.days |= 1u << day;
  }
  const LockVerdict verdict = CheckLockChoice(choice);
  // The mask is stored before the refusal is looked at, so a refused OK also changes the record;
  // Cancel still undoes it.
  program_.lockDays = verdict.day_mask;
  const std::string error = ChannelString(kStrError);
  switch (verdict.refusal) {
    case LockRefusal::kNone:
      return true;
    case LockRefusal::kPasswordMismatch:
      MessageBox(Handle(), ChannelString(kStrConfirmPassword).c_str(), error.c_str(), MB_OK);
      return false;
    // A missing password or length is answered by moving the focus there, without a message.
    case LockRefusal::kPasswordEmpty:
      SetFocus(GetDlgItem(Handle(), kPasswordEdit));
      return false;
    case LockRefusal::kPasswordNotDigits:
      MessageBox(Handle(), ChannelString(kStrPasswordDigits).c_str(), error.c_str(), MB_OK);
      SetFocus(GetDlgItem(Handle(), kPasswordEdit));
      return false;
    case LockRefusal::kNoLength:
      SetFocus(GetDlgItem(Handle(), kLengthCombo));
      return false;
    case LockRefusal::kNoWeekday:
      MessageBox(Handle(), ChannelString(kStrNoWeekday).c_str(), error.c_str(), MB_OK);
      return false;
    case LockRefusal::kNoDate:
      MessageBox(Handle(), ChannelString(kStrNoDate).c_str(), error.c_str(), MB_OK);
      return false;
  }
  return false;
}

// Clears the lock fields and ends with IDOK without going through OnOK, so the caller sees an
// accepted change and no checks apply.
void CLockScheduleDlg::OnUnlock() {
  program_.lockMode = FREQ_LOCK_NONE;
  program_.lockDays = 0;
  program_.lockStartHour = 0;
  program_.lockStartMinute = 0;
  program_.lockMinutes = 0;
  std::memset(program_.password, 0, sizeof program_.password);
  // With the field emptied, a late loss of focus finds no text and leaves the wiped password
  // alone.
  SetDlgItemText(Handle(), kPasswordEdit, "");
  SetDlgItemText(Handle(), kConfirmEdit, "");
  End(IDOK);
}

void CLockScheduleDlg::OnCancel() {
  // Puts the whole record back, including edits made by handlers while the dialog was open.
  program_ = copy_;
  SetDlgItemText(Handle(), kPasswordEdit, "");
  SetDlgItemText(Handle(), kConfirmEdit, "");
  End(IDCANCEL);
}

namespace {

zun::ui::DialogTemplate CheckPasswordTemplate() {
  zun::ui::DialogTemplate dialog;
  dialog.id = kCheckPasswordDialogId;
  dialog.caption = "Check Password";
  dialog.width = 160;
  dialog.height = 60;
  dialog.controls = {
      {ControlKind::Static, IDC_STATIC, " password:", 8, 12, 44, 10},
      {ControlKind::Edit, kCheckPasswordEdit, "", 56, 10, 90, 13, WS_TABSTOP | ES_PASSWORD},
      {ControlKind::DefPushButton, IDOK, "OK", 22, 38, 50, 14, WS_TABSTOP},
      {ControlKind::PushButton, IDCANCEL, "Cancel", 88, 38, 50, 14, WS_TABSTOP},
  };
  return dialog;
}

}  // namespace

CCheckPasswordDlg::CCheckPasswordDlg() : Dialog(CheckPasswordTemplate()) {}

INT_PTR CCheckPasswordDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Does not return here, so the base class still gets its turn at the initialisation.
    SendDlgItemMessage(Handle(), kCheckPasswordEdit, EM_LIMITTEXT, FREQ_PASSWORD_CHARS, 0);
  } else if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    OnOK();
    return TRUE;
  } else if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  return Dialog::DialogProc(message, wParam, lParam);
}

// Compares nothing: the typed text is kept in password_ for the caller to judge, and IDOK means
// that something was submitted, not that it matched.
void CCheckPasswordDlg::OnOK() {
  password_ = ItemText(Handle(), kCheckPasswordEdit);
  End(IDOK);
}

// Leaves password_ as it was, so the caller has to look at the result code first.
void CCheckPasswordDlg::OnCancel() {
  End(IDCANCEL);
}

}  // namespace zun::channels
