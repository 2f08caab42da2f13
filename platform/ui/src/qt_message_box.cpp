/*
 * Shows a Windows-style message box request as a modal QMessageBox and returns the Windows id of
 * the answer. Present derives the icon and an ordered button list from the type bits, then uses
 * that same list for the default button, the Escape button and the translation of the click back
 * to an id.
 */
#include "ui/qt_message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QString>
#include <utility>
#include <vector>

namespace zun::ui {
namespace {

using Buttons = std::vector<std::pair<QMessageBox::StandardButton, int>>;

// The order matters: Present uses the position in this list as the default button's number. Types
// not listed get a lone OK.
Buttons ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
      return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
      return {{QMessageBox::Ok, IDOK}};
  }
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONSTOP:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

int QtMessageBoxPresenter::Present(const zun::win::MessageBoxRequest& request) {
  QMessageBox box(IconOf(request.type), QString::fromStdString(request.caption), QString::fromStdString(request.text));
  const Buttons buttons = ButtonsOf(request.type);
  for (const auto& [button, id] : buttons) box.addButton(button);
  // The default button sits in bits 8 and up: MB_DEFBUTTON2 is 0x100 and gives index 1. An index
  // past the end falls back to the first button, as with MB_DEFBUTTON3 (index 2) on a Yes/No box.
  const std::size_t default_index =
      ((request.type & MB_DEFMASK) >> 8) < buttons.size() ? (request.type & MB_DEFMASK) >> 8 : 0;
  box.setDefaultButton(buttons[default_index].first);
  if ((request.type & (MB_TOPMOST | MB_SYSTEMMODAL)) != 0) box.setWindowFlag(Qt::WindowStaysOnTopHint);
  // Escape answers as on Windows: Cancel where there is one, OK for a lone OK button.
  for (const auto& [button, id] : buttons) {
    if (id == IDCANCEL) box.setEscapeButton(button);
  }
  if (buttons.size() == 1) box.setEscapeButton(buttons.front().first);
  box.exec();
  // With no clicked button this is NoButton, which matches no entry below.
  const auto clicked = box.standardButton(box.clickedButton());
  for (const auto& [button, id] : buttons) {
    if (button == clicked) return id;
  }
  // Closed without a button (no escape button): the box's default answer.
  return zun::win::DefaultAnswer(request.type);
}

}  // namespace zun::ui
