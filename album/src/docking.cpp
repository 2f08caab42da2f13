/*
 * Computes the geometry of docked bars and keeps their sizes and arrangement in the profile,
 * without touching a window. LayoutDocks cuts a band off the free area for each row and divides it
 * among the row's bars; ComputeBarFrame then splits one bar's rectangle into sizing edges,
 * gripper, close button and client. Sizes go to one section per bar id. The arrangement goes to
 * numbered sections, and LoadDockLayout reads as many of them as the Summary section says.
 */
#include "album/docking.h"

#include <algorithm>
#include <array>

#include "album/profile.h"

namespace zun::album {
namespace {

// The client area's inset inside the sizing edges, and the extra of a docked bar.
constexpr int kInsetLeft = 3;
constexpr int kInsetTop = 5;
constexpr int kInsetRight = 3;
constexpr int kInsetBottom = 3;
constexpr int kDockedExtra = 2;
// The value the layout writes for a position it does not use.
constexpr DWORD kNoPosition = static_cast<DWORD>(-2);

// This order decides who claims space first: top and bottom rows take the full width, and left and
// right rows fit between them. SaveDockLayout writes the sides in the same order.
constexpr std::array<DockSide, 4> kDockSides = {DockSide::Top, DockSide::Bottom, DockSide::Left, DockSide::Right};

// Gives the slot in BarFrame::edge for an edge bit. HitTest goes the other way and tests slot i
// against 1u << i, so the slot order here and the bit values must stay in step.
int EdgeIndex(unsigned bit) {
  switch (bit) {
    case kEdgeLeft:
      return 0;
    case kEdgeTop:
      return 1;
    case kEdgeRight:
      return 2;
    default:
      return 3;
  }
}

// Floating is not in kDockSides, so its value gives nullopt like an unknown id.
std::optional<DockSide> DockSideOf(DWORD id) {
  for (DockSide side : kDockSides) {
    if (static_cast<DWORD>(side) == id) return side;
  }
  return std::nullopt;
}

std::string LayoutSection(const std::string& name, const std::string& part) {
  return name + "-" + part;
}

}  // namespace

std::string BarSection(const std::string& name, int bar_id) {
  return name + "-" + std::to_string(bar_id);
}

// Top and bottom share one size, and so do left and right, so a bar moved to the opposite side
// keeps its size.
SIZE& BarSizes::For(DockSide side) {
  if (side == DockSide::Floating) return floating;
  return IsHorizontal(side) ? horz : vert;
}

const SIZE& BarSizes::For(DockSide side) const {
  // The cast only reuses the lookup above, which changes nothing.
  return const_cast<BarSizes*>(this)->For(side);
}

SIZE BarSizes::Minimum(DockSide side) {
  if (side == DockSide::Floating) return kMinFloat;
  return IsHorizontal(side) ? kMinHorz : kMinVert;
}

void BarSizes::Load(const std::string& name, int bar_id) {
  const std::string section = BarSection(name, bar_id);
  // Each value is judged alone: a missing one, or one below its minimum when read as signed,
  // leaves the present size in place.
  auto take = [&](const char* value, LONG& size, LONG minimum) {
    const std::optional<DWORD> stored = ReadProfileInt(value, section);
    if (stored && static_cast<LONG>(*stored) >= minimum) size = static_cast<LONG>(*stored);
  };
  take("HorzCX", horz.cx, kMinHorz.cx);
  take("HorzCY", horz.cy, kMinHorz.cy);
  take("VertCX", vert.cx, kMinVert.cx);
  take("VertCY", vert.cy, kMinVert.cy);
  take("FloatCX", floating.cx, kMinFloat.cx);
  take("FloatCY", floating.cy, kMinFloat.cy);
}

void BarSizes::Save(const std::string& name, int bar_id) const {
  const std::string section = BarSection(name, bar_id);
  WriteProfileInt("HorzCX", static_cast<DWORD>(horz.cx), section);
  WriteProfileInt("HorzCY", static_cast<DWORD>(horz.cy), section);
  WriteProfileInt("VertCX", static_cast<DWORD>(vert.cx), section);
  WriteProfileInt("VertCY", static_cast<DWORD>(vert.cy), section);
  WriteProfileInt("FloatCX", static_cast<DWORD>(floating.cx), section);
  WriteProfileInt("FloatCY", static_cast<DWORD>(floating.cy), section);
}

// A docked bar can be sized on the edge facing the view and on each edge it shares with a
// neighbour. The middle one of three bars on the left gets right, top and bottom; a lone one gets
// right.
unsigned SizingEdges(DockSide side, bool has_previous, bool has_next) {
  unsigned edges = 0;
  switch (side) {
    case DockSide::Top:
      edges = kEdgeBottom;
      break;
    case DockSide::Bottom:
      edges = kEdgeTop;
      break;
    case DockSide::Left:
      edges = kEdgeRight;
      break;
    case DockSide::Right:
      edges = kEdgeLeft;
      break;
    case DockSide::Floating:
      return 0;
  }
  if (has_previous) edges |= IsHorizontal(side) ? kEdgeLeft : kEdgeTop;
  if (has_next) edges |= IsHorizontal(side) ? kEdgeRight : kEdgeBottom;
  return edges;
}

BarHit BarFrame::HitTest(POINT point) const {
  static constexpr std::array<BarHit, 4> kEdgeHits = {BarHit::Left, BarHit::Top, BarHit::Right, BarHit::Bottom};
  // Edges overlap at the corners, where the earlier one in left, top, right, bottom order wins.
  // The gripper has no hit code of its own: a point on it, off the close button, counts as Client.
  for (int i = 0; i < 4; ++i) {
    if ((edges & (1u << i)) != 0 && PtInRect(&edge[i], point)) return kEdgeHits[static_cast<std::size_t>(i)];
  }
  if (!IsRectEmpty(&close) && PtInRect(&close, point)) return BarHit::Close;
  return BarHit::Client;
}

// Works from the outside in, with inner as what is still unassigned. A docked bar of 200 by 100
// with no edges and no gripper gets the client 5, 5, 195, 95: the top has no docked extra, the
// other three sides do.
BarFrame ComputeBarFrame(SIZE size, DockSide side, unsigned edges, bool with_gripper) {
  BarFrame frame;
  frame.edges = edges;
  RECT inner{0, 0, size.cx, size.cy};
  // The sizing edges first, each along its whole side.
  for (unsigned bit : {kEdgeLeft, kEdgeTop, kEdgeRight, kEdgeBottom}) {
    if ((edges & bit) == 0) continue;
    RECT& edge = frame.edge[EdgeIndex(bit)];
    // Starts as the whole bar; the switch then pulls in one side to leave a strip.
    edge = RECT{0, 0, size.cx, size.cy};
    switch (bit) {
      case kEdgeLeft:
        edge.right = kSizingEdgeWidth;
        inner.left = std::max<LONG>(inner.left, kSizingEdgeWidth);
        break;
      case kEdgeTop:
        edge.bottom = kSizingEdgeWidth;
        inner.top = std::max<LONG>(inner.top, kSizingEdgeWidth);
        break;
      case kEdgeRight:
        edge.left = size.cx - kSizingEdgeWidth;
        inner.right = std::min<LONG>(inner.right, size.cx - kSizingEdgeWidth);
        break;
      default:
        edge.top = size.cy - kSizingEdgeWidth;
        inner.bottom = std::min<LONG>(inner.bottom, size.cy - kSizingEdgeWidth);
        break;
    }
  }
  const bool docked = side != DockSide::Floating;
  inner.left += kInsetLeft + (docked ? kDockedExtra : 0);
  inner.top += kInsetTop;
  inner.right -= kInsetRight + (docked ? kDockedExtra : 0);
  inner.bottom -= kInsetBottom + (docked ? kDockedExtra : 0);
  if (docked && with_gripper) {
    // The gripper stands at the left end of a horizontal bar and lies across the top of a vertical
    // one. The close button sits inside it, so only the gripper's width is taken from the client.
    if (IsHorizontal(side)) {
      frame.gripper = RECT{inner.left, inner.top, inner.left + kGripperWidth, inner.bottom};
      frame.close = RECT{inner.left, inner.top, inner.left + kCloseButtonSize, inner.top + kCloseButtonSize};
      inner.left += kGripperWidth;
    } else {
      frame.gripper = RECT{inner.left, inner.top, inner.right, inner.top + kGripperWidth};
      frame.close = RECT{inner.right - kCloseButtonSize, inner.top, inner.right, inner.top + kCloseButtonSize};
      inner.top += kGripperWidth;
    }
  }
  // A bar smaller than its trimmings gets an empty client instead of an inverted one.
  inner.right = std::max(inner.right, inner.left);
  inner.bottom = std::max(inner.bottom, inner.top);
  frame.client = inner;
  return frame;
}

// Applies the lower limit alone; LayoutDocks later cuts the thickness to the room there is.
int TrackedSize(int start, int delta, int minimum) {
  return std::max(start + delta, minimum);
}

// Moves the boundary between two bars while their sum stays fixed. With 100 and 100, a delta of 80
// and minimums of 50, the first would be 180 but is held at 150, leaving 50.
std::pair<int, int> ShareWithNeighbour(int first, int second, int delta, int min_first, int min_second) {
  const int total = first + second;
  // A row too short for both minimums is left as it is.
  if (total < min_first + min_second) return {first, second};
  // After the return above, total - min_second is at least min_first, so the clamp's bounds are in
  // order.
  const int lowest = std::min(min_first, total - min_second);
  const int taken = std::clamp(first + delta, lowest, std::max(lowest, total - min_second));
  return {taken, total - taken};
}

// Rows on one side stack inward in the order given, each taking its band from what the earlier
// ones left. The remainder becomes the view.
DockLayoutResult LayoutDocks(const RECT& area, const std::vector<DockRow>& rows) {
  DockLayoutResult result;
  RECT free = area;
  auto place_row = [&](const DockRow& row) {
    if (row.bars.empty()) return;
    const bool horizontal = IsHorizontal(row.side);
    LONG thickness = 0;
    for (const auto& [id, sizes] : row.bars) {
      const SIZE& size = sizes->For(row.side);
      // The thickest bar sets the thickness of the whole row.
      thickness = std::max(thickness, horizontal ? size.cy : size.cx);
    }
    const LONG room = horizontal ? free.bottom - free.top : free.right - free.left;
    // The inner max keeps the upper bound from going below zero, which std::clamp does not allow.
    thickness = std::clamp<LONG>(thickness, 0, std::max<LONG>(room, 0));
    RECT band = free;
    switch (row.side) {
      case DockSide::Top:
        band.bottom = band.top + thickness;
        free.top = band.bottom;
        break;
      case DockSide::Bottom:
        band.top = band.bottom - thickness;
        free.bottom = band.top;
        break;
      case DockSide::Left:
        band.right = band.left + thickness;
        free.left = band.right;
        break;
      default:
        band.left = band.right - thickness;
        free.right = band.left;
        break;
    }
    const LONG length = horizontal ? band.right - band.left : band.bottom - band.top;
    const SIZE minimum = BarSizes::Minimum(row.side);
    const LONG min_length = horizontal ? minimum.cx : minimum.cy;
    LONG start = horizontal ? band.left : band.top;
    LONG left_over = length;
    for (std::size_t i = 0; i < row.bars.size(); ++i) {
      const auto& [id, sizes] = row.bars[i];
      const bool last = i + 1 == row.bars.size();
      // Holds back a minimum length for each bar still to come. If the length is 300 and the
      // minimum 50, two bars wanting 280 and 100 get 250 and 50.
      const LONG later = static_cast<LONG>(row.bars.size() - i - 1) * min_length;
      const SIZE& size = sizes->For(row.side);
      const LONG wanted = horizontal ? size.cx : size.cy;
      // The last bar takes the whole remainder whatever its own size, so the row has no gap at its
      // end.
      const LONG own = last ? left_over : std::clamp<LONG>(wanted, 0, std::max<LONG>(left_over - later, 0));
      DockedPlacement placement;
      placement.id = id;
      placement.rect = horizontal ? RECT{start, band.top, start + own, band.bottom}
                                  : RECT{band.left, start, band.right, start + own};
      placement.edges = SizingEdges(row.side, i > 0, !last);
      result.bars.push_back(placement);
      start += own;
      left_over -= own;
    }
  };
  for (DockSide side : kDockSides) {
    for (const DockRow& row : rows) {
      if (row.side == side) place_row(row);
    }
  }
  result.view = free;
  return result;
}

void SaveDockLayout(const std::string& name, const std::vector<BarPlacement>& bars) {
  int section = 0;
  // Each call uses up a section number, so a section with several values must keep its key, as the
  // loops below do.
  auto next = [&] { return LayoutSection(name, "Bar" + std::to_string(section++)); };
  for (int fixed : {kToolbarBarId, kReBarId, kStatusBarBarId})
    WriteProfileInt("BarID", static_cast<DWORD>(fixed), next());
  for (const BarPlacement& bar : bars) {
    const std::string key = next();
    WriteProfileInt("BarID", static_cast<DWORD>(bar.id), key);
    WriteProfileInt("Docking", 1, key);
    WriteProfileInt("Visible", bar.visible ? 1 : 0, key);
    WriteProfileInt("Floating", bar.floating ? 1 : 0, key);
    WriteProfileInt("MRUDockID", static_cast<DWORD>(bar.side), key);
    // A docked bar's floating position is not kept; it reads back as -2.
    WriteProfileInt("XPos", bar.floating ? static_cast<DWORD>(bar.float_position.x) : kNoPosition, key);
    WriteProfileInt("YPos", bar.floating ? static_cast<DWORD>(bar.float_position.y) : kNoPosition, key);
  }
  for (DockSide side : kDockSides) {
    std::vector<int> ids;
    for (const BarPlacement& bar : bars) {
      // Visibility is not tested, so a hidden docked bar keeps its place in the row.
      if (!bar.floating && bar.side == side) ids.push_back(bar.id);
    }
    if (ids.empty()) continue;
    const std::string key = next();
    WriteProfileInt("BarID", static_cast<DWORD>(side), key);
    // The list has a zero at both ends, which the count includes: ids 7 and 9 give Bars = 4 with
    // the entries 0, 7, 9, 0.
    WriteProfileInt("Bars", static_cast<DWORD>(ids.size() + 2), key);
    WriteProfileInt("Bar#0", 0, key);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      WriteProfileInt("Bar#" + std::to_string(i + 1), static_cast<DWORD>(ids[i]), key);
    }
    WriteProfileInt("Bar#" + std::to_string(ids.size() + 1), 0, key);
  }
  const std::string summary = LayoutSection(name, "Summary");
  // The count bounds the reader, so higher-numbered sections left by a longer earlier layout are
  // ignored.
  WriteProfileInt("Bars", static_cast<DWORD>(section), summary);
}

// Gives nullopt when there is no summary or when a section names a bar not in ids. Otherwise
// docked bars come first, side by side in row order, then the rest as stored.
std::optional<std::vector<BarPlacement>> LoadDockLayout(const std::string& name, const std::vector<int>& ids) {
  const std::optional<DWORD> count = ReadProfileInt("Bars", LayoutSection(name, "Summary"));
  if (!count) return std::nullopt;
  std::vector<BarPlacement> found;
  std::vector<std::pair<DockSide, std::vector<int>>> sides;
  for (DWORD n = 0; n < *count; ++n) {
    const std::string key = LayoutSection(name, "Bar" + std::to_string(n));
    const std::optional<DWORD> bar_id = ReadProfileInt("BarID", key);
    if (!bar_id) continue;
    // Sides and bars share the BarID value, so a bar's id must not equal that of a dock side.
    if (const std::optional<DockSide> side = DockSideOf(*bar_id)) {
      std::vector<int> listed;
      const DWORD entries = ReadProfileInt("Bars", key).value_or(0);
      for (DWORD i = 0; i < entries; ++i) {
        const DWORD id = ReadProfileInt("Bar#" + std::to_string(i), key).value_or(0);
        // Zeros are the ends of the list or missing entries.
        if (id != 0) listed.push_back(static_cast<int>(id));
      }
      sides.emplace_back(*side, std::move(listed));
      continue;
    }
    const int id = static_cast<int>(*bar_id);
    if (id == kToolbarBarId || id == kReBarId || id == kStatusBarBarId) continue;
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) return std::nullopt;
    BarPlacement bar;
    bar.id = id;
    bar.visible = ReadProfileInt("Visible", key).value_or(1) != 0;
    bar.floating = ReadProfileInt("Floating", key).value_or(0) != 0;
    bar.side = DockSideOf(ReadProfileInt("MRUDockID", key).value_or(0)).value_or(DockSide::Left);
    bar.float_position = POINT{static_cast<LONG>(ReadProfileInt("XPos", key).value_or(0)),
                               static_cast<LONG>(ReadProfileInt("YPos", key).value_or(0))};
    found.push_back(bar);
  }
  // The dock sides give each docked bar its side and the order of its row.
  std::vector<BarPlacement> ordered;
  for (const auto& [side, listed] : sides) {
    for (int id : listed) {
      auto bar = std::find_if(found.begin(), found.end(), [&](const BarPlacement& b) { return b.id == id; });
      if (bar == found.end()) continue;
      bar->side = side;
      bar->floating = false;
      // Copied before the erase, which invalidates the iterator. Erasing also means an id listed
      // twice is placed once.
      ordered.push_back(*bar);
      found.erase(bar);
    }
  }
  ordered.insert(ordered.end(), found.begin(), found.end());
  return ordered;
}

}  // namespace zun::album
