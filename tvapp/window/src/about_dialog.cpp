/*
 * Builds the About box from a template made in code and runs it modally. The template leaves the
 * model line empty, because the card's type is asked only when the box opens; the dialog procedure
 * then writes the name into it.
 */
#include "about_dialog.h"

#include <string>

#include "program_icon.h"
#include "tunelink/tunelink.h"
#include "ui/user.h"

namespace zun::tvwindow {
namespace {

using zun::ui::ControlKind;

zun::ui::DialogTemplate AboutTemplate() {
  zun::ui::DialogTemplate dialog;
  dialog.id = kAboutDialogId;
  dialog.caption = "ZunTV DVB-T";
  dialog.width = 190;
  dialog.height = 78;
  // The program's icon at the left, the texts beside it.
  dialog.module = ProgramIconModule();
  dialog.controls = {
      {ControlKind::StaticIcon, IDC_STATIC, std::string("#").append(std::to_string(kProgramIconId)), 10, 10, 20, 20,
       SS_ICON},
      {ControlKind::Static, IDC_STATIC, "ZunTV DVB-T model", 40, 10, 110, 10},
      {ControlKind::Static, kAboutModelText, "", 40, 22, 140, 10},
      {ControlKind::Static, IDC_STATIC, "Ver. 1.3.49.7", 40, 36, 90, 10},
      {ControlKind::Static, IDC_STATIC, "Build 033004", 40, 48, 90, 10},
      {ControlKind::DefPushButton, IDOK, "OK", 134, 56, 46, 14, WS_TABSTOP | WS_GROUP},
  };
  return dialog;
}

}  // namespace

std::string CardModelName(int card_type) {
  switch (card_type) {
    case TUNELINK_CARD_TYPE1:
      return "DT-310 PCI";
    case TUNELINK_CARD_TYPE2:
      return "DT-320 PCI Hybrid";
    // An unknown type gives an empty string, so the model line of the box stays blank.
    default:
      return "";
  }
}

CAboutDlg::CAboutDlg() : Dialog(AboutTemplate()) {}

INT_PTR CAboutDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The text controls exist by the time WM_INITDIALOG comes, so this is the first point where the
  // model can be set. The message still goes on to the base class below.
  if (message == WM_INITDIALOG) {
    SetDlgItemText(Handle(), kAboutModelText, CardModelName(DVBT_GetCardType()).c_str());
  }
  return Dialog::DialogProc(message, wParam, lParam);
}

void RunAbout(HWND owner) {
  CAboutDlg dialog;
  dialog.DoModal(owner);
}

}  // namespace zun::tvwindow
