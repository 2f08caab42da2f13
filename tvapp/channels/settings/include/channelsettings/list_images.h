// The channel pages' lists and texts: the small pictures of a channel's scan state and a
// program's category (locked, scrambled, television, radio), columns titled from the
// string table, and a control's text.
#pragma once

#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/gdi.h"

namespace zun::channels {

// Images of the DVB-T page's list: 0 no services found, 1 services found.
inline constexpr COLORREF kNoServicesColour = RGB(160, 160, 160);
inline constexpr COLORREF kServicesColour = RGB(0, 176, 0);
// Images of the lock and group pages' lists: 0 locked, 1 (unused), 2 scrambled, 3 TV, 4 radio.
inline constexpr COLORREF kLockedColour = RGB(208, 0, 0);
inline constexpr COLORREF kSpareColour = RGB(255, 255, 255);
inline constexpr COLORREF kScrambledColour = RGB(224, 160, 0);
inline constexpr COLORREF kTelevisionColour = RGB(0, 96, 208);
inline constexpr COLORREF kRadioColour = RGB(128, 0, 160);

// A list of 20 x 20 images, each a disc of one colour on white.
HIMAGELIST MakeDiscImages(const std::vector<COLORREF>& colours);

// Inserts column `index` of a report list, titled by string `string_id`.
void InsertColumn(HWND list, int index, int string_id, int width);
// The text of control `id` of a dialog.
std::string ItemText(HWND dialog, int id);

}  // namespace zun::channels
