/*
 * Runs the Add Text dialog, which stamps text or the current time onto a private copy of the
 * viewer's working picture. DialogProc feeds mouse and control input into the placement model and
 * the text, font and colour fields, and Paint shows the copy with the pending text drawn over it.
 * Accept burns that text into the copy and leaves the dialog open, so several stamps can build up
 * before Save hands the copy to the Save As dialog. The saved_ flag decides whether Cancel asks
 * first.
 */
#include <QColorDialog>
#include <QFontDialog>
#include <cstring>
#include <ctime>
#include <memory>

#include "album/add_text.h"
#include "album/edit_dialogs.h"
#include "album/main_frame.h"
#include "album/save_as_dialog.h"
#include "album/strings.h"
#include "album/viewer_window.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/user.h"
#include "win/msgbox.h"

namespace zun::album {
namespace {

using zun::ui::ControlKind;

// The four alignment ids must stay consecutive and in the order of TextAlignment: DialogProc casts
// id - kLeft to it, so kRight gives 1067 - 1065 = 2. CheckRadioButton also takes them as a range.
enum : int {
  kTextEdit = 1050,
  kTimeCheck = 1051,
  kFontName = 1053,
  kSelectFont = 1054,
  kChangeColour = 1057,
  kTransparent = 1060,
  kBackgroundSwatch = 1062,
  kTextSwatch = 1064,
  kLeft = 1065,
  kCenter = 1066,
  kRight = 1067,
  kUserDefine = 1068,
  kSizeLabel = 1069,
  kSave = 1070,
  kReset = 1071,
};

constexpr COLORREF kGuideColour = RGB(255, 0, 255);
constexpr int kCrossArm = 10;

// The preview has no control here; Paint draws it straight on the dialog and the mouse messages
// are tested against the same rectangle. The two swatches are empty statics that only mark a place
// for Paint to fill.
zun::ui::DialogTemplate AddTextTemplate() {
  zun::ui::DialogTemplate dialog;
  dialog.id = 207;
  dialog.caption = "Add Text";
  dialog.width = 400;
  dialog.height = 236;
  dialog.controls = {
      {ControlKind::Edit, kTextEdit, "", 296, 8, 96, 12, ES_AUTOHSCROLL},
      {ControlKind::CheckBox, kTimeCheck, "Use Current System Time", 296, 24, 100, 10, BS_AUTOCHECKBOX},
      {ControlKind::Static, kFontName, "", 296, 40, 60, 10},
      {ControlKind::Static, kSizeLabel, "Default", 360, 40, 32, 10},
      {ControlKind::PushButton, kSelectFont, "Select Font", 296, 52, 96, 14},
      {ControlKind::Static, kBackgroundSwatch, "", 296, 72, 20, 12},
      {ControlKind::PushButton, kChangeColour, "Change", 320, 71, 40, 14},
      {ControlKind::Static, kTextSwatch, "", 366, 72, 20, 12},
      {ControlKind::CheckBox, kTransparent, "Transparent", 296, 90, 96, 10, BS_AUTOCHECKBOX},
      {ControlKind::RadioButton, kLeft, "Left", 296, 106, 48, 10, BS_AUTORADIOBUTTON},
      {ControlKind::RadioButton, kCenter, "Center", 346, 106, 48, 10, BS_AUTORADIOBUTTON},
      {ControlKind::RadioButton, kRight, "Right", 296, 120, 48, 10, BS_AUTORADIOBUTTON},
      {ControlKind::RadioButton, kUserDefine, "User Define", 346, 120, 50, 10, BS_AUTORADIOBUTTON},
      {ControlKind::PushButton, kSave, "Save", 296, 150, 46, 14},
      {ControlKind::PushButton, kReset, "Reset", 346, 150, 46, 14},
      {ControlKind::DefPushButton, IDOK, "Accept", 296, 196, 46, 14},
      {ControlKind::PushButton, IDCANCEL, "Cancel", 346, 196, 46, 14},
  };
  return dialog;
}

void FillRectColour(HDC hdc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(hdc, &rect, brush);
  DeleteObject(brush);
}

void DrawLine(HDC hdc, int x0, int y0, int x1, int y1) {
  HPEN pen = CreatePen(PS_SOLID, 1, kGuideColour);
  HGDIOBJ old = SelectObject(hdc, pen);
  MoveToEx(hdc, x0, y0, nullptr);
  LineTo(hdc, x1, y1);
  // A pen must be out of the device context before it is deleted, so the old one goes back first.
  SelectObject(hdc, old);
  DeleteObject(pen);
}

class CAddTextDlg final : public zun::ui::Dialog {
 public:
  // Needs the painter's working picture to be loaded already, since its size goes to the model and
  // its pixels are cloned.
  explicit CAddTextDlg(CViewWindow& viewer)
      : zun::ui::Dialog(AddTextTemplate()),
        viewer_(viewer),
        painter_(viewer.Frame().View().Painter()),
        model_(painter_.Working().Width(), painter_.Working().Height()) {
    copy_ = painter_.Working().Clone();
    std::memset(&font_, 0, sizeof font_);
    // A negative height asks for the character height, without internal leading, in pixels. The
    // model gets the same 20 as a positive number below, and the two must change together for the
    // text to fit its strip.
    font_.lfHeight = -20;
    font_.lfWeight = FW_NORMAL;
    std::strncpy(font_.lfFaceName, "MS Sans Serif", LF_FACESIZE - 1);
    model_.SetFontHeight(20);
  }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // For changes that alter what would be stamped: Cancel will then ask about saving, and the whole
  // dialog is repainted without erasing.
  void Changed() {
    saved_ = false;
    InvalidateRect(Handle(), nullptr, FALSE);
  }
  bool Accept();
  void Save();
  void Paint();

  CViewWindow& viewer_;
  // Must stay declared before model_, whose initialiser reads the picture size through it; members
  // are initialised in declaration order.
  CPicPainter& painter_;
  AddTextModel model_;
  // Stamps go only into this clone, so the working picture stays as the source for Reset.
  Picture copy_;
  std::string text_;
  bool time_ = false;
  LOGFONT font_{};
  COLORREF text_colour_ = RGB(0, 0, 0);
  COLORREF background_ = RGB(255, 255, 255);
  bool transparent_ = true;
  bool saved_ = true;
};

// Returns false with nothing to stamp. With the time box checked the clock is read at this moment
// and replaces any typed text. After a successful stamp the inputs are cleared, so the same text
// is not drawn again over its burnt-in copy.
bool CAddTextDlg::Accept() {
  if (text_.empty() && !time_) return false;
  if (time_) text_ = StampTime(std::time(nullptr));
  const bool stamped =
      StampText(copy_, text_, model_.TextRect(), font_, text_colour_, background_, transparent_, model_.Format());
  if (stamped) {
    text_.clear();
    SetDlgItemText(Handle(), kTextEdit, "");
    CheckDlgButton(Handle(), kTimeCheck, 0);
    EnableWindow(GetDlgItem(Handle(), kTextEdit), TRUE);
    time_ = false;
  }
  // Makes the preview clickable again, so the next text can be given its own place.
  model_.Accepted();
  saved_ = false;
  InvalidateRect(Handle(), nullptr, FALSE);
  return stamped;
}

void CAddTextDlg::Save() {
  FolderContents* contents = viewer_.Frame().Items().Contents();
  const FolderItem* item = contents != nullptr ? contents->Current() : nullptr;
  if (item == nullptr) return;
  // The test is on the current file's own depth, not the copy's; a file of another depth gets a
  // message naming its bit count and no Save As dialog.
  if (item->bit_count != 24) {
    MessageBox(nullptr, FormatAlbumString(kIdsBitCountRefused, item->bit_count).c_str(), kWarningCaption,
               MB_OK | MB_ICONWARNING);
    return;
  }
  RunSaveAsDialog(Handle(), *contents, copy_.Width(), copy_.Height(), &copy_, painter_);
  saved_ = true;
}

void CAddTextDlg::Paint() {
  PAINTSTRUCT paint;
  HDC hdc = BeginPaint(Handle(), &paint);
  // Finds a static's place by turning its screen rectangle into client coordinates, which keeps
  // the swatch in step with the template's layout.
  auto swatch = [&](int id, COLORREF colour) {
    RECT rect;
    GetWindowRect(GetDlgItem(Handle(), id), &rect);
    POINT corner{rect.left, rect.top};
    ScreenToClient(Handle(), &corner);
    FillRectColour(hdc, RECT{corner.x, corner.y, corner.x + rect.right - rect.left, corner.y + rect.bottom - rect.top},
                   colour);
  };
  swatch(kBackgroundSwatch, background_);
  swatch(kTextSwatch, text_colour_);
  if (copy_) {
    SetStretchBltMode(hdc, COLORONCOLOR);
    StretchPicture(hdc, kAddTextPreview, RECT{0, 0, copy_.Width(), copy_.Height()}, *copy_.header, copy_.header_length,
                   copy_.bits.get());
  } else {
    FillRectColour(hdc, kAddTextPreview, RGB(0, 0, 0));
  }
  HFONT font = CreateFontIndirect(&font_);
  HGDIOBJ old = SelectObject(hdc, font);
  SetBkMode(hdc, transparent_ ? TRANSPARENT : OPAQUE);
  SetBkColor(hdc, background_);
  SetTextColor(hdc, text_colour_);
  // The time is read afresh at each paint, so the preview can differ by some seconds from the
  // stamp, which takes its own reading in Accept.
  const std::string shown = time_ ? StampTime(std::time(nullptr)) : text_;
  // Mirrors the choice in TextRect: the user's strip follows the mouse, while the other alignments
  // share the band at the bottom.
  RECT strip = model_.Alignment() == TextAlignment::UserDefined ? model_.UserStrip() : model_.BottomStrip();
  DrawText(hdc, shown.c_str(), -1, &strip, model_.Format() | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(hdc, old);
  DeleteObject(font);
  const POINT point = model_.UserPoint();
  if (model_.Guides()) {
    DrawLine(hdc, kAddTextPreview.left, point.y, kAddTextPreview.right, point.y);
    DrawLine(hdc, point.x, kAddTextPreview.top, point.x, kAddTextPreview.bottom);
  }
  if (model_.Cross()) {
    DrawLine(hdc, point.x - kCrossArm, point.y, point.x + kCrossArm, point.y);
    DrawLine(hdc, point.x, point.y - kCrossArm, point.x, point.y + kCrossArm);
  }
  EndPaint(Handle(), &paint);
}

INT_PTR CAddTextDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND dialog = Handle();
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemText(dialog, kFontName, font_.lfFaceName);
      SetDlgItemText(dialog, kSizeLabel, "Default");
      // Has to agree with transparent_ starting as true, because later clicks flip the flag
      // without reading the box.
      CheckDlgButton(dialog, kTransparent, BST_CHECKED);
      CheckRadioButton(dialog, kLeft, kUserDefine, kUserDefine);
      return TRUE;
    case WM_PAINT:
      Paint();
      return TRUE;
    case WM_MOUSEMOVE:
      model_.MouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      // Only the preview changes as the mouse moves, and skipping the erase avoids flicker. A move
      // alone does not mark the copy as unsaved.
      InvalidateRect(dialog, &kAddTextPreview, FALSE);
      return TRUE;
    case WM_LBUTTONDOWN:
      model_.Click(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      Changed();
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      switch (id) {
        case kTextEdit:
          if (HIWORD(wParam) == EN_CHANGE) {
            // Holds at most 255 characters and the terminator; longer input is cut.
            char text[256] = {};
            GetDlgItemText(dialog, kTextEdit, text, sizeof text);
            text_ = text;
            Changed();
          }
          return TRUE;
        case kTimeCheck:
          time_ = IsDlgButtonChecked(dialog, kTimeCheck) == BST_CHECKED;
          EnableWindow(GetDlgItem(dialog, kTextEdit), time_ ? FALSE : TRUE);
          Changed();
          return TRUE;
        case kSelectFont: {
          bool ok = false;
          const QFont chosen = QFontDialog::getFont(&ok, QFont(QString::fromLatin1(font_.lfFaceName)));
          if (ok) {
            // Qt reports a pixel size of -1 for a font given in points, so points are converted at
            // 96 per inch: 12 points give 12 * 4 / 3 = 16 pixels.
            const int pixels = chosen.pixelSize() > 0 ? chosen.pixelSize() : chosen.pointSize() * 4 / 3;
            font_.lfHeight = -pixels;
            font_.lfWeight = chosen.bold() ? FW_BOLD : FW_NORMAL;
            font_.lfItalic = chosen.italic() ? 1 : 0;
            // Copies at most LF_FACESIZE - 1 bytes; the last byte stays zero from the constructor,
            // so a long family name is cut but still terminated.
            std::strncpy(font_.lfFaceName, chosen.family().toStdString().c_str(), LF_FACESIZE - 1);
            const QColor colour = QColorDialog::getColor(Qt::black, nullptr, "Text Color");
            // A cancelled colour dialog returns an invalid colour, and the old one is then kept.
            if (colour.isValid()) text_colour_ = RGB(colour.red(), colour.green(), colour.blue());
            SetDlgItemText(dialog, kFontName, font_.lfFaceName[0] != '\0' ? font_.lfFaceName : "System");
            SetDlgItemInt(dialog, kSizeLabel, static_cast<UINT>(chosen.pointSize()), FALSE);
            model_.SetFontHeight(pixels);
          }
          Changed();
          return TRUE;
        }
        case kChangeColour: {
          const QColor colour = QColorDialog::getColor(Qt::white, nullptr, "Background Color");
          if (colour.isValid()) background_ = RGB(colour.red(), colour.green(), colour.blue());
          Changed();
          return TRUE;
        }
        case kTransparent:
          transparent_ = !transparent_;
          Changed();
          return TRUE;
        case kLeft:
        case kCenter:
        case kRight:
        case kUserDefine:
          model_.SetAlignment(static_cast<TextAlignment>(id - kLeft));
          Changed();
          return TRUE;
        case kReset:
          // Drops the stamps accepted so far by cloning the working picture again; text still in
          // the edit is kept and goes on showing in the preview.
          copy_ = painter_.Working().Clone();
          saved_ = true;
          InvalidateRect(dialog, nullptr, FALSE);
          return TRUE;
        case kSave:
          Save();
          return TRUE;
        // Stamps without ending the dialog; Cancel is the command that closes it.
        case IDOK:
          Accept();
          return TRUE;
        case IDCANCEL:
          if (!saved_ && MessageBox(nullptr, LoadAlbumString(kIdsSaveChanges).c_str(), kViewerCaption,
                                    MB_YESNO | MB_ICONQUESTION) == IDYES) {
            // Text still pending is stamped first so that it is part of what gets saved; with
            // none, Accept does nothing. The dialog then closes whichever answer was given.
            Accept();
            Save();
          }
          End(IDCANCEL);
          return TRUE;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
  return zun::ui::Dialog::DialogProc(message, wParam, lParam);
}

}  // namespace

INT_PTR RunAddTextDialog(CViewWindow& viewer) {
  CPicPainter& painter = viewer.Frame().View().Painter();
  painter.SetReload(false);
  // Comes before the dialog is built, because its constructor measures and clones the working
  // picture.
  painter.EnsurePicture();
  CAddTextDlg dialog(viewer);
  return dialog.DoModal(viewer.Handle());
}

}  // namespace zun::album
