// A message box that is not counted as open.
//
// MessageBox counts every box as open while it is shown (OpenMessageBoxCount), and a
// program's main window ignores clicks meanwhile. Notices that need not hold the main
// window off use this instead: the same box, through the same presenter, uncounted.
#pragma once

#include "win/types.h"

struct HWND__;

namespace zun::win {

int UncountedMessageBox(HWND__* owner, LPCTSTR text, LPCTSTR caption, UINT type);

}  // namespace zun::win
