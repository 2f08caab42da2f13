// The program panel's geometry without a window: the two layouts (10 or 20 rows), the
// parts and their shapes in hit order, the scroll-bar thumbs with their floating-point
// arithmetic, the skin blits of the background, docking beside the control panel and the
// size toggle. The guide's program panel works by it, and the skin generator draws the
// panel's buttons where these hit tests find them.
#pragma once

#include <vector>

#include "win/bitmap.h"

namespace zun::guide {

// The parts; each id is also the string id of the part's tooltip text.
enum PanelPart : int {
  kPartNone = -1,
  kPartTitle = 6031,
  kPartScrollUp = 1100,
  kPartVerticalBar = 1130,
  kPartScrollDown = 1110,
  kPartLeftScroll = 1080,
  kPartHorizontalBar = 1120,
  kPartRightScroll = 1090,
  kPartAdd = 1030,
  kPartDelete = 1040,
  kPartLoop = 1050,
  kPartUp = 1060,
  kPartDown = 1070,
};

inline constexpr int kPanelWidth = 252;
inline constexpr int kPanelShortHeight = 239;
inline constexpr int kTallExtra = 160;
inline constexpr int kRowHeight = 16;
inline constexpr int kShortRows = 10;
inline constexpr int kTallRows = 20;
// Characters a row shows before the horizontal bar is needed.
inline constexpr int kShownCharacters = 33;
inline constexpr int kHorizontalThumbWidth = 14;
inline constexpr int kHorizontalThumbHeight = 11;
inline constexpr int kVerticalThumbWidth = 10;
inline constexpr int kVerticalThumbHeight = 14;
inline constexpr int kCornerEllipse = 12;
// The skin bitmap ids of the panel: normal, pressed, highlighted, and the one it takes too.
inline constexpr int kPanelNormalBitmap = 137;
inline constexpr int kPanelPressedBitmap = 136;
inline constexpr int kPanelHighlightBitmap = 141;
inline constexpr int kPanelExtraBitmap = 193;

// `ProgListSize` of [HW_INFO]: 1 selects the tall layout, anything else the short one.
inline int SizeModeOfSetting(int value) {
  return value == 1 ? 1 : 0;
}

// One copy from a skin bitmap: `source` stretched to `dest` (both rectangles).
struct Blit {
  RECT source;
  RECT dest;
};

class PanelLayout {
 public:
  explicit PanelLayout(int size_mode);

  int SizeMode() const { return extra_ == 0 ? 0 : 1; }
  int Extra() const { return extra_; }
  int Width() const { return kPanelWidth; }
  int Height() const { return kPanelShortHeight + extra_; }
  int VisibleRows() const { return extra_ == 0 ? kShortRows : kTallRows; }
  // The list window's rectangle.
  RECT ListRect() const;
  // The rectangle a part is drawn through (its bounding box for the round parts).
  RECT PartRect(int part) const;
  // Whether the point lies in the part's shape.
  bool Contains(int part, int x, int y) const;
  // The button under the point in hit order (Loop, Add, Delete, Up, Down, the horizontal
  // arrows while their bar is enabled, the vertical arrows while theirs is); kPartNone.
  int ButtonAt(int x, int y, bool vertical_enabled, bool horizontal_enabled) const;
  RECT VerticalTrack() const;
  RECT HorizontalTrack() const;
  // The rectangles of the tooltip tools (the circular button's halves as strips).
  RECT ToolRect(int part) const;
  // The ellipse cut from the rounded window shape as a notch in the left edge.
  RECT NotchEllipse() const;
  // The copies that paint the background from the normal bitmap (drawn in short-layout
  // coordinates: the middle bands are stretched by the extra height).
  std::vector<Blit> BackgroundBlits() const;

 private:
  int extra_;
};

// The thumb offset of `position` in [min, max] over a track: computed in floating point
// and truncated; 0 when max = min.
int ThumbOffset(int position, int min, int max, int track_length, int thumb_length);
// The position a thumb dragged to `offset` stands for: the last step whose offset is at
// most `offset` (0 before the track), so every position's own offset gives it back and the
// end of the track gives the maximum.
int PositionAtOffset(int offset, int max, int track_length, int thumb_length);

// The panel's answer to being moved to (x, y), beside a control panel window: its dock
// point lies 50 pixels left of the control panel's right edge and 247 (short) or 407 (tall)
// above its bottom, also where that is off the screen (the TV window moves so that the
// docked panels fit; a point moved in would lie over the control panel's buttons).
enum class DockAnswer { kSnap, kDocked, kUndocked };
DockAnswer DockingOf(int x, int y, const RECT& control_panel, int size_mode);

// The window rectangle after the size toggle: the bottom edge stays.
RECT ToggledRect(const RECT& window, int new_size_mode);

}  // namespace zun::guide
