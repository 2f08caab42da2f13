/*
 * Runs the modal "Save As" dialog as a thin layer over SaveAsModel. A command from a control is
 * read into the model, and Show then writes the model's whole state back to the controls, so rules
 * such as a locked type list live in the model alone. The flag updating_ breaks the loop in which
 * Show's own changes would come back as commands. OnSave settles the path, asks the user and hands
 * the work to ConvertAndSave, and the dialog closes with IDOK when that succeeds.
 */
#include "album/save_as_dialog.h"

#include <cstring>

#include "album/icons.h"
#include "album/main_frame.h"
#include "album/strings.h"
#include "ui/common_dialogs.h"
#include "ui/controls.h"
#include "ui/user.h"
#include "win/msgbox.h"

namespace zun::album {
namespace {

using zun::ui::ControlKind;

// CheckRadioButton works on a range of ids, so kStandardRadio must stay the lowest and
// kOriginalRadio the highest of the three radio buttons.
enum : int {
  kTypeList = 1000,
  kFormatList = 1002,
  kPathEdit = 1003,
  kBrowse = 1004,
  kOriginalLabel = 1005,
  kDestinationLabel = 1007,
  kStandardRadio = 1008,
  kStandardList = 1009,
  kUserRadio = 1010,
  kWidthEdit = 1012,
  kHeightEdit = 1013,
  kUnitsList = 1014,
  kKeepProportion = 1015,
  kOriginalRadio = 1016,
  kBitCountLabel = 1017,
  kTypeLabel = 1018,
};

// These four tables are indexed by the value of SaveType, and this one also fills the type list,
// so their order must match the enumerators.
constexpr const char* kTypeTexts[] = {".BMP", ".JPG", ".TIF", ".PCX"};
constexpr const char* kTypeNames[] = {"BMP", "JPEG", "TIFF", "PCX"};
constexpr const char* kFilterNames[] = {"Bitmap File  (*.bmp)", "JPEG File  (*.jpg)", "TIFF File  (*.tif)",
                                        "PCX File  (*.pcx)"};
constexpr const char* kFilterPatterns[] = {"*.bmp", "*.jpg", "*.tif", "*.pcx"};
constexpr char kTrueColour[] = "True Color  (24 Bits)";
constexpr char kPaletteColour[] = "256  Color  (8 Bits)";

zun::ui::DialogTemplate SaveAsTemplate() {
  zun::ui::DialogTemplate dialog;
  dialog.id = 161;
  dialog.caption = "Save As";
  dialog.width = 300;
  dialog.height = 190;
  // The combo boxes have no sort style, so entries keep the order in which they are added. The
  // code relies on that when it treats a list position as an enum value or a table index.
  dialog.controls = {
      {ControlKind::Static, IDC_STATIC, "Picture Type:", 8, 10, 60, 10},
      {ControlKind::ComboBox, kTypeList, "", 70, 8, 60, 80, CBS_DROPDOWNLIST},
      {ControlKind::Static, kTypeLabel, "", 140, 10, 40, 10},
      {ControlKind::Static, IDC_STATIC, "Picture Format:", 8, 26, 60, 10},
      {ControlKind::ComboBox, kFormatList, "", 70, 24, 110, 60, CBS_DROPDOWNLIST},
      {ControlKind::Static, IDC_STATIC, "Bit Count:", 190, 26, 40, 10},
      {ControlKind::Static, kBitCountLabel, "", 232, 26, 30, 10},
      {ControlKind::Static, IDC_STATIC, "Save To:", 8, 44, 60, 10},
      {ControlKind::Edit, kPathEdit, "", 70, 42, 170, 12, ES_AUTOHSCROLL},
      {ControlKind::PushButton, kBrowse, "Browse...", 244, 41, 48, 14},
      {ControlKind::Static, IDC_STATIC, "Original Size:", 8, 62, 60, 10},
      {ControlKind::Static, kOriginalLabel, "", 70, 62, 100, 10},
      {ControlKind::Static, IDC_STATIC, "Destination Size:", 8, 74, 60, 10},
      {ControlKind::Static, kDestinationLabel, "", 70, 74, 100, 10},
      {ControlKind::RadioButton, kStandardRadio, "Standard Size", 8, 90, 70, 10, BS_AUTORADIOBUTTON},
      {ControlKind::ComboBox, kStandardList, "", 80, 88, 100, 120, CBS_DROPDOWNLIST},
      {ControlKind::RadioButton, kUserRadio, "User Define Size", 8, 106, 70, 10, BS_AUTORADIOBUTTON},
      {ControlKind::Edit, kWidthEdit, "", 80, 104, 30, 12},
      {ControlKind::Edit, kHeightEdit, "", 114, 104, 30, 12},
      {ControlKind::ComboBox, kUnitsList, "", 148, 104, 50, 40, CBS_DROPDOWNLIST},
      {ControlKind::CheckBox, kKeepProportion, "Keep Proportion of Original Picture", 20, 122, 150, 10,
       BS_AUTOCHECKBOX},
      {ControlKind::RadioButton, kOriginalRadio, "Original Size", 8, 138, 70, 10, BS_AUTORADIOBUTTON},
      {ControlKind::DefPushButton, IDOK, "Save", 180, 168, 50, 14},
      {ControlKind::PushButton, IDCANCEL, "Cancel", 240, 168, 50, 14},
  };
  return dialog;
}

// Returns at most MAX_PATH - 1 characters; longer text is cut.
std::string ItemText(HWND dialog, int id) {
  char text[MAX_PATH] = {};
  GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}

void Enable(HWND dialog, int id, bool enable) {
  EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE);
}

}  // namespace

// With no current item the model gets an empty name, the BMP kind and 24 bits, so the dialog can
// still open for a picture that is just in memory.
CSaveAsDlg::CSaveAsDlg(const FolderContents& contents, LONG width, LONG height, const Picture* in_memory,
                       CPicPainter& painter)
    : zun::ui::Dialog(SaveAsTemplate()),
      contents_(contents),
      in_memory_(in_memory),
      painter_(painter),
      model_(width, height, contents.folder_path, contents.Current() != nullptr ? contents.Current()->name : "",
             contents.Current() != nullptr ? contents.Current()->kind : PictureKind::Bmp,
             contents.Current() != nullptr ? contents.Current()->bit_count : 24) {}

// Rewrites the controls from the model, and is called after nearly every change to it. Setting an
// edit's text sends EN_CHANGE at once, so updating_ is held for the whole method; otherwise
// DialogProc would feed half-updated controls back into the model and call Show again.
void CSaveAsDlg::Show() {
  updating_ = true;
  const HWND dialog = Handle();
  SendDlgItemMessage(dialog, kTypeList, CB_SETCURSEL, static_cast<WPARAM>(model_.Type()), 0);
  SetDlgItemText(dialog, kTypeLabel, kTypeNames[static_cast<int>(model_.Type())]);
  Enable(dialog, kTypeList, model_.TypeEnabled());
  SendDlgItemMessage(dialog, kFormatList, CB_SETCURSEL, model_.EightBit() ? 1 : 0, 0);
  Enable(dialog, kFormatList, model_.FormatEnabled());
  // Text is written just when it differs, because setting an edit's text moves the caret to the
  // start, which would disturb the user while typing.
  if (ItemText(dialog, kPathEdit) != model_.PathText()) SetDlgItemText(dialog, kPathEdit, model_.PathText().c_str());
  const SizeChoice choice = model_.Choice();
  // The id range also spans the check box kKeepProportion, whose state is set from the model
  // further down, after this call.
  CheckRadioButton(dialog, kStandardRadio, kOriginalRadio,
                   choice == SizeChoice::Standard      ? kStandardRadio
                   : choice == SizeChoice::UserDefined ? kUserRadio
                                                       : kOriginalRadio);
  Enable(dialog, kStandardList, choice == SizeChoice::Standard);
  // Without the standard choice the index is -1, which clears the list's selection.
  SendDlgItemMessage(dialog, kStandardList, CB_SETCURSEL, static_cast<WPARAM>(model_.StandardIndex()), 0);
  const bool user = choice == SizeChoice::UserDefined;
  Enable(dialog, kWidthEdit, user);
  Enable(dialog, kHeightEdit, user);
  Enable(dialog, kUnitsList, user);
  Enable(dialog, kKeepProportion, user);
  CheckDlgButton(dialog, kKeepProportion, model_.KeepProportion() ? BST_CHECKED : 0);
  SendDlgItemMessage(dialog, kUnitsList, CB_SETCURSEL, model_.Units() == SizeUnits::Pixels ? 0 : 1, 0);
  // Show runs on each keystroke in this edit. While the model holds the same text nothing is
  // written; a fifth character makes them differ, so "12345" is put back as "1234".
  if (ItemText(dialog, kWidthEdit) != model_.WidthText())
    SetDlgItemText(dialog, kWidthEdit, model_.WidthText().c_str());
  if (ItemText(dialog, kHeightEdit) != model_.HeightText())
    SetDlgItemText(dialog, kHeightEdit, model_.HeightText().c_str());
  SetDlgItemText(dialog, kOriginalLabel, model_.OriginalSizeText().c_str());
  SetDlgItemText(dialog, kDestinationLabel, model_.DestinationSizeText().c_str());
  // This is the source picture's bit count, not that of the file to be written.
  const int bits = contents_.Current() != nullptr ? contents_.Current()->bit_count : 24;
  SetDlgItemInt(dialog, kBitCountLabel, static_cast<UINT>(bits), FALSE);
  updating_ = false;
}

void CSaveAsDlg::Browse() {
  const int type = static_cast<int>(model_.Type());
  // The file dialog wants pairs of name and pattern, each ended by a zero, and one more zero after
  // the last, as in "TIFF File  (*.tif)", 0, "*.tif", 0, 0. The zeros are pushed singly because
  // appending a C string stops at its first zero.
  std::string filter = kFilterNames[type];
  filter.push_back('\0');
  filter += kFilterPatterns[type];
  filter.push_back('\0');
  filter.push_back('\0');
  char file[MAX_PATH] = {};
  const std::string proposed = model_.BuildTargetPath();
  // Copies at most MAX_PATH - 1 characters, so the last zero of the cleared buffer ends even a cut
  // path.
  std::strncpy(file, proposed.c_str(), sizeof file - 1);
  OPENFILENAME request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = Handle();
  request.lpstrFilter = filter.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = file;
  request.nMaxFile = sizeof file;
  request.lpstrTitle = "Input Filename";
  request.Flags = OFN_HIDEREADONLY;
  // The default extension is given without its dot, so the pointer skips one character: ".jpg"
  // becomes "jpg".
  request.lpstrDefExt = TypeExtension(model_.Type()) + 1;
  // On cancel the model and the path edit stay as they were.
  if (GetSaveFileName(&request)) {
    model_.SetPathText(file);
    Show();
  }
}

// Returns true just when the file has been written; on a refused size, a cancelled question or a
// failed save the dialog stays open with the user's entries.
bool CSaveAsDlg::OnSave() {
  // Typing in the path edit does not reach the model by itself, so the text is fetched here. The
  // completed path is then stored and shown, so that the edit and the question name the file that
  // is really written.
  model_.SetPathText(ItemText(Handle(), kPathEdit));
  const std::string target = model_.BuildTargetPath();
  model_.SetPathText(target);
  Show();
  const auto size = model_.TargetSize();
  // An unusable size, such as an empty width, ends the save before the question is asked.
  if (!size) return false;
  if (MessageBox(nullptr, FormatAlbumString(kIdsSavePictureTo, target.c_str()).c_str(), kWarningCaption,
                 MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
    return false;
  }
  const FolderItem* item = contents_.Current();
  // ConvertAndSave reads this file just when no usable picture is in memory, so the path may be
  // empty otherwise.
  const std::string file = item != nullptr ? contents_.folder_path + item->name : std::string();
  return ConvertAndSave(target, model_.Type(), model_.EightBit(), *size, in_memory_, file,
                        item != nullptr ? item->kind : PictureKind::Bmp, [](unsigned id) {
                          MessageBox(nullptr, LoadAlbumString(id).c_str(), kWarningCaption, MB_OK | MB_ICONWARNING);
                        });
}

INT_PTR CSaveAsDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND dialog = Handle();
  switch (message) {
    case WM_INITDIALOG:
      // The lists must be filled before Show, which selects their entries by position.
      for (const char* text : kTypeTexts)
        SendDlgItemMessage(dialog, kTypeList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
      SendDlgItemMessage(dialog, kFormatList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kTrueColour));
      SendDlgItemMessage(dialog, kFormatList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kPaletteColour));
      for (int i = 0; i < kStandardSizeCount; ++i) {
        SendDlgItemMessage(dialog, kStandardList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(StandardSizeAt(i).text));
      }
      SendDlgItemMessage(dialog, kUnitsList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Pixels"));
      SendDlgItemMessage(dialog, kUnitsList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Proportion"));
      ShowAlbumIcon(dialog, kIconSaveAs);
      Show();
      return TRUE;
    case WM_COMMAND: {
      // Drops the notifications that Show itself causes.
      if (updating_) return TRUE;
      const int id = LOWORD(wParam);
      const WORD code = HIWORD(wParam);
      auto selection = [&](int control) {
        // Gives -1 when nothing is selected. The type list is checked for that before the cast,
        // because SetType and Show use the value as a table index.
        return static_cast<int>(SendDlgItemMessage(dialog, control, CB_GETCURSEL, 0, 0));
      };
      switch (id) {
        case IDOK:
          if (OnSave()) End(IDOK);
          return TRUE;
        case kTypeList:
          if (code == CBN_SELCHANGE && selection(kTypeList) >= 0) {
            // The typed path must be stored first: SetType rebuilds the path from the model's
            // copy, and Show would then overwrite what the user typed.
            model_.SetPathText(ItemText(dialog, kPathEdit));
            model_.SetType(static_cast<SaveType>(selection(kTypeList)));
            Show();
          }
          return TRUE;
        case kFormatList:
          // No Show is needed: the list already displays the choice, and no other control depends
          // on it.
          if (code == CBN_SELCHANGE) model_.SetEightBit(selection(kFormatList) == 1);
          return TRUE;
        case kStandardRadio:
        case kUserRadio:
        case kOriginalRadio:
          if (code == BN_CLICKED) {
            model_.ChooseSize(id == kStandardRadio ? SizeChoice::Standard
                              : id == kUserRadio   ? SizeChoice::UserDefined
                                                   : SizeChoice::Original);
            Show();
          }
          return TRUE;
        case kStandardList:
          if (code == CBN_SELCHANGE) {
            model_.SetStandardIndex(selection(kStandardList));
            Show();
          }
          return TRUE;
        case kUnitsList:
          if (code == CBN_SELCHANGE) {
            model_.SetUnits(selection(kUnitsList) == 0 ? SizeUnits::Pixels : SizeUnits::Proportion);
            Show();
          }
          return TRUE;
        case kWidthEdit:
        case kHeightEdit:
          // Each keystroke updates the edited number and the destination label. The other
          // dimension follows when the focus leaves, so half-typed numbers don't change it: for
          // "640" it is worked out once, not also for 6 and 64.
          if (code == EN_CHANGE) {
            if (id == kWidthEdit) model_.EditWidth(ItemText(dialog, id));
            if (id == kHeightEdit) model_.EditHeight(ItemText(dialog, id));
            Show();
          } else if (code == EN_KILLFOCUS) {
            if (id == kWidthEdit) model_.WidthDone();
            if (id == kHeightEdit) model_.HeightDone();
            Show();
          }
          return TRUE;
        case kKeepProportion:
          if (code == BN_CLICKED) {
            model_.ToggleKeepProportion();
            Show();
          }
          return TRUE;
        case kBrowse:
          Browse();
          return TRUE;
        default:
          break;
      }
      break;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC hdc = BeginPaint(dialog, &paint);
      RECT client;
      GetClientRect(dialog, &client);
      // Placed from the right and bottom edges of the client area, so the thumbnail keeps its
      // corner whatever size the dialog gets on the screen.
      painter_.DrawThumbnail(hdc, client.right - 100, client.bottom - 165);
      EndPaint(dialog, &paint);
      return TRUE;
    }
    default:
      break;
  }
  // Reached by messages and commands not handled above, among them IDCANCEL, which the base class
  // deals with.
  return zun::ui::Dialog::DialogProc(message, wParam, lParam);
}

// Blocks until the dialog closes, so the contents, picture and painter passed in must stay alive
// just for this call. True means that a file was written, because IDOK is reported after a
// successful OnSave.
bool RunSaveAsDialog(HWND owner, const FolderContents& contents, LONG width, LONG height, const Picture* in_memory,
                     CPicPainter& painter) {
  CSaveAsDlg dialog(contents, width, height, in_memory, painter);
  return dialog.DoModal(owner) == IDOK;
}

}  // namespace zun::album
