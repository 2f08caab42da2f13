/*
 * Computes where the parts of a small fixed-width panel lie, which part a point hits, and how
 * scroll positions map to pixels. The constants hold the short layout; a PanelLayout keeps one
 * number, the extra height, and moves or stretches the lower shapes by it when asked. PartRect
 * gives bounding boxes while Contains tests the true outlines, and ButtonAt runs Contains over the
 * parts in priority order. The free functions at the end keep no state and handle thumb travel,
 * docking and the change of size.
 */
#include "tvcore/layout/program_panel_geometry.h"

namespace zun::guide {
namespace {

constexpr RECT Shift(RECT rect, int dy) {
  return {rect.left, rect.top + dy, rect.right, rect.bottom + dy};
}

bool InRect(const RECT& rect, int x, int y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// The ellipse inscribed in the rectangle (right and bottom exclusive).
bool InEllipse(const RECT& rect, int x, int y) {
  // Pixels are tested at their centres, hence the 0.5. For kCircle both radii are 19, so (200,
  // 216) gives about 0.95 and is inside, while the corner (200, 197) gives about 1.9 and is
  // outside. An empty rectangle is refused before it can divide by zero.
  const double rx = (rect.right - rect.left) / 2.0, ry = (rect.bottom - rect.top) / 2.0;
  if (rx <= 0 || ry <= 0) return false;
  const double dx = (x + 0.5 - rect.left - rx) / rx, dy = (y + 0.5 - rect.top - ry) / ry;
  return dx * dx + dy * dy <= 1.0;
}

// Short-layout shapes.
constexpr RECT kTitle{0, 0, 252, 25};
constexpr RECT kScrollUpEllipse{224, 20, 235, 30}, kScrollUpRect{224, 25, 235, 35};
constexpr RECT kVerticalTrack{225, 35, 235, 173};
constexpr RECT kScrollDownEllipse{224, 176, 235, 186}, kScrollDownRect{224, 173, 234, 181};
// The drawn box is the union of the ellipse and the rectangle, so it must change with them.
constexpr RECT kLeftEllipse{34, 183, 44, 193}, kLeftRect{39, 183, 47, 193}, kLeftDrawn{34, 183, 47, 193};
constexpr RECT kHorizontalTrack{48, 183, 215, 193};
constexpr RECT kRightEllipse{218, 183, 228, 193}, kRightRect{214, 183, 223, 193}, kRightDrawn{214, 183, 228, 193};
constexpr RECT kAdd{34, 203, 58, 227}, kDelete{63, 203, 87, 227}, kLoop{101, 202, 125, 226};
constexpr RECT kCircle{200, 197, 238, 235};
// First row of the lower half: the upper half has rows 197 to 216, the lower 217 to 234.
constexpr int kCircleSplit = 217;

}  // namespace

// Every mode other than 1 gives the short layout.
PanelLayout::PanelLayout(int size_mode) : extra_(size_mode == 1 ? kTallExtra : 0) {}

RECT PanelLayout::ListRect() const {
  return {35, 23, 223, 183 + extra_};
}

RECT PanelLayout::VerticalTrack() const {
  // Only the bottom moves, so the track still ends where the shifted scroll-down shape begins.
  return {kVerticalTrack.left, kVerticalTrack.top, kVerticalTrack.right, kVerticalTrack.bottom + extra_};
}

RECT PanelLayout::HorizontalTrack() const {
  return Shift(kHorizontalTrack, extra_);
}

RECT PanelLayout::NotchEllipse() const {
  // A circle 122 across centred at x = -39, so only its right edge, up to x = 21, reaches into the
  // panel.
  return {-100, 109 + extra_, 22, 231 + extra_};
}

RECT PanelLayout::PartRect(int part) const {
  switch (part) {
    case kPartTitle:
      return kTitle;
    case kPartScrollUp:
      return {224, 20, 235, 35};
    case kPartVerticalBar:
      return VerticalTrack();
    case kPartScrollDown:
      return Shift({224, 173, 235, 186}, extra_);
    case kPartLeftScroll:
      return Shift(kLeftDrawn, extra_);
    case kPartHorizontalBar:
      return HorizontalTrack();
    case kPartRightScroll:
      return Shift(kRightDrawn, extra_);
    case kPartAdd:
      return Shift(kAdd, extra_);
    case kPartDelete:
      return Shift(kDelete, extra_);
    case kPartLoop:
      return Shift(kLoop, extra_);
    case kPartUp:
      return Shift({kCircle.left, kCircle.top, kCircle.right, kCircleSplit}, extra_);
    case kPartDown:
      return Shift({kCircle.left, kCircleSplit, kCircle.right, kCircle.bottom}, extra_);
    default:
      return {0, 0, 0, 0};
  }
}

bool PanelLayout::Contains(int part, int x, int y) const {
  const int dy = extra_;
  switch (part) {
    case kPartTitle:
      return InRect(kTitle, x, y);
    case kPartScrollUp:
      return InEllipse(kScrollUpEllipse, x, y) || InRect(kScrollUpRect, x, y);
    case kPartVerticalBar:
      return InRect(VerticalTrack(), x, y);
    case kPartScrollDown:
      return InEllipse(Shift(kScrollDownEllipse, dy), x, y) || InRect(Shift(kScrollDownRect, dy), x, y);
    case kPartLeftScroll:
      return InEllipse(Shift(kLeftEllipse, dy), x, y) || InRect(Shift(kLeftRect, dy), x, y);
    case kPartHorizontalBar:
      return InRect(HorizontalTrack(), x, y);
    case kPartRightScroll:
      return InEllipse(Shift(kRightEllipse, dy), x, y) || InRect(Shift(kRightRect, dy), x, y);
    case kPartAdd:
      return InRect(Shift(kAdd, dy), x, y);
    case kPartDelete:
      return InRect(Shift(kDelete, dy), x, y);
    case kPartLoop:
      return InRect(Shift(kLoop, dy), x, y);
    case kPartUp:
      return InEllipse(Shift(kCircle, dy), x, y) && y < kCircleSplit + dy;
    case kPartDown:
      return InEllipse(Shift(kCircle, dy), x, y) && y >= kCircleSplit + dy;
    default:
      return false;
  }
}

int PanelLayout::ButtonAt(int x, int y, bool vertical_enabled, bool horizontal_enabled) const {
  struct Candidate {
    int part;
    bool enabled;
  };
  // The first match wins, which matters where shapes overlap. In the short layout (226, 184) lies
  // in both the right and the down scroll shapes: the right one takes it if horizontal scrolling
  // is enabled, otherwise the test falls through to the down one.
  const Candidate order[] = {{kPartLoop, true},
                             {kPartAdd, true},
                             {kPartDelete, true},
                             {kPartUp, true},
                             {kPartDown, true},
                             {kPartLeftScroll, horizontal_enabled},
                             {kPartRightScroll, horizontal_enabled},
                             {kPartScrollDown, vertical_enabled},
                             {kPartScrollUp, vertical_enabled}};
  for (const Candidate& candidate : order)
    if (candidate.enabled && Contains(candidate.part, x, y)) return candidate.part;
  return kPartNone;
}

RECT PanelLayout::ToolRect(int part) const {
  return PartRect(part);
}

std::vector<Blit> PanelLayout::BackgroundBlits() const {
  const int e = extra_;
  // The first two pairs keep their size; the last two stretch 2 and 25 rows to 80 + e and 52 + e,
  // taking up the extra height.
  return {
      {{0, 0, kPanelWidth, 68}, {0, 0, kPanelWidth, 68}},
      {{0, 120, kPanelWidth, kPanelShortHeight}, {0, 120 + e, kPanelWidth, kPanelShortHeight + e}},
      {{0, 118, 35, 120}, {0, 40, 35, 120 + e}},
      {{223, 69, kPanelWidth, 94}, {223, 68, kPanelWidth, 120 + e}},
  };
}

int ThumbOffset(int position, int min, int max, int track_length, int thumb_length) {
  // An empty range would divide by zero.
  if (max == min) return 0;
  return static_cast<int>(static_cast<double>(position) * (track_length - thumb_length) / (max - min));
}

int PositionAtOffset(int offset, int max, int track_length, int thumb_length) {
  int position = 0;
  // Finds the largest position whose thumb offset does not pass the given one, relying on offsets
  // that never fall as positions rise. With max 10, track 138 and thumb 20, position 3 sits at 35,
  // so offset 35 gives 3 and 34 gives 2.
  for (int i = 1; i <= max && ThumbOffset(i, 0, max, track_length, thumb_length) <= offset; ++i) position = i;
  return position;
}

DockAnswer DockingOf(int x, int y, const RECT& control_panel, int size_mode) {
  const POINT spot{control_panel.right - 50, control_panel.bottom - (size_mode == 1 ? 407 : 247)};
  const int cx = spot.x - x;
  const int cy = spot.y - y;
  // Tested first, because an exact match also lies within the 10-pixel snap range below.
  if (cx == 0 && cy == 0) return DockAnswer::kDocked;
  if (cx >= -10 && cx <= 10 && cy >= -10 && cy <= 10) return DockAnswer::kSnap;
  return DockAnswer::kUndocked;
}

RECT ToggledRect(const RECT& window, int new_size_mode) {
  const int height = kPanelShortHeight + (new_size_mode == 1 ? kTallExtra : 0);
  // The bottom left corner stays put, so the panel grows and shrinks at its top.
  return {window.left, window.bottom - height, window.left + kPanelWidth, window.bottom};
}

}  // namespace zun::guide
