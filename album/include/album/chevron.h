// Toolbar buttons as the album's bars hold them, and what the chevron of a rebar offers:
// the buttons that do not fit in the band's visible part.
#pragma once

#include <string>
#include <vector>

#include "ui/gdi.h"

namespace zun::album {

// The notification code of a click on a drop-down button's arrow (WM_COMMAND's high word).
inline constexpr WORD kDropDownCode = 0x100;

struct ToolButton {
  UINT command = 0;  // 0: a separator
  std::string text;
  bool dropdown = false;
  bool enabled = true;
  bool pressed = false;
  RECT rect{};
};

struct ChevronItem {
  enum class Kind { Separator, Submenu, Command };
  Kind kind = Kind::Command;
  UINT command = 0;  // the button's command (for a submenu, the drop-down button's)
  std::string text;
  bool enabled = true;
};

// Every button whose rectangle is not wholly inside `visible`, in toolbar order: a
// separator only after some item, a drop-down button as a submenu with its text, any other
// button as a command, disabled when the button is.
std::vector<ChevronItem> ChevronItems(const std::vector<ToolButton>& buttons, const RECT& visible);

}  // namespace zun::album
