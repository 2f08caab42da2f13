// The TV program's own pictures of the control panel that mkskin writes: bitmaps 149 and
// 176 to 188 and the hand cursor 167 as rows of runs (skin_data.h), the cursor's hot spot
// and the colour of its transparent pixels.
#pragma once

#include <cstdint>

#include "skin_data.h"

extern const SkinBitmapData kPanelResources[];
extern const int kPanelResourceCount;
extern const int kPanelCursorId;
extern const int kPanelCursorHotX;
extern const int kPanelCursorHotY;
extern const std::uint32_t kPanelTransparent;
