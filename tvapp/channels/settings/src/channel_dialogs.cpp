/*
 * Holds two modal dialogs: one edits a channel's name and frequency, the other the lock time,
 * location and scan mode. Both work on copies given to their constructors, and the caller reads
 * the results after IDOK. The channel dialog filters the frequency while it is typed and checks
 * both fields again on OK. The setup dialog keeps its edit and slider in step through one lock
 * time value, and passes OK and Cancel on to the base class, which ends it.
 */
#include "channelsettings/channel_dialogs.h"

#include <array>
#include <utility>

#include "channelsettings/input_rules.h"
#include "channelsettings/list_images.h"
#include "channelsettings/locations.h"
#include "channelsettings/records.h"
#include "tvcore/channel_tables.h"

namespace zun::channels {
namespace {

using zun::ui::ControlKind;

zun::ui::DialogTemplate ChannelTemplate() {
  zun::ui::DialogTemplate dialog;
  dialog.id = kChannelDialogId;
  dialog.caption = "Channel";
  dialog.width = 186;
  dialog.height = 74;
  dialog.controls = {
      {ControlKind::Static, IDC_STATIC, "Frequence :", 8, 10, 56, 10},
      {ControlKind::Edit, kFrequencyEdit, "", 66, 8, 70, 13, WS_TABSTOP},
      {ControlKind::Static, IDC_STATIC, "KHz", 140, 10, 20, 10},
      {ControlKind::Static, IDC_STATIC, "Channel Name :", 8, 30, 56, 10},
      {ControlKind::Edit, kChannelNameEdit, "", 66, 28, 110, 13, WS_TABSTOP},
      {ControlKind::DefPushButton, IDOK, "OK", 40, 52, 50, 14, WS_TABSTOP},
      {ControlKind::PushButton, IDCANCEL, "Cancel", 100, 52, 50, 14, WS_TABSTOP},
  };
  return dialog;
}

// The whole text is selected, so the next key typed replaces it.
void SelectAllAndFocus(HWND dialog, int id) {
  const HWND edit = GetDlgItem(dialog, id);
  SendMessage(edit, EM_SETSEL, 0, -1);
  SetFocus(edit);
}

}  // namespace

CChannelEditDlg::CChannelEditDlg(std::string name, int frequency_khz)
    : Dialog(ChannelTemplate()), name_(std::move(name)), frequency_khz_(frequency_khz) {}

INT_PTR CChannelEditDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The edit takes one character more than kChannelNameLimit, so it does not hold the name to
    // the limit by itself; OnOK checks the length through CheckChannelName.
    SendDlgItemMessage(Handle(), kChannelNameEdit, EM_LIMITTEXT, kChannelNameLimit + 1, 0);
    last_accepted_ = std::to_string(frequency_khz_);
    // SetDlgItemText raises EN_CHANGE before it returns. The flag makes OnFrequencyChange ignore
    // these changes, which are the dialog's own and not the user's.
    restoring_ = true;
    SetDlgItemText(Handle(), kFrequencyEdit, last_accepted_.c_str());
    SetDlgItemText(Handle(), kChannelNameEdit, name_.c_str());
    restoring_ = false;
  } else if (message == WM_COMMAND) {
    if (LOWORD(wParam) == kFrequencyEdit && HIWORD(wParam) == EN_CHANGE) {
      OnFrequencyChange();
      return TRUE;
    }
    if (LOWORD(wParam) == IDOK) {
      if (OnOK()) End(IDOK);
      return TRUE;
    }
  }
  return Dialog::DialogProc(message, wParam, lParam);
}

// Undoes a keystroke or paste that FrequencyTextAccepted refuses by putting back the last accepted
// text. If "474000" is followed by a refused character, the edit shows "474000" again with the
// caret at its end.
void CChannelEditDlg::OnFrequencyChange() {
  if (restoring_) return;
  const std::string text = ItemText(Handle(), kFrequencyEdit);
  if (FrequencyTextAccepted(text)) {
    last_accepted_ = text;
    return;
  }
  restoring_ = true;
  SetDlgItemText(Handle(), kFrequencyEdit, last_accepted_.c_str());
  SendDlgItemMessage(Handle(), kFrequencyEdit, EM_SETSEL, last_accepted_.size(), last_accepted_.size());
  restoring_ = false;
}

// Returns true only when both fields pass, and the members are written after the last check. A
// refused OK therefore leaves the old name and frequency in place and the dialog open.
bool CChannelEditDlg::OnOK() {
  const std::string frequency = ItemText(Handle(), kFrequencyEdit);
  if (!FrequencyTextValid(frequency)) {
    SelectAllAndFocus(Handle(), kFrequencyEdit);
    return false;
  }
  const std::string name = ItemText(Handle(), kChannelNameEdit);
  switch (CheckChannelName(name)) {
    case NameCheck::kEmpty:
      SelectAllAndFocus(Handle(), kFrequencyEdit);
      return false;
    case NameCheck::kTooLong:
      SelectAllAndFocus(Handle(), kChannelNameEdit);
      return false;
    case NameCheck::kGood:
      break;
  }
  // Text that passed the check above can still have no value here, so the conversion is tested
  // separately.
  const std::optional<int> value = FrequencyValue(frequency);
  if (!value) {
    // The dialog framework's own message for a field that takes a whole number.
    MessageBox(Handle(), "Please enter an integer between 0 and 10000000.", "Channel", MB_OK | MB_ICONEXCLAMATION);
    SelectAllAndFocus(Handle(), kFrequencyEdit);
    return false;
  }
  frequency_khz_ = *value;
  name_ = name;
  return true;
}

namespace {

zun::ui::DialogTemplate AdvancedTemplate() {
  zun::ui::DialogTemplate dialog;
  dialog.id = kAdvancedDialogId;
  dialog.caption = "Advanced setup";
  dialog.width = 220;
  dialog.height = 132;
  dialog.controls = {
      {ControlKind::GroupBox, IDC_STATIC, "Lock time (ms)", 6, 4, 208, 46},
      {ControlKind::Edit, kLockTimeEdit, "", 14, 16, 50, 13, WS_TABSTOP | ES_NUMBER},
      {ControlKind::PushButton, kDefaultButton, "Default", 150, 15, 56, 14, WS_TABSTOP},
      {ControlKind::Slider, kLockTimeSlider, "", 12, 32, 196, 14, WS_TABSTOP},
      {ControlKind::Static, IDC_STATIC, "Location :", 8, 58, 40, 10},
      {ControlKind::ComboBox, kLocationCombo, "", 52, 56, 160, 80, WS_TABSTOP | CBS_DROPDOWNLIST},
      {ControlKind::RadioButton, kStandardRadio, "Standard", 14, 80, 70, 10, WS_TABSTOP | WS_GROUP},
      {ControlKind::RadioButton, kExactitudeRadio, "Exactitude", 100, 80, 70, 10},
      {ControlKind::DefPushButton, IDOK, "OK", 52, 108, 50, 14, WS_TABSTOP | WS_GROUP},
      {ControlKind::PushButton, IDCANCEL, "Cancel", 118, 108, 50, 14, WS_TABSTOP},
  };
  return dialog;
}

}  // namespace

// The table is used through the caller's pointer and has to outlive the dialog; the other settings
// are held as the dialog's own values.
CAdvancedSetupDlg::CAdvancedSetupDlg(int scan_mode, FreqTable* table, int page_id, int lock_time_ms,
                                     LockTimeLimits limits)
    : Dialog(AdvancedTemplate()),
      scan_mode_(scan_mode),
      table_(table),
      page_id_(page_id),
      lock_time_ms_(lock_time_ms),
      limits_(limits) {}

void CAdvancedSetupDlg::ShowLockTime() {
  SetDlgItemInt(Handle(), kLockTimeEdit, static_cast<UINT>(lock_time_ms_), FALSE);
  SendDlgItemMessage(Handle(), kLockTimeSlider, TBM_SETPOS, TRUE, lock_time_ms_);
}

INT_PTR CAdvancedSetupDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // Scan mode 1 is Standard; any other value shows as Exactitude and becomes 0 once that
      // button is clicked.
      CheckRadioButton(Handle(), kStandardRadio, kExactitudeRadio, scan_mode_ == 1 ? kStandardRadio : kExactitudeRadio);
      // The range must be set before ShowLockTime sets the position, because a slider holds its
      // position within its range. Both limits travel as 16-bit halves of one parameter.
      SendDlgItemMessage(Handle(), kLockTimeSlider, TBM_SETRANGE, TRUE, MAKELPARAM(limits_.min_ms, limits_.max_ms));
      // The pages are sorted before the box is filled, since the rows follow the order of the page
      // list.
      SortPagesByName(table_);
      page_ = nullptr;
      page_ids_.clear();
      for (FreqPage* page = table_ != nullptr ? table_->firstPage : nullptr; page != nullptr; page = page->next) {
        const std::string name = PageName(page);
        SendDlgItemMessage(Handle(), kLocationCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        if (page->id == page_id_) {
          page_ = page;
          // page_ids_ runs parallel to the rows of the box. Its size before the push_back is the
          // row just added: for the third page it is 2, which is that page's row.
          SendDlgItemMessage(Handle(), kLocationCombo, CB_SETCURSEL, page_ids_.size(), 0);
        }
        page_ids_.push_back(page->id);
      }
      ShowLockTime();
      break;
    }
    case WM_HSCROLL:
      // The value is taken when the movement ends, so the edit does not follow the slider during a
      // drag.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(Handle(), kLockTimeSlider) && LOWORD(wParam) == TB_ENDTRACK) {
        lock_time_ms_ = static_cast<int>(SendDlgItemMessage(Handle(), kLockTimeSlider, TBM_GETPOS, 0, 0));
        SetDlgItemInt(Handle(), kLockTimeEdit, static_cast<UINT>(lock_time_ms_), FALSE);
      }
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kLockTimeEdit:
          // A typed value is brought into the limits when the edit loses the focus, not at each
          // key, so that a number can be typed digit by digit. Text that can't be read counts as 0
          // before clamping.
          if (HIWORD(wParam) == EN_KILLFOCUS) {
            BOOL read = FALSE;
            const int value = static_cast<int>(GetDlgItemInt(Handle(), kLockTimeEdit, &read, FALSE));
            lock_time_ms_ = ClampLockTime(value, limits_.min_ms, limits_.max_ms);
            ShowLockTime();
          }
          return TRUE;
        case kDefaultButton:
          lock_time_ms_ = ClampLockTime(limits_.default_ms, limits_.min_ms, limits_.max_ms);
          ShowLockTime();
          return TRUE;
        case kLocationCombo:
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            const auto index = SendDlgItemMessage(Handle(), kLocationCombo, CB_GETCURSEL, 0, 0);
            // CB_GETCURSEL gives -1 when no row is selected, and the location then stays as it
            // was.
            if (index >= 0 && static_cast<std::size_t>(index) < page_ids_.size()) {
              page_id_ = page_ids_[static_cast<std::size_t>(index)];
              page_ = tvcore::FindPage(table_, page_id_);
            }
          }
          return TRUE;
        case kStandardRadio:
        case kExactitudeRadio:
          scan_mode_ = LOWORD(wParam) == kStandardRadio ? 1 : 0;
          CheckRadioButton(Handle(), kStandardRadio, kExactitudeRadio, LOWORD(wParam));
          return TRUE;
        case IDOK: {
          // The edit's value counts also when it still has the focus.
          BOOL read = FALSE;
          const int value = static_cast<int>(GetDlgItemInt(Handle(), kLockTimeEdit, &read, FALSE));
          // Pressing Enter does not take the focus from the edit, so EN_KILLFOCUS may not have
          // come yet. Unlike there, unreadable text keeps the last lock time. The break then lets
          // the base class handle IDOK.
          if (read != FALSE) lock_time_ms_ = ClampLockTime(value, limits_.min_ms, limits_.max_ms);
          break;
        }
        default:
          break;
      }
      break;
    default:
      break;
  }
  return Dialog::DialogProc(message, wParam, lParam);
}

}  // namespace zun::channels
