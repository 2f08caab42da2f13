/*
 * Collects the toolbar buttons that are not wholly inside the visible rectangle, in toolbar order,
 * as items for a chevron menu.
 */
#include "album/chevron.h"

namespace zun::album {

std::vector<ChevronItem> ChevronItems(const std::vector<ToolButton>& buttons, const RECT& visible) {
  std::vector<ChevronItem> items;
  for (const ToolButton& button : buttons) {
    const RECT& r = button.rect;
    const bool inside =
        r.left >= visible.left && r.right <= visible.right && r.top >= visible.top && r.bottom <= visible.bottom;
    if (inside) continue;
    ChevronItem item;
    if (button.command == 0) {
      // Separators are dropped until a hidden button precedes them, so the list cannot start with
      // one.
      if (items.empty()) continue;
      item.kind = ChevronItem::Kind::Separator;
    } else {
      item.kind = button.dropdown ? ChevronItem::Kind::Submenu : ChevronItem::Kind::Command;
      item.command = button.command;
      item.text = button.text;
      item.enabled = button.enabled;
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace zun::album
