/*
 * Asks for a teletext page number and stores it in page_ only when OK is pressed with a number
 * that PageNumberAccepted takes. The constructor's page is offered at opening, and a refused or
 * cancelled entry leaves page_ unchanged.
 */
#include "guide/input_dialog.h"

#include "guide/teletext_entry.h"
#include "win/msgbox.h"

namespace zun::guide {
namespace {

zun::ui::DialogTemplate InputTemplate() {
  using zun::ui::ControlKind;
  zun::ui::DialogTemplate dialog;
  dialog.id = kInputDialogId;
  dialog.caption = "Input";
  dialog.width = 150;
  dialog.height = 62;
  dialog.controls = {
      {ControlKind::Static, IDC_STATIC, "Page Number:", 7, 10, 50, 10},
      {ControlKind::Edit, kInputPageEdit, "", 60, 8, 80, 13, ES_NUMBER | WS_TABSTOP},
      {ControlKind::DefPushButton, IDOK, "OK", 20, 38, 50, 14, WS_TABSTOP},
      {ControlKind::PushButton, IDCANCEL, "Cancel", 80, 38, 50, 14, WS_TABSTOP},
  };
  return dialog;
}

}  // namespace

CInputDlg::CInputDlg(int page) : Dialog(InputTemplate()), page_(page) {}

INT_PTR CInputDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // Page 0 stands for no earlier choice and leaves the edit field empty.
      if (page_ != 0) SetDlgItemInt(Handle(), kInputPageEdit, static_cast<UINT>(page_), FALSE);
      SetFocus(GetDlgItem(Handle(), kInputPageEdit));
      // FALSE keeps the focus just set; TRUE would let the system choose the control.
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        BOOL read = FALSE;
        const int page = static_cast<int>(GetDlgItemInt(Handle(), kInputPageEdit, &read, FALSE));
        // read is FALSE for an empty field or a number too large to convert. The dialog then stays
        // open for another try.
        if (read == FALSE || !PageNumberAccepted(page)) {
          MessageBox(Handle(), "Please input page number correctly(100~899).", "Error", MB_OK | MB_ICONERROR);
          return TRUE;
        }
        page_ = page;
        End(IDOK);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return Dialog::DialogProc(message, wParam, lParam);
}

}  // namespace zun::guide
