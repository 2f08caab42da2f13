// Enter and Escape in dialogs and property sheets.
#pragma once

#include "ui/window.h"

namespace zun::ui::detail {

// Makes Enter and Escape work in the dialog window `dialog` as the dialog manager does:
// Enter clicks the push button that has the focus, else the default push button (IDOK
// when there is none; nothing when it is disabled); Escape sends IDCANCEL (nothing when a
// Cancel button is disabled). A child dialog (a property page) passes them to the window
// it sits in.
void HandleDialogKeys(HWND dialog);

}  // namespace zun::ui::detail
