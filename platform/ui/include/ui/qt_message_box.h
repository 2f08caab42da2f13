// The message-box port's presenter for programs: a Qt message box with the buttons, icon
// and default button of the MB_* type. It runs modally, and the program's windows keep
// getting their messages meanwhile (the Qt loop drives them through QtMessagePump).
#pragma once

#include "win/msgbox.h"

namespace zun::ui {

class QtMessageBoxPresenter final : public zun::win::MessageBoxPresenter {
 public:
  int Present(const zun::win::MessageBoxRequest& request) override;
};

}  // namespace zun::ui
