// The TV window's frame drawn from the skin: the blit table of the 365 x 282 layout at any
// client size (the corner pieces copied, the edges stretched), and the looks of the bottom
// bar's buttons (hover and pressed), the circular control's segments clipped to their
// wedge.
#pragma once

#include <vector>

#include "tvcore/skin/skin_loader.h"
#include "tvcore/window/geometry.h"
#include "ui/gdi.h"

namespace zun::tvwindow {

// One copy from a skin bitmap into the client area; a destination larger than the source
// stretches it.
struct FrameBlit {
  int x;
  int y;
  int width;
  int height;
  int bitmap;  // skin id
  int source_x;
  int source_y;
  int source_width;
  int source_height;
  bool operator==(const FrameBlit&) const = default;
};

// The frame of a client area `width` x `height`; the bottom-left piece comes from the
// alternate bitmap while the control panel is shown.
std::vector<FrameBlit> FrameBlits(int width, int height, bool panel_hidden);

// The look a button is drawn in.
enum class ButtonLook { kNormal, kHover, kPressed };

// The image of a bottom-bar button in `look`: for the dial's segments the whole 50 x 30
// block (clip it with DialSegmentRows); none for kNone.
std::vector<FrameBlit> ButtonBlits(zun::tvcore::FrameButton button, ButtonLook look, int width, int height,
                                   bool panel_hidden);

// Draws the frame, then `button` in `look`, into `dc` from `skin` (missing bitmaps draw
// nothing there).
void PaintFrame(HDC dc, const zun::tvcore::SkinBitmaps& skin, int width, int height, bool panel_hidden,
                zun::tvcore::FrameButton button, ButtonLook look);

}  // namespace zun::tvwindow
