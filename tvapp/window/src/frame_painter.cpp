/*
 * Draws the TV window's frame from the skin's bitmaps, as lists of copies that are worked out
 * first and carried out afterwards. FrameBlits and ButtonBlits only compute rectangles from the
 * client size, while PaintFrame runs them through one memory DC. The frame goes down first and the
 * one highlighted button over it, so the order of painting decides what is seen. Buttons of the
 * dial share one image and are cut out of it by segment.
 */
#include "frame_painter.h"

#include "tvcore/layout/frame_layout.h"

namespace zun::tvwindow {
namespace {

namespace frame = zun::tvcore::frame;
using zun::tvcore::FrameButton;

// The corner pieces copied whole and the stretched middles, from the right and bottom
// edges of the client area.
constexpr int kTopLeftWidth = 171;
constexpr int kRightPieceWidth = 189;
constexpr int kRightPieceSource = 176;
constexpr int kStretchedSourceWidth = 5;
constexpr int kFixedWidth = 359;  // what the two top pieces and the middle's source leave
constexpr int kBottomLeftWidth = 175;
constexpr int kBottomMiddleSource = 73;
constexpr int kBottomMiddleSourceWidth = 2;
constexpr int kEdge = 6;
constexpr int kBottomBar = 36;
constexpr int kEdgeSourceHeight = 240;
// The buttons' places, from the right and bottom edges.
constexpr int kPowerRight = 24;
constexpr int kPowerBottom = 28;
constexpr int kControlPanelLeft = 7;
constexpr int kControlPanelBottom = 27;
constexpr int kDialRight = 75;
constexpr int kDialBottom = 32;

bool DialButton(FrameButton button) {
  return button == FrameButton::kProgramUp || button == FrameButton::kProgramDown || button == FrameButton::kVolumeUp ||
         button == FrameButton::kVolumeDown;
}

bool VolumeButton(FrameButton button) {
  return button == FrameButton::kVolumeUp || button == FrameButton::kVolumeDown;
}

// Meant for the four dial buttons alone: any other value falls to the program-up segment, so
// PaintFrame asks DialButton first.
frame::DialSegment SegmentOf(FrameButton button) {
  switch (button) {
    case FrameButton::kVolumeUp:
      return frame::DialSegment::kVolumeUp;
    case FrameButton::kVolumeDown:
      return frame::DialSegment::kVolumeDown;
    case FrameButton::kProgramDown:
      return frame::DialSegment::kProgramDown;
    default:
      return frame::DialSegment::kProgramUp;
  }
}

// The bitmap a button's look comes from: the volume segments have their own hover bitmap
// and show the alternate frame pressed; the other buttons share 139 and 140.
int LookBitmap(FrameButton button, ButtonLook look, bool panel_hidden) {
  // The control panel button's normal look depends on the panel: the alternate bitmap while it is
  // shown, the normal one while it is hidden. FrameBlits chooses the bottom left piece by the same
  // rule, and the two must agree.
  if (look == ButtonLook::kNormal) {
    return button == FrameButton::kControlPanel && !panel_hidden ? zun::tvcore::kSkinFrameAlternate
                                                                 : zun::tvcore::kSkinFrameNormal;
  }
  if (VolumeButton(button)) {
    return look == ButtonLook::kHover ? zun::tvcore::kSkinDialHover : zun::tvcore::kSkinFrameAlternate;
  }
  return look == ButtonLook::kHover ? zun::tvcore::kSkinButtonHover : zun::tvcore::kSkinButtonPressed;
}

void Blit(HDC dc, HDC source, const zun::tvcore::SkinBitmaps& skin, const FrameBlit& blit) {
  HBITMAP bitmap = skin.Get(blit.bitmap);
  // A bitmap the skin lacks leaves its piece undrawn, and the rest of the frame is still painted.
  if (bitmap == nullptr) return;
  HGDIOBJ previous = SelectObject(source, bitmap);
  if (blit.width == blit.source_width && blit.height == blit.source_height) {
    BitBlt(dc, blit.x, blit.y, blit.width, blit.height, source, blit.source_x, blit.source_y, SRCCOPY);
  } else {
    StretchBlt(dc, blit.x, blit.y, blit.width, blit.height, source, blit.source_x, blit.source_y, blit.source_width,
               blit.source_height, SRCCOPY);
  }
  // The DC gets its earlier bitmap back after each piece, so no skin bitmap is still selected when
  // PaintFrame deletes the DC.
  SelectObject(source, previous);
}

// The dial block's image drawn only where the segment lies: one row run at a time.
void BlitSegment(HDC dc, HDC source, const zun::tvcore::SkinBitmaps& skin, const FrameBlit& block,
                 frame::DialSegment segment) {
  for (int y = 0; y < block.height; ++y) {
    int x = 0;
    // If the segment covers columns 10 to 14 of a row, the first scan stops at 10, the second at
    // 15, and one strip 5 wide and 1 high is copied. A segment split within a row gives one strip
    // for each run.
    while (x < block.width) {
      while (x < block.width && frame::DialSegmentAt(x, y) != segment) ++x;
      const int start = x;
      while (x < block.width && frame::DialSegmentAt(x, y) == segment) ++x;
      // The first scan may reach the row's end without meeting the segment; the run is then empty
      // and nothing is copied.
      if (x > start) {
        Blit(dc, source, skin,
             {block.x + start, block.y + y, x - start, 1, block.bitmap, block.source_x + start, block.source_y + y,
              x - start, 1});
      }
    }
  }
}

}  // namespace

std::vector<FrameBlit> FrameBlits(int width, int height, bool panel_hidden) {
  using zun::tvcore::kSkinFrameAlternate;
  using zun::tvcore::kSkinFrameNormal;
  // At a width of 800 the middle is 441 wide. On top it spans columns 171 to 611 and on the bottom
  // 175 to 615, while the right pieces start at 611.
  const int middle = width - kFixedWidth;
  // The sides fill what the top edge and the bottom bar leave: at a height of 600 that is 558
  // rows, stretched from 240.
  const int side = height - kEdge - kBottomBar;
  const int bottom = height - kBottomBar;
  // Each entry gives the target rectangle, the bitmap, then the source rectangle. Both middles
  // come after their right piece and overlap its first columns, one on top and five on the bottom,
  // so changing the order changes those pixels.
  return {
      {0, 0, kTopLeftWidth, kEdge, kSkinFrameAlternate, 0, 0, kTopLeftWidth, kEdge},
      {width - kRightPieceWidth, 0, kRightPieceWidth, kEdge, kSkinFrameNormal, kRightPieceSource, 0, kRightPieceWidth,
       kEdge},
      {kTopLeftWidth, 0, middle, kEdge, kSkinFrameNormal, kTopLeftWidth, 0, kStretchedSourceWidth, kEdge},
      {0, kEdge, kEdge, side, kSkinFrameNormal, frame::kLeftStrip.x, frame::kLeftStrip.y, kEdge, kEdgeSourceHeight},
      {width - kEdge, kEdge, kEdge, side, kSkinFrameNormal, frame::kRightStrip.x, frame::kRightStrip.y, kEdge,
       kEdgeSourceHeight},
      {0, bottom, kBottomLeftWidth, kBottomBar, panel_hidden ? kSkinFrameNormal : kSkinFrameAlternate, 0,
       frame::kBottomBar.y, kBottomLeftWidth, kBottomBar},
      {width - kRightPieceWidth, bottom, kRightPieceWidth, kBottomBar, kSkinFrameNormal, kRightPieceSource,
       frame::kBottomBar.y, kRightPieceWidth, kBottomBar},
      {kBottomLeftWidth, bottom, middle, kBottomBar, kSkinFrameNormal, kBottomMiddleSource, frame::kBottomBar.y,
       kBottomMiddleSourceWidth, kBottomBar},
  };
}

std::vector<FrameBlit> ButtonBlits(FrameButton button, ButtonLook look, int width, int height, bool panel_hidden) {
  const int bitmap = LookBitmap(button, look, panel_hidden);
  switch (button) {
    case FrameButton::kPower:
      return {{width - kPowerRight, height - kPowerBottom, frame::kPowerImage.width, frame::kPowerImage.height, bitmap,
               frame::kPowerImage.x, frame::kPowerImage.y, frame::kPowerImage.width, frame::kPowerImage.height}};
    case FrameButton::kControlPanel:
      return {{kControlPanelLeft, height - kControlPanelBottom, frame::kControlPanelImage.width,
               frame::kControlPanelImage.height, bitmap, frame::kControlPanelImage.x, frame::kControlPanelImage.y,
               frame::kControlPanelImage.width, frame::kControlPanelImage.height}};
    case FrameButton::kNone:
      // No button gives no copies, so PaintFrame leaves the bare frame whatever look it is handed.
      return {};
    default:
      // All four dial buttons get the whole dial block here; a caller that wants one segment
      // changed has to clip it, as PaintFrame does through BlitSegment.
      return {{width - kDialRight, height - kDialBottom, frame::kDialImage.width, frame::kDialImage.height, bitmap,
               frame::kDialImage.x, frame::kDialImage.y, frame::kDialImage.width, frame::kDialImage.height}};
  }
}

void PaintFrame(HDC dc, const zun::tvcore::SkinBitmaps& skin, int width, int height, bool panel_hidden,
                FrameButton button, ButtonLook look) {
  HDC source = CreateCompatibleDC(dc);
  for (const FrameBlit& blit : FrameBlits(width, height, panel_hidden)) Blit(dc, source, skin, blit);
  // A normal look needs no second pass, since LookBitmap would name the same bitmap the frame
  // piece under the button was just copied from.
  if (look != ButtonLook::kNormal) {
    for (const FrameBlit& blit : ButtonBlits(button, look, width, height, panel_hidden)) {
      if (DialButton(button)) {
        BlitSegment(dc, source, skin, blit, SegmentOf(button));
      } else {
        Blit(dc, source, skin, blit);
      }
    }
  }
  DeleteDC(source);
}

}  // namespace zun::tvwindow
