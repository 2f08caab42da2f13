// The TV program's own pictures of the control panel that the skin generator writes
// ("mkskin resources"): bitmaps 149 and 176 to 188 and the hand cursor 167 as rows of runs
// of one colour (0x00RRGGBB), laid out as the generator writes skins, the cursor's hot spot
// and the colour of its transparent pixels.
#pragma once

#include "tvcore/skin/skin_data.h"

extern const SkinBitmapData kPanelResources[];
extern const int kPanelResourceCount;
extern const int kPanelCursorId;
extern const int kPanelCursorHotX;
extern const int kPanelCursorHotY;
extern const std::uint32_t kPanelTransparent;
