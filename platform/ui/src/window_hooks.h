// What the window layer's windows tell the layer's system parts (power, caret) and ask of
// them: the top-level windows, a change among them, a window going.
#pragma once

#include <vector>

#include "ui/window.h"

namespace zun::ui::detail {

// The top-level windows of the process, topmost first.
std::vector<HWND> TopLevelWindows();
// Puts the suspend question to the top-level windows again, once the current change is over.
void PowerWindowsChanged();
// Destroys the caret when `hwnd` has it.
void DestroyCaretOf(HWND hwnd);

}  // namespace zun::ui::detail
