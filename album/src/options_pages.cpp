/*
 * Runs the modal Options sheet and carries the values of one AlbumOptions object into its pages'
 * controls and back. RunOptionsSheet reads the stored options afresh, lends the same object to the
 * pages and writes it only when the sheet ends with OK. On WM_INITDIALOG a page sets its controls
 * from the options; later commands change just the controls, and OnOK copies them into the object.
 * The codes chosen when filling a page and those stored by its OnOK must therefore stay in step.
 * The association page's OnOK goes further and writes the file associations itself.
 */
#include "album/options_pages.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "album/associations.h"
#include "album/icons.h"
#include "album/main_frame.h"
#include "ui/common_dialogs.h"
#include "ui/controls.h"
#include "ui/user.h"
#include "win/module.h"
#include "win/msgbox.h"

namespace zun::album {
namespace {

using zun::ui::ControlKind;

// The numbers do not follow the order on the page: kLeftTop, kCenterWindow and kDefaultPosition
// are 1087, 1098 and 1089. Code that treats a radio group as a range of ids would hit other
// controls, so groups are handled by naming each id.
enum : int {
  // Viewer page.
  kIntervalSlider = 1081,
  kIntervalEdit = 1082,
  kForward = 1083,
  kReverse = 1084,
  kSlideLoop = 1085,
  kRandom = 1086,
  kLeftTop = 1087,
  kCenterWindow = 1098,
  kDefaultPosition = 1089,
  kMaximized = 1090,
  kAutoFit = 1091,
  kDefaultSize = 1092,
  kSingleLoop = 1094,
  kTotalLoopLabel = 1096,
  kTotalLoopList = 1097,
  kFullSize = 1127,
  kStretch = 1128,
  kScale = 1129,
  // Browser page.
  kLastDirectory = 1099,
  kDefaultDirectory = 1100,
  kUserDirectory = 1101,
  kPathEdit = 1102,
  kBrowse = 1103,
  kRemoveDirectly = 1104,
  kRemoveConfirm = 1105,
  // File association page.
  kAssociateFirst = 1121,  // BMP, JPEG, TIFF, PCX
  kSelectAll = 1125,
  kDeleteAll = 1126,
};

// These limits bound both the slider and the typed value. The label beside the edit box spells out
// 1000-60000 as plain text and has to be changed along with them.
constexpr int kMinInterval = 1000;
constexpr int kMaxInterval = 60000;
// Counted entries in the loop list. Entries 0 to 4 read "1" to "5", so the same number, 5, is also
// the index of the "No Limits" entry added after them.
constexpr int kLoopChoices = 5;
constexpr char kNoLimits[] = "No Limits";
constexpr char kTrueDeleteWarning[] =
    "You have checked this option!\nWhen the images are deleted, they couldn't be recycled!\nWe strong recommend you "
    "uncheck this option!";

zun::ui::DialogTemplate ViewerTemplate() {
  zun::ui::DialogTemplate page;
  page.id = 107;
  page.caption = "Viewer";
  page.width = 260;
  page.height = 200;
  // Order matters here: an automatic radio button clears the others of its group, and a group runs
  // from one WS_GROUP control to the next. Dropping that style from the first button of a group
  // would join it to the group before. The combo box's height of 80 includes its opened list.
  page.controls = {
      {ControlKind::GroupBox, IDC_STATIC, "Slide Show", 6, 4, 248, 66},
      {ControlKind::Slider, kIntervalSlider, "", 12, 16, 100, 14},
      {ControlKind::Edit, kIntervalEdit, "", 116, 16, 36, 12},
      {ControlKind::Static, IDC_STATIC, "Millisecond(1000-60000)", 156, 18, 96, 10},
      {ControlKind::RadioButton, kForward, "Forward", 12, 36, 50, 10, BS_AUTORADIOBUTTON | WS_GROUP},
      {ControlKind::RadioButton, kReverse, "Reverse", 64, 36, 50, 10, BS_AUTORADIOBUTTON},
      {ControlKind::CheckBox, kSlideLoop, "Loop(repeat)", 12, 52, 60, 10, BS_AUTOCHECKBOX},
      {ControlKind::CheckBox, kRandom, "Random", 120, 36, 50, 10, BS_AUTOCHECKBOX | WS_DISABLED},
      {ControlKind::Static, kTotalLoopLabel, "Total Loop:", 80, 53, 40, 10},
      {ControlKind::ComboBox, kTotalLoopList, "", 122, 51, 50, 80, CBS_DROPDOWNLIST},
      {ControlKind::GroupBox, IDC_STATIC, "Window Position", 6, 74, 120, 50},
      {ControlKind::RadioButton, kLeftTop, "Left Top Corner", 12, 86, 100, 10, BS_AUTORADIOBUTTON | WS_GROUP},
      {ControlKind::RadioButton, kCenterWindow, "Center Window", 12, 98, 100, 10, BS_AUTORADIOBUTTON},
      {ControlKind::RadioButton, kDefaultPosition, "Default Position", 12, 110, 100, 10, BS_AUTORADIOBUTTON},
      {ControlKind::GroupBox, IDC_STATIC, "View Window Size", 132, 74, 122, 50},
      {ControlKind::RadioButton, kMaximized, "Always Maximized", 138, 86, 110, 10, BS_AUTORADIOBUTTON | WS_GROUP},
      {ControlKind::RadioButton, kAutoFit, "Auto Fit Image Size", 138, 98, 110, 10, BS_AUTORADIOBUTTON},
      {ControlKind::RadioButton, kDefaultSize, "Default Size", 138, 110, 110, 10, BS_AUTORADIOBUTTON},
      {ControlKind::GroupBox, IDC_STATIC, "Single Show", 6, 128, 120, 26},
      {ControlKind::CheckBox, kSingleLoop, "Loop(repeat)", 12, 140, 100, 10, BS_AUTOCHECKBOX},
      {ControlKind::GroupBox, IDC_STATIC, "Image Setting", 132, 128, 122, 50},
      {ControlKind::RadioButton, kFullSize, "Always Show Full Size", 138, 140, 110, 10, BS_AUTORADIOBUTTON | WS_GROUP},
      {ControlKind::RadioButton, kStretch, "Stretch To Window Size", 138, 152, 110, 10, BS_AUTORADIOBUTTON},
      {ControlKind::RadioButton, kScale, "Scale To Window Size", 138, 164, 110, 10, BS_AUTORADIOBUTTON},
  };
  return page;
}

zun::ui::DialogTemplate BrowserTemplate() {
  zun::ui::DialogTemplate page;
  page.id = 102;
  page.caption = "Browser";
  page.width = 260;
  page.height = 200;
  // ES_AUTOHSCROLL lets the path run past the visible width of the edit box; without it typing
  // would stop at the right edge.
  page.controls = {
      {ControlKind::GroupBox, IDC_STATIC, "Start Directory", 6, 4, 248, 80},
      {ControlKind::RadioButton, kLastDirectory, "Use Last Open Directory", 12, 16, 150, 10,
       BS_AUTORADIOBUTTON | WS_GROUP},
      {ControlKind::RadioButton, kDefaultDirectory, "Use Default Directory", 12, 30, 150, 10, BS_AUTORADIOBUTTON},
      {ControlKind::RadioButton, kUserDirectory, "User Define Directory", 12, 44, 150, 10, BS_AUTORADIOBUTTON},
      {ControlKind::Edit, kPathEdit, "", 12, 60, 200, 12, ES_AUTOHSCROLL},
      {ControlKind::PushButton, kBrowse, "...", 216, 59, 30, 14},
      {ControlKind::GroupBox, IDC_STATIC, "Tools", 6, 90, 248, 44},
      {ControlKind::CheckBox, kRemoveDirectly, "Remove Images Directly", 12, 102, 200, 10, BS_AUTOCHECKBOX},
      {ControlKind::CheckBox, kRemoveConfirm, "Show Remove Image Confirm Dialog", 12, 116, 200, 10, BS_AUTOCHECKBOX},
  };
  return page;
}

zun::ui::DialogTemplate AssociationTemplate() {
  zun::ui::DialogTemplate page;
  page.id = 232;
  page.caption = "File Association";
  page.width = 260;
  page.height = 200;
  // The box with id kAssociateFirst + i belongs to entry i of options_.associate and of
  // kPictureTypes, so the ids must follow the order of those arrays: 1121 for entry 0 up to 1124
  // for entry 3.
  page.controls = {
      {ControlKind::GroupBox, IDC_STATIC, "Open these files with ZunAlbum", 6, 4, 248, 80},
      {ControlKind::CheckBox, kAssociateFirst, "BMP", 12, 18, 60, 10, BS_AUTOCHECKBOX},
      {ControlKind::CheckBox, kAssociateFirst + 1, "JPEG", 12, 32, 60, 10, BS_AUTOCHECKBOX},
      {ControlKind::CheckBox, kAssociateFirst + 2, "TIFF", 12, 46, 60, 10, BS_AUTOCHECKBOX},
      {ControlKind::CheckBox, kAssociateFirst + 3, "PCX", 12, 60, 60, 10, BS_AUTOCHECKBOX},
      {ControlKind::PushButton, kSelectAll, "Select All", 120, 20, 60, 14},
      {ControlKind::PushButton, kDeleteAll, "Delete All", 120, 40, 60, 14},
  };
  return page;
}

bool Checked(HWND dialog, int id) {
  return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}
void Check(HWND dialog, int id, bool on) {
  CheckDlgButton(dialog, id, on ? BST_CHECKED : 0);
}
void Enable(HWND dialog, int id, bool on) {
  EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

// Gives the interval in the edit box, forced into the permitted range: "250" and "-5" become 1000,
// "90000" becomes 60000. Text that is empty, not a number or too large for an int leaves
// translated FALSE and counts as 1000.
int ReadInterval(HWND dialog) {
  BOOL translated = FALSE;
  const int value = static_cast<int>(GetDlgItemInt(dialog, kIntervalEdit, &translated, TRUE));
  return std::clamp(translated ? value : kMinInterval, kMinInterval, kMaxInterval);
}

// The Options sheet has no Apply button and shows the small icon 221: each page dresses
// the sheet it sits in when it opens.
void DressOptionsSheet(HWND page) {
  // Climbs from the page through its parents until a window has an Apply button, and takes that
  // window for the sheet. If none has one, nothing is changed.
  for (HWND up = GetParent(page); up != nullptr; up = GetParent(up)) {
    if (HWND apply = GetDlgItem(up, zun::ui::ID_APPLY_NOW)) {
      ShowWindow(apply, SW_HIDE);
      ShowAlbumIcon(up, kIconOptions);
      return;
    }
  }
}

}  // namespace

COptionsShow::COptionsShow(AlbumOptions& options) : zun::ui::PropertyPage(ViewerTemplate()), options_(options) {}

// The label is greyed with its list so that the two read as one control.
void COptionsShow::EnableLoopList(bool enable) {
  Enable(Handle(), kTotalLoopList, enable);
  Enable(Handle(), kTotalLoopLabel, enable);
}

// Used with false while "Always Maximized" is chosen, since a maximized window has no position to
// pick. Greying leaves the check marks alone, so the chosen position is still there for OnOK.
void COptionsShow::EnablePositions(bool enable) {
  for (int id : {kLeftTop, kCenterWindow, kDefaultPosition}) Enable(Handle(), id, enable);
}

INT_PTR COptionsShow::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND dialog = Handle();
  switch (message) {
    case WM_INITDIALOG: {
      DressOptionsSheet(dialog);
      // The range goes in before the position: a trackbar cuts a position to its current range,
      // which starts as 0 to 100, so an interval of 5000 set first would be lost. Only the second
      // range message asks for a redraw.
      SendDlgItemMessage(dialog, kIntervalSlider, TBM_SETRANGEMIN, FALSE, kMinInterval);
      SendDlgItemMessage(dialog, kIntervalSlider, TBM_SETRANGEMAX, TRUE, kMaxInterval);
      SendDlgItemMessage(dialog, kIntervalSlider, TBM_SETPOS, TRUE, options_.slider_interval_ms);
      // The stored value is shown as it is; ReadInterval brings it into range when the box loses
      // the focus or the page is accepted.
      SetDlgItemInt(dialog, kIntervalEdit, static_cast<UINT>(options_.slider_interval_ms), TRUE);
      Check(dialog, options_.slider_show_direction != 0 ? kForward : kReverse, true);
      for (int i = 1; i <= kLoopChoices; ++i) {
        const std::string text = std::to_string(i);
        SendDlgItemMessage(dialog, kTotalLoopList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      }
      SendDlgItemMessage(dialog, kTotalLoopList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kNoLimits));
      // warp_around_slider is 0 for no loop, -1 for endless and otherwise the number of rounds.
      const bool loop = options_.warp_around_slider != 0;
      Check(dialog, kSlideLoop, loop);
      EnableLoopList(loop);
      // Turns the stored count into a list index: 3 selects index 2, which reads "3"; -1 selects
      // index 5, "No Limits"; a count above 5, such as 9, is cut to index 5 as well. Index -1
      // clears the selection when looping is off.
      const int selection = !loop ? -1
                            : options_.warp_around_slider == -1
                                ? kLoopChoices
                                : std::clamp(options_.warp_around_slider - 1, 0, kLoopChoices);
      SendDlgItemMessage(dialog, kTotalLoopList, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
      Check(dialog, kSingleLoop, options_.warp_around_single != 0);
      // A stored value outside 0 to 2 is pulled to the nearest end, so one button of the group is
      // checked in any case.
      const int position = std::clamp(options_.window_position, 0, 2);
      Check(dialog, position == 0 ? kLeftTop : position == 1 ? kCenterWindow : kDefaultPosition, true);
      if (options_.view_window_size == 1) {
        Check(dialog, kMaximized, true);
        EnablePositions(false);
      } else {
        Check(dialog, options_.view_window_size == 0 ? kAutoFit : kDefaultSize, true);
      }
      // The codes differ from the order on the page: 1 is Scale, and whatever is neither 0 nor 1
      // falls to Stretch. OnOK stores them by the same scheme.
      Check(dialog, options_.fill_image == 0 ? kFullSize : options_.fill_image == 1 ? kScale : kStretch, true);
      return TRUE;
    }
    // The slider reports its moves through this message and is the one scrolling control on the
    // page, so the sender is not examined. Its position is copied to the edit box because that is
    // where OnOK reads the interval.
    case WM_HSCROLL:
      SetDlgItemInt(dialog, kIntervalEdit,
                    static_cast<UINT>(SendDlgItemMessage(dialog, kIntervalSlider, TBM_GETPOS, 0, 0)), TRUE);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kIntervalEdit:
          // The number is corrected only once the box loses the focus. Doing it at each change
          // would turn the first "1" of "15000" into 1000 while the user is still typing.
          if (HIWORD(wParam) == EN_KILLFOCUS)
            SetDlgItemInt(dialog, kIntervalEdit, static_cast<UINT>(ReadInterval(dialog)), TRUE);
          return TRUE;
        case kSlideLoop: {
          const bool loop = Checked(dialog, kSlideLoop);
          EnableLoopList(loop);
          // Ticking the box starts at "No Limits", unticking it clears the selection; an earlier
          // choice in the list is not kept.
          SendDlgItemMessage(dialog, kTotalLoopList, CB_SETCURSEL, static_cast<WPARAM>(loop ? kLoopChoices : -1), 0);
          return TRUE;
        }
        case kMaximized:
          EnablePositions(false);
          return TRUE;
        case kAutoFit:
        case kDefaultSize:
          EnablePositions(true);
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return zun::ui::PropertyPage::DialogProc(message, wParam, lParam);
}

void COptionsShow::OnOK() {
  const HWND dialog = Handle();
  // A group with no button checked still gives a value: each chain ends in a default, such as
  // forward here and the left top corner for the window position.
  options_.slider_show_direction = Checked(dialog, kReverse) ? 0 : 1;
  options_.slider_interval_ms = ReadInterval(dialog);
  if (!Checked(dialog, kSlideLoop)) {
    options_.warp_around_slider = 0;
  } else {
    const int selection = static_cast<int>(SendDlgItemMessage(dialog, kTotalLoopList, CB_GETCURSEL, 0, 0));
    // The reverse of the index computed on opening: index 2 gives 3 rounds, index 5 gives -1. A
    // list without a selection returns a negative index and also counts as endless.
    options_.warp_around_slider = selection < 0 || selection == kLoopChoices ? -1 : selection + 1;
  }
  options_.warp_around_single = Checked(dialog, kSingleLoop) ? 1 : 0;
  options_.fill_image = Checked(dialog, kScale) ? 1 : Checked(dialog, kStretch) ? 2 : 0;
  // Default Size is kept as -1, which the opening code reaches as "neither 1 nor 0".
  options_.view_window_size = Checked(dialog, kMaximized) ? 1 : Checked(dialog, kAutoFit) ? 0 : -1;
  options_.window_position = Checked(dialog, kCenterWindow) ? 1 : Checked(dialog, kDefaultPosition) ? 2 : 0;
}

COptionsBrowser::COptionsBrowser(AlbumOptions& options, std::string last_folder, std::string my_pictures)
    : zun::ui::PropertyPage(BrowserTemplate()),
      options_(options),
      last_folder_(std::move(last_folder)),
      my_pictures_(std::move(my_pictures)) {}

INT_PTR COptionsBrowser::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND dialog = Handle();
  switch (message) {
    case WM_INITDIALOG: {
      DressOptionsSheet(dialog);
      // default_directory is 0 for the default folder, 1 for the last opened one and 2 for the
      // user's own; values outside are pulled to the nearest of these.
      const int choice = std::clamp(options_.default_directory, 0, 2);
      Check(dialog, choice == 0 ? kDefaultDirectory : choice == 1 ? kLastDirectory : kUserDirectory, true);
      Enable(dialog, kBrowse, choice == 2);
      // Choices 0 and 2 both show default_path, because OnOK stores the pictures folder there for
      // choice 0.
      SetDlgItemText(dialog, kPathEdit, (choice == 1 ? last_folder_ : options_.default_path).c_str());
      Check(dialog, kRemoveDirectly, options_.true_delete != 0);
      Check(dialog, kRemoveConfirm, options_.remove_confirm != 0);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kDefaultDirectory:
          Enable(dialog, kBrowse, false);
          SetDlgItemText(dialog, kPathEdit, my_pictures_.c_str());
          return TRUE;
        case kLastDirectory:
          Enable(dialog, kBrowse, false);
          SetDlgItemText(dialog, kPathEdit, last_folder_.c_str());
          return TRUE;
        case kUserDirectory:
          // The path on show stays in the box as a starting point for the user's own.
          Enable(dialog, kBrowse, true);
          return TRUE;
        case kBrowse: {
          char chosen[MAX_PATH] = {};
          BROWSEINFO info{};
          info.hwndOwner = dialog;
          // One buffer serves twice: the folder dialog puts the display name in it, then
          // SHGetPathFromIDList overwrites that with the full path. Both expect room for MAX_PATH
          // characters.
          info.pszDisplayName = chosen;
          info.lpszTitle = "Choose a folder as default";
          info.ulFlags = BIF_RETURNONLYFSDIRS;
          std::string path = options_.default_path;
          if (LPITEMIDLIST item = SHBrowseForFolder(&info)) {
            if (SHGetPathFromIDList(item, chosen)) path = chosen;
            // The item list returned by the folder dialog belongs to the caller, so it is freed
            // whether or not it had a file system path.
            ILFree(item);
          }
          SetDlgItemText(dialog, kPathEdit, path.c_str());
          return TRUE;
        }
        case kRemoveDirectly:
          // The click arrives after the box has changed, so the warning comes on ticking it and
          // not on clearing it.
          if (Checked(dialog, kRemoveDirectly))
            MessageBox(dialog, kTrueDeleteWarning, "Warning", MB_OK | MB_ICONWARNING);
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return zun::ui::PropertyPage::DialogProc(message, wParam, lParam);
}

void COptionsBrowser::OnOK() {
  const HWND dialog = Handle();
  if (Checked(dialog, kUserDirectory)) {
    options_.default_directory = 2;
    char path[MAX_PATH] = {};
    // A text longer than MAX_PATH - 1 characters is cut to fit and stays zero-terminated.
    GetDlgItemText(dialog, kPathEdit, path, sizeof path);
    options_.default_path = path;
  } else if (Checked(dialog, kDefaultDirectory)) {
    options_.default_directory = 0;
    options_.default_path = my_pictures_;
  } else {
    // default_path is left alone here; RunOptionsSheet sets it to the last folder after the sheet
    // has closed.
    options_.default_directory = 1;
  }
  options_.true_delete = Checked(dialog, kRemoveDirectly) ? 1 : 0;
  options_.remove_confirm = Checked(dialog, kRemoveConfirm) ? 1 : 0;
}

CFileAssocPage::CFileAssocPage(AlbumOptions& options, std::string program_path)
    : zun::ui::PropertyPage(AssociationTemplate()), options_(options), program_path_(std::move(program_path)) {}

INT_PTR CFileAssocPage::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND dialog = Handle();
  switch (message) {
    case WM_INITDIALOG:
      DressOptionsSheet(dialog);
      for (int i = 0; i < 4; ++i)
        Check(dialog, kAssociateFirst + i, options_.associate[static_cast<std::size_t>(i)] != 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kSelectAll || LOWORD(wParam) == kDeleteAll) {
        // Both buttons only change the check marks, so Cancel still leaves the associations
        // untouched.
        for (int i = 0; i < 4; ++i) Check(dialog, kAssociateFirst + i, LOWORD(wParam) == kSelectAll);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return zun::ui::PropertyPage::DialogProc(message, wParam, lParam);
}

// Handles each type in turn, then registers the program and passes on the whole set. The desktop
// step must follow the loop because it needs the finished array. kPictureTypes may not have more
// than the four entries that the array holds.
void CFileAssocPage::OnOK() {
  std::array<bool, 4> associated{};
  for (std::size_t i = 0; i < kPictureTypes.size(); ++i) {
    associated[i] = Checked(Handle(), kAssociateFirst + static_cast<int>(i));
    options_.associate[i] = associated[i] ? 1 : 0;
    WriteAssociation(kPictureTypes[i].extension, associated[i], options_.last_association[i]);
  }
  RegisterProgId(program_path_);
  WriteDesktopAssociations(program_path_, associated);
}

bool RunOptionsSheet(HWND owner, AlbumOptions& options, const std::string& last_folder, bool with_associations) {
  // Replaces whatever the caller had in options with the stored values, so changes not yet written
  // are dropped even if the user then cancels.
  options = AlbumOptions::Read();
  char program[MAX_PATH] = {};
  GetModuleFileName(nullptr, program, sizeof program);
  COptionsBrowser browser(options, last_folder, MyPicturesFolder());
  COptionsShow viewer(options);
  CFileAssocPage associations(options, program);
  // The sheet holds its pages until it goes: made after them, it goes before them.
  zun::ui::PropertySheet sheet("Options");
  sheet.AddPage(browser);
  sheet.AddPage(viewer);
  // Without this the page object exists but is not part of the sheet, and no associations are
  // written on OK.
  if (with_associations) sheet.AddPage(associations);
  if (sheet.DoModal(owner) != IDOK) return false;
  // Has to come before Write so that the last folder is saved as the path for this choice.
  if (options.default_directory == 1) options.default_path = last_folder;
  options.Write();
  return true;
}

}  // namespace zun::album
