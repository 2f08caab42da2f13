// The channel pages' lists and texts: columns titled from the string table, and a control's
// text.
#pragma once

#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/gdi.h"

namespace zun::channels {

// Inserts column `index` of a report list, titled by string `string_id`.
void InsertColumn(HWND list, int index, int string_id, int width);
// The text of control `id` of a dialog.
std::string ItemText(HWND dialog, int id);

}  // namespace zun::channels
