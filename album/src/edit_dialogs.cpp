/*
 * Runs two modal dialogs that change the colour or brightness of a viewer's picture and show the
 * result while they are open. Input moves from slider to field to model: a slider position is
 * turned into a signed offset, stored in the dialog, applied through ViewerModel, and then both
 * the viewer and the preview are invalidated. OK commits the stored values, while Cancel applies
 * the model's own values again. CAdjustDlg handles painting and those two buttons, so each
 * DialogProc has to offer it a message first. The colour dialog applies from the scroll handler,
 * the brightness dialog from the change notice of its edit.
 */
#include "album/edit_dialogs.h"

#include <cstdio>

#include "album/main_frame.h"
#include "album/viewer_window.h"
#include "ui/controls.h"
#include "ui/user.h"

namespace zun::album {
namespace {

using zun::ui::ControlKind;

enum : int {
  kRedSlider = 1035,
  kGreenSlider = 1036,
  kBlueSlider = 1037,
  kRedEdit = 1041,
  kGreenEdit = 1042,
  kBlueEdit = 1043,
  kColorDefault = 1044,
  kBrightnessSlider = 1045,
  kBrightnessEdit = 1046,
  kBrightnessDefault = 1107,
};

constexpr UINT_PTR kDefaultTimer = 1;
constexpr UINT kDefaultDelayMs = 50;
// Sliders run from 0 to this value because their positions carry no sign; SliderValue subtracts
// kSliderCentre to get the signed setting.
constexpr int kSliderMax = 200;
// Client coordinates of the preview, 150 pixels each way. PaintPreview draws within it and Repaint
// invalidates it, so both must use the same rectangle.
const RECT kPreview{260, 10, 410, 160};

zun::ui::DialogTemplate ColorTemplate() {
  zun::ui::DialogTemplate dialog;
  dialog.id = 197;
  dialog.caption = "Adjust Color";
  dialog.width = 280;
  dialog.height = 120;
  dialog.controls = {
      {ControlKind::Static, IDC_STATIC, "Red", 6, 10, 24, 10},
      {ControlKind::Slider, kRedSlider, "", 30, 8, 100, 14},
      {ControlKind::Edit, kRedEdit, "", 134, 8, 24, 12},
      {ControlKind::Static, IDC_STATIC, "Green", 6, 30, 24, 10},
      {ControlKind::Slider, kGreenSlider, "", 30, 28, 100, 14},
      {ControlKind::Edit, kGreenEdit, "", 134, 28, 24, 12},
      {ControlKind::Static, IDC_STATIC, "Blue", 6, 50, 24, 10},
      {ControlKind::Slider, kBlueSlider, "", 30, 48, 100, 14},
      {ControlKind::Edit, kBlueEdit, "", 134, 48, 24, 12},
      {ControlKind::PushButton, kColorDefault, "Default", 6, 98, 50, 14},
      {ControlKind::DefPushButton, IDOK, "OK", 160, 98, 50, 14},
      {ControlKind::PushButton, IDCANCEL, "Cancel", 220, 98, 50, 14},
  };
  return dialog;
}

zun::ui::DialogTemplate BrightnessTemplate() {
  zun::ui::DialogTemplate dialog;
  dialog.id = 198;
  dialog.caption = "Adjust Brightness";
  dialog.width = 280;
  dialog.height = 120;
  dialog.controls = {
      {ControlKind::Static, IDC_STATIC, "Brightness", 6, 10, 40, 10},
      {ControlKind::Slider, kBrightnessSlider, "", 6, 24, 130, 14},
      {ControlKind::Edit, kBrightnessEdit, "", 140, 24, 24, 12},
      {ControlKind::PushButton, kBrightnessDefault, "Default", 6, 98, 50, 14},
      {ControlKind::DefPushButton, IDOK, "OK", 160, 98, 50, 14},
      {ControlKind::PushButton, IDCANCEL, "Cancel", 220, 98, 50, 14},
  };
  return dialog;
}

// The format sets the padding: "%3d" turns 5 into two spaces and a 5, "%d" gives just the digit.
// Sixteen bytes hold any 32-bit int with its sign and terminator. Setting the text also makes an
// edit send EN_CHANGE, which the brightness dialog relies on.
void SetNumber(HWND dialog, int id, const char* format, int value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  SetDlgItemText(dialog, id, text);
}

// BeginPaint and EndPaint run even when there is no picture, because they validate the window;
// without them Windows would keep sending WM_PAINT.
void PaintPreview(HWND dialog, CViewWindow& viewer) {
  PAINTSTRUCT paint;
  HDC hdc = BeginPaint(dialog, &paint);
  const Picture& picture = viewer.Frame().View().Painter().Working();
  if (picture) {
    SetStretchBltMode(hdc, COLORONCOLOR);
    const RECT place = FitRect(kPreview, picture.Width(), picture.Height());
    StretchPicture(hdc, place, RECT{0, 0, picture.Width(), picture.Height()}, *picture.header, picture.header_length,
                   picture.bits.get());
  }
  EndPaint(dialog, &paint);
}

// Inverse of the value + kSliderCentre used when a slider is filled: a slider standing at
// kSliderCentre reads as 0, and one to its left reads as negative.
int SliderValue(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessage(dialog, id, TBM_GETPOS, 0, 0)) - kSliderCentre;
}

}  // namespace

// Returns true when the message is fully dealt with, and the caller must then stop. Any other
// command, such as a Default button or an edit notice, returns false and goes on to the derived
// dialog.
bool CAdjustDlg::HandleShared(UINT message, WPARAM wParam) {
  if (message == WM_PAINT) {
    PaintPreview(Handle(), viewer_);
    return true;
  }
  if (message != WM_COMMAND) return false;
  const int id = LOWORD(wParam);
  if (id != IDOK && id != IDCANCEL) return false;
  // Commit or Revert comes before End, so the model has its final values by the time the modal
  // call returns to its caller.
  if (id == IDOK) {
    Commit();
  } else {
    Revert();
  }
  End(id);
  return true;
}

// Marks both places that show the working picture. FALSE leaves the background unerased, so the
// new image goes straight over the old one without a flash.
void CAdjustDlg::Repaint() {
  InvalidateRect(viewer_.View().Handle(), nullptr, FALSE);
  InvalidateRect(Handle(), &kPreview, FALSE);
}

CAdjustColorDlg::CAdjustColorDlg(CViewWindow& viewer) : CAdjustDlg(ColorTemplate(), viewer) {}

void CAdjustColorDlg::Commit() {
  viewer_.Model().CommitColour(red_, green_, blue_);
}

// Takes the values from the model and not from red_, green_ and blue_, which hold whatever the
// sliders were last moved to.
void CAdjustColorDlg::Revert() {
  ViewerModel& model = viewer_.Model();
  model.ApplyColorRGB(model.Red(), model.Green(), model.Blue());
}

void CAdjustColorDlg::Apply() {
  viewer_.Model().ApplyColorRGB(red_, green_, blue_);
  Repaint();
}

// Moving a slider with TBM_SETPOS sends no WM_HSCROLL, so this resets the picture and sliders but
// not the edits or the three fields; the timer branch of DialogProc sets those to zero.
void CAdjustColorDlg::Default() {
  viewer_.Model().Restore();
  for (int id : {kRedSlider, kGreenSlider, kBlueSlider})
    SendDlgItemMessage(Handle(), id, TBM_SETPOS, TRUE, kSliderCentre);
  Repaint();
}

INT_PTR CAdjustColorDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HandleShared(message, wParam)) return TRUE;
  const HWND dialog = Handle();
  ViewerModel& model = viewer_.Model();
  switch (message) {
    case WM_INITDIALOG:
      red_ = model.Red();
      green_ = model.Green();
      blue_ = model.Blue();
      for (auto [slider, edit, value] :
           {std::tuple{kRedSlider, kRedEdit, red_}, std::tuple{kGreenSlider, kGreenEdit, green_},
            std::tuple{kBlueSlider, kBlueEdit, blue_}}) {
        // The range goes first because a trackbar clamps a new position to the range it has at
        // that moment.
        SendDlgItemMessage(dialog, slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, kSliderMax));
        SendDlgItemMessage(dialog, slider, TBM_SETPOS, TRUE, value + kSliderCentre);
        SetNumber(dialog, edit, "%3d", value);
      }
      initialised_ = true;
      return TRUE;
    case WM_HSCROLL: {
      const HWND from = reinterpret_cast<HWND>(lParam);
      // A trackbar passes its window in lParam, while a standard scroll bar passes null; id 0
      // matches no slider and takes the branch that just applies the current fields.
      const int id = from != nullptr ? GetDlgCtrlID(from) : 0;
      if (ready_ && (id == kRedSlider || id == kGreenSlider || id == kBlueSlider)) {
        // ready_ stays false while the value is shown and applied, so a scroll message arriving in
        // between cannot change a field halfway through; it falls to the else branch and applies
        // what is stored.
        ready_ = false;
        const int value = SliderValue(dialog, id);
        if (id == kRedSlider) red_ = value;
        if (id == kGreenSlider) green_ = value;
        if (id == kBlueSlider) blue_ = value;
        SetNumber(dialog, id == kRedSlider ? kRedEdit : id == kGreenSlider ? kGreenEdit : kBlueEdit, "%d", value);
        model.SetEditMode(EditMode::Color);
        Apply();
        ready_ = true;
      } else {
        Apply();
      }
      return TRUE;
    }
    case WM_TIMER:
      if (wParam == kDefaultTimer) {
        // Windows timers repeat until killed, so this makes the delayed reset happen once for each
        // SetTimer.
        KillTimer(dialog, kDefaultTimer);
        Default();
        for (int id : {kRedEdit, kGreenEdit, kBlueEdit}) SetDlgItemText(dialog, id, "0");
        red_ = green_ = blue_ = 0;
      }
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kColorDefault:
          // The reset is done at once and again when the timer fires after kDefaultDelayMs; that
          // second pass also clears the edits and fields.
          Default();
          SetTimer(dialog, kDefaultTimer, kDefaultDelayMs);
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return zun::ui::Dialog::DialogProc(message, wParam, lParam);
}

CAdjustBrightnessDlg::CAdjustBrightnessDlg(CViewWindow& viewer) : CAdjustDlg(BrightnessTemplate(), viewer) {}

void CAdjustBrightnessDlg::Commit() {
  viewer_.Model().CommitBrightness(value_);
}

void CAdjustBrightnessDlg::Revert() {
  viewer_.Model().ApplyBrightness(0, viewer_.Model().Brightness());
}

void CAdjustBrightnessDlg::Default() {
  viewer_.Model().Restore();
  SendDlgItemMessage(Handle(), kBrightnessSlider, TBM_SETPOS, TRUE, kSliderCentre);
  Repaint();
}

INT_PTR CAdjustBrightnessDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HandleShared(message, wParam)) return TRUE;
  const HWND dialog = Handle();
  ViewerModel& model = viewer_.Model();
  switch (message) {
    case WM_INITDIALOG:
      value_ = model.Brightness();
      SendDlgItemMessage(dialog, kBrightnessSlider, TBM_SETRANGE, TRUE, MAKELPARAM(0, kSliderMax));
      SendDlgItemMessage(dialog, kBrightnessSlider, TBM_SETPOS, TRUE, value_ + kSliderCentre);
      SetNumber(dialog, kBrightnessEdit, "%3d", value_);
      initialised_ = true;
      return TRUE;
    case WM_HSCROLL:
      if (ready_) {
        ready_ = false;
        // Reads its one slider directly, so lParam is not examined as it is in the colour dialog.
        value_ = SliderValue(dialog, kBrightnessSlider);
        model.SetEditMode(EditMode::Brightness);
        // The edit's change applies the value.
        SetNumber(dialog, kBrightnessEdit, "%d", value_);
        ready_ = true;
      }
      return TRUE;
    case WM_TIMER:
      if (wParam == kDefaultTimer) {
        KillTimer(dialog, kDefaultTimer);
        Default();
        // The text set next raises EN_CHANGE, whose handler reads the 0 back into value_ and
        // applies it, so the value taken from the model here lasts just until then.
        value_ = model.Brightness();
        SetDlgItemText(dialog, kBrightnessEdit, "0");
      }
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kBrightnessEdit:
          // initialised_ keeps out the EN_CHANGE raised while WM_INITDIALOG fills the edit, which
          // would otherwise apply a value before the dialog is set up.
          if (HIWORD(wParam) == EN_CHANGE && initialised_) {
            BOOL translated = FALSE;
            const int value = static_cast<int>(GetDlgItemInt(dialog, kBrightnessEdit, &translated, TRUE));
            // Text that is not a number, such as an empty edit or a lone minus sign during typing,
            // leaves value_ as it was, and the earlier value is applied again.
            if (translated) value_ = value;
            model.ApplyBrightness(0, value_);
            Repaint();
            ready_ = true;
          }
          return TRUE;
        case kBrightnessDefault:
          Default();
          SetTimer(dialog, kDefaultTimer, kDefaultDelayMs);
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return zun::ui::Dialog::DialogProc(message, wParam, lParam);
}

// The dialog object lives on this stack frame, which is enough because DoModal returns after the
// dialog has ended. The viewer must outlive the call, as the dialog works on it by reference.
INT_PTR RunAdjustColorDialog(CViewWindow& viewer) {
  CAdjustColorDlg dialog(viewer);
  return dialog.DoModal(viewer.Handle());
}

INT_PTR RunAdjustBrightnessDialog(CViewWindow& viewer) {
  CAdjustBrightnessDlg dialog(viewer);
  return dialog.DoModal(viewer.Handle());
}

}  // namespace zun::album
