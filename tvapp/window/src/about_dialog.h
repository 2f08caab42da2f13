// CAboutDlg: the TV program's About box (template 100), run modally by the control panel's
// help menu and the teletext frame's Help menu. It names the card's model from the card
// type Tunelink reports.
#pragma once

#include <string>

#include "ui/dialog.h"

namespace zun::tvwindow {

inline constexpr int kAboutDialogId = 100;
inline constexpr int kAboutModelText = 1141;

// The model name of a card type: 1 and 2 name the two cards, any other type none.
std::string CardModelName(int card_type);

class CAboutDlg : public zun::ui::Dialog {
 public:
  CAboutDlg();

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Runs the About box over `owner`.
void RunAbout(HWND owner);

}  // namespace zun::tvwindow
