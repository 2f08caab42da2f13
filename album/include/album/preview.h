// The preview bar's settings and commands apart from its window: the display size kept as
// "LargePictureShowSize" (a divisor: 1 fit, 0 full size, 2, 4, 8), the Auto Load switch,
// the commands of its context menu and the pan step of a drag.
#pragma once

#include <optional>

#include "ui/gdi.h"

namespace zun::album {

enum PreviewCommand : UINT {
  kCmdPreviewAuto = 32814,
  kCmdPreviewFull = 32815,
  kCmdPreviewHalf = 32816,
  kCmdPreviewQuarter = 32817,
  kCmdPreviewEighth = 32818,
  kCmdPreviewAutoLoad = 32820,
};
// The context menu's resource id.
inline constexpr UINT kPreviewMenuId = 174;

// The display size a size command sets (nothing for another command).
std::optional<int> PreviewSizeOfCommand(UINT command);
// The size command checked for a display size.
UINT PreviewCommandOfSize(int size);

// "LargePictureShowSize", 1 when absent.
int ReadPreviewSize();
// Sets the display size from a size command; false for another command.
bool ApplyPreviewSizeCommand(UINT command);
// "AutoLoad" as the menu's check mark reads it (0 when absent).
bool AutoLoadChecked();
// Turns "AutoLoad" over (read with 1 when absent).
void ToggleAutoLoad();

// A drag of the preview's picture from `last` to `now`: the painter's pan step, and the
// moved flag (a step is positive).
struct PanStep {
  int x = 0;
  int y = 0;
  bool moved = false;
};
PanStep PanStepOf(POINT last, POINT now);

}  // namespace zun::album
