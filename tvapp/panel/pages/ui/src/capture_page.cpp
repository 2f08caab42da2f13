/*
 * Runs the page that sets how many pictures a capture takes, at what interval, and how the files
 * are named. The state lives in model_: handlers put the user's input into it, it works out which
 * controls are checked or enabled, and Fill writes the result back to the window. OnInitDialog
 * loads the model from the settings. At the end OnOK takes the last typed numbers while the window
 * exists, and SaveSettings then stores the model.
 */
#include "pages/capture_page.h"

#include <string>

#include "pages/pages_strings.h"
#include "panel/setup_flow.h"
#include "ui/common_dialogs.h"
#include "win/paths.h"

namespace zun::pages {
namespace {

using zun::ui::ControlKind;

constexpr UINT kStrWarningCaption = 4013;
// The largest total ReadEdits accepts; the spin controls have their own limit, kMaxPictures.
constexpr int kTotalLimit = 3600;

zun::ui::DialogTemplate CapturePageTemplate() {
  zun::ui::DialogTemplate page;
  page.id = kCapturePageId;
  page.caption = "Capture image";
  page.width = 252;
  page.height = 200;
  page.controls = {
      {ControlKind::GroupBox, IDC_STATIC, " Capture ", 7, 7, 238, 80},
      {ControlKind::Static, IDC_STATIC, "Total Pictures", 16, 24, 100, 10},
      {ControlKind::Edit, kCaptureTotal, "", 130, 22, 40, 13, ES_NUMBER | WS_TABSTOP},
      {ControlKind::Spin, kCaptureTotalSpin, "", 170, 22, 10, 13, UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS},
      {ControlKind::Static, IDC_STATIC, "Time Interval (in seconds)", 16, 44, 110, 10},
      {ControlKind::Edit, kCaptureInterval, "", 130, 42, 40, 13, ES_NUMBER | WS_TABSTOP},
      {ControlKind::Spin, kCaptureIntervalSpin, "", 170, 42, 10, 13, UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS},
      {ControlKind::CheckBox, kCaptureSingle, "Capture single image", 16, 64, 150, 12, WS_TABSTOP},
      {ControlKind::GroupBox, IDC_STATIC, " File Name ", 7, 94, 238, 98},
      {ControlKind::RadioButton, kCaptureAutoNames, "Auto-generated filename (ddhhmmss.bmp)", 16, 110, 200, 12,
       WS_TABSTOP | WS_GROUP},
      {ControlKind::RadioButton, kCaptureUserNames, "User defined filename.", 16, 128, 200, 12},
      {ControlKind::Edit, kCaptureFolder, "", 16, 150, 190, 13, WS_DISABLED | ES_AUTOHSCROLL},
      {ControlKind::PushButton, kCaptureBrowse, "...", 212, 150, 24, 13, WS_TABSTOP},
      {ControlKind::ComboBox, kCaptureDrives, "", 16, 170, 40, 80, CBS_DROPDOWNLIST, false},
      {ControlKind::CheckBox, kCaptureShow, "show Captureimage setting", 70, 172, 150, 12, WS_DISABLED, false},
  };
  return page;
}

// LocalDriveLetters is handed the drive type lookup as a function. GetDriveType wants a root path
// with its backslash, so the letter C becomes "C:\".
std::vector<char> SystemDriveLetters() {
  return LocalDriveLetters([](char letter) {
    const char root[] = {letter, ':', '\\', '\0'};
    return GetDriveType(root);
  });
}

}  // namespace

CCaptureProperty::CCaptureProperty(PagesHost& host, PageSettings settings)
    : PropertyPage(CapturePageTemplate()), host_(host), settings_(std::move(settings)) {}

// The window goes first, while model_ and settings_ still exist for messages sent during its
// destruction.
CCaptureProperty::~CCaptureProperty() {
  Destroy();
}

void CCaptureProperty::OnInitDialog() {
  host_.MarkChangedPage(zun::panel::kChangedCapture);
  // The model has to be open before the list is filled, since the rows come from model_.drives and
  // Fill selects one of them by model_.drive_index.
  model_.Open(settings_, SystemDriveLetters());
  const HWND drives = GetDlgItem(Handle(), kCaptureDrives);
  SendMessage(drives, CB_RESETCONTENT, 0, 0);
  for (const char letter : model_.drives) {
    const char item[] = {letter, '\0'};
    SendMessage(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  }
  for (const int spin : {kCaptureTotalSpin, kCaptureIntervalSpin}) {
    // UDM_SETRANGE wants the upper limit in the low word and the lower one in the high word, so 1
    // comes second. Both are signed 16-bit numbers, so kMaxPictures may not exceed 32767.
    SendDlgItemMessage(Handle(), spin, UDM_SETRANGE, 0, MAKELPARAM(kMaxPictures, 1));
  }
  Fill();
}

// Copies the whole model to the window and reads nothing back, so typed numbers that are not yet
// in the model are overwritten.
void CCaptureProperty::Fill() {
  const HWND h = Handle();
  const CaptureControls& c = model_.controls;
  SetDlgItemInt(h, kCaptureTotal, static_cast<UINT>(model_.total), TRUE);
  SetDlgItemInt(h, kCaptureInterval, static_cast<UINT>(model_.interval), TRUE);
  CheckDlgButton(h, kCaptureSingle, model_.single != 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(h, kCaptureAutoNames, c.auto_checked ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(h, kCaptureUserNames, c.user_checked ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(h, kCaptureShow, c.show_checked ? BST_CHECKED : BST_UNCHECKED);
  // The caption of this radio button is part of the model's control state, so it is set again
  // together with the enabled flags.
  SetDlgItemText(h, kCaptureUserNames, PagesText(c.user_caption).c_str());
  SetDlgItemText(h, kCaptureFolder, model_.folder.c_str());
  SendDlgItemMessage(h, kCaptureDrives, CB_SETCURSEL, static_cast<WPARAM>(model_.drive_index), 0);
  EnableWindow(GetDlgItem(h, kCaptureTotal), c.total_enabled ? TRUE : FALSE);
  EnableWindow(GetDlgItem(h, kCaptureInterval), c.interval_enabled ? TRUE : FALSE);
  EnableWindow(GetDlgItem(h, kCaptureDrives), c.drive_list_enabled ? TRUE : FALSE);
  EnableWindow(GetDlgItem(h, kCaptureBrowse), c.browse_enabled ? TRUE : FALSE);
  EnableWindow(GetDlgItem(h, kCaptureUserNames), c.user_radio_enabled ? TRUE : FALSE);
  EnableWindow(GetDlgItem(h, kCaptureShow), c.show_enabled ? TRUE : FALSE);
}

// Takes the typed numbers without any message. A total of 3600 is accepted, while 3601, an empty
// field or text that is no number leaves model_.total as it was. The interval has no range check
// here and needs only to be readable.
void CCaptureProperty::ReadEdits() {
  BOOL read = FALSE;
  const int total = static_cast<int>(GetDlgItemInt(Handle(), kCaptureTotal, &read, TRUE));
  if (read != FALSE && total >= 0 && total <= kTotalLimit) model_.total = total;
  const int interval = static_cast<int>(GetDlgItemInt(Handle(), kCaptureInterval, &read, TRUE));
  if (read != FALSE) model_.interval = interval;
}

// Unlike ReadEdits, this treats an unreadable field as 0 and lets CheckTotal choose the value and
// the message. The corrected number is stored and shown before the message box opens.
void CCaptureProperty::OnTotalKillFocus() {
  BOOL read = FALSE;
  const int typed = static_cast<int>(GetDlgItemInt(Handle(), kCaptureTotal, &read, TRUE));
  const EditCheck check = CheckTotal(read != FALSE ? typed : 0);
  model_.total = check.value;
  SetDlgItemInt(Handle(), kCaptureTotal, static_cast<UINT>(check.value), TRUE);
  if (check.message != 0) {
    MessageBox(Handle(), PagesText(check.message).c_str(), PagesText(kStrWarningCaption).c_str(), MB_OK);
  }
}

void CCaptureProperty::OnIntervalKillFocus() {
  // In single image mode the interval is neither checked nor changed.
  if (model_.single != 0) return;
  BOOL read = FALSE;
  const int typed = static_cast<int>(GetDlgItemInt(Handle(), kCaptureInterval, &read, TRUE));
  const EditCheck check = CheckInterval(read != FALSE ? typed : 0);
  if (check.message != 0) {
    // The message comes before the correction, so the field still shows the typed number while the
    // box is open.
    host_.CountedMessageBox(Handle(), PagesText(check.message), kProgramCaption, MB_OK | MB_ICONWARNING);
  }
  model_.interval = check.value;
  SetDlgItemInt(Handle(), kCaptureInterval, static_cast<UINT>(check.value), TRUE);
}

void CCaptureProperty::OnBrowse() {
  // Kept in a variable because info holds a bare pointer to the text, which must stay valid until
  // the folder dialog has returned.
  const std::string title = PagesText(kStrChooseFolder);
  char name[MAX_PATH] = {};
  BROWSEINFO info{Handle(), nullptr, name, title.c_str(), BIF_RETURNONLYFSDIRS};
  LPITEMIDLIST item = SHBrowseForFolder(&info);
  // Null means the user cancelled, and the folder stays as it was.
  if (item == nullptr) return;
  char path[MAX_PATH] = {};
  // Fails for a shell item that has no file system path; the model then keeps its folder.
  if (SHGetPathFromIDList(item, path) != FALSE) {
    model_.folder = SaveFolderOf(path);
    SetDlgItemText(Handle(), kCaptureFolder, model_.folder.c_str());
  }
  // The shell allocated the item list and the caller owns it, so it is freed whether or not a path
  // came out of it.
  ILFree(item);
}

// Without a window there are no edits to read, and the model stands as it is. The show setting
// ends at 0 on OK, even if a click on its box stored something else before.
void CCaptureProperty::OnOK() {
  if (Handle() != nullptr) ReadEdits();
  model_.OnOk();
  settings_.SetCaptureShow(0);
}

// Has to follow OnOK, or the numbers typed last would be missing from the model.
void CCaptureProperty::SaveSettings() {
  model_.Save(settings_);
}

INT_PTR CCaptureProperty::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    OnInitDialog();
    return TRUE;
  }
  if (message != WM_COMMAND) return PropertyPage::DialogProc(message, wParam, lParam);
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  switch (id) {
    case kCaptureSingle:
      if (code != BN_CLICKED) break;
      // The typed numbers go into the model first, because Fill below would otherwise replace them
      // with the old ones.
      ReadEdits();
      model_.ToggleSingle();
      Fill();
      return TRUE;
    case kCaptureAutoNames:
      if (code != BN_CLICKED) break;
      model_.ChooseAutoNames();
      Fill();
      return TRUE;
    case kCaptureUserNames:
      if (code != BN_CLICKED) break;
      model_.ChooseUserNames();
      Fill();
      return TRUE;
    case kCaptureShow:
      if (code != BN_CLICKED) break;
      // The new state is stored at the click, ahead of SaveSettings.
      settings_.SetCaptureShow(model_.ToggleShow());
      Fill();
      return TRUE;
    case kCaptureBrowse:
      if (code == BN_CLICKED) OnBrowse();
      return TRUE;
    // Other notifications of the two edits end here without action, among them the EN_CHANGE that
    // Fill causes by setting their text.
    case kCaptureTotal:
      if (code == EN_KILLFOCUS) OnTotalKillFocus();
      return TRUE;
    case kCaptureInterval:
      if (code == EN_KILLFOCUS) OnIntervalKillFocus();
      return TRUE;
    default:
      break;
  }
  return PropertyPage::DialogProc(message, wParam, lParam);
}

}  // namespace zun::pages
