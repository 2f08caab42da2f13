// The docking bars' geometry and saved state, apart from their windows: the sizes a bar
// keeps for each way it sits (with their minimums and their profile values), the parts of
// a bar's frame (sizing edges, gripper, close button, the inset client area) and what a
// point on them means, the placement of the docked bars around the frame's view, sizing
// by a drag, and the docking layout kept in the profile.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/gdi.h"

namespace zun::album {

// Where a bar sits: the ids of the frame's dock sides, and floating.
enum class DockSide : UINT { Top = 59419, Left = 59420, Right = 59421, Bottom = 59422, Floating = 59423 };
constexpr bool IsHorizontal(DockSide side) {
  return side == DockSide::Top || side == DockSide::Bottom;
}

inline constexpr int kFolderListBarId = 1000;
inline constexpr int kPreviewBarId = 1001;
inline constexpr int kToolbarBarId = 59392;
inline constexpr int kStatusBarBarId = 59393;
inline constexpr int kReBarId = 59396;

inline constexpr int kSizingEdgeWidth = 5;
inline constexpr int kGripperWidth = 12;
inline constexpr int kCloseButtonSize = 11;

// The profile names of the docking layout: the state saved at close and the first-run one.
inline constexpr char kCurrentLayout[] = "SizeInfo\\@Current\\SizeInfo";
inline constexpr char kDefaultLayout[] = "SizeInfo\\@Default\\SizeInfo";

// "<name>-<id>": the profile section of a bar's sizes.
std::string BarSection(const std::string& name, int bar_id);

// A bar's sizes: docked at the top or bottom (cx the length, cy the thickness), at the left
// or right (cx the thickness, cy the length), and floating.
struct BarSizes {
  SIZE horz{200, 200};
  SIZE vert{300, 200};
  SIZE floating{200, 200};

  static constexpr SIZE kMinHorz{100, 95};
  static constexpr SIZE kMinVert{100, 95};
  static constexpr SIZE kMinFloat{100, 90};

  SIZE& For(DockSide side);
  const SIZE& For(DockSide side) const;
  static SIZE Minimum(DockSide side);

  // HorzCX, HorzCY, VertCX, VertCY, FloatCX, FloatCY of the bar's section; a value is taken
  // only when it is at least its minimum (an absent one leaves the size as it is).
  void Load(const std::string& name, int bar_id);
  void Save(const std::string& name, int bar_id) const;
};

// The sizing edges of a bar, as bits.
enum BarEdge : unsigned { kEdgeLeft = 1, kEdgeTop = 2, kEdgeRight = 4, kEdgeBottom = 8 };
// The edge toward the frame's view for a docked side (none floating), and an edge toward
// each neighbour in the row.
unsigned SizingEdges(DockSide side, bool has_previous, bool has_next);

// What a point of a bar's frame means (the hit-test codes).
enum class BarHit : int { Client = 1, Left = 10, Right = 11, Top = 12, Bottom = 15, Close = 20 };

// The parts of a bar of `size` pixels: the client area is inset by 3 left, 5 top, 3 right
// and 3 bottom (2 more left, right and bottom when docked), after 5 pixels for each sizing
// edge; a docked bar with a gripper has it 12 pixels wide at its left when docked at the
// top or bottom, at its top otherwise, with the 11 x 11 close button at its end.
struct BarFrame {
  RECT client{};
  RECT gripper{};  // empty without one
  RECT close{};    // empty without one
  unsigned edges = 0;
  RECT edge[4]{};  // by bit: left, top, right, bottom

  BarHit HitTest(POINT point) const;
};
BarFrame ComputeBarFrame(SIZE size, DockSide side, unsigned edges, bool with_gripper);

// A drag of `delta` pixels on a sizing edge: never below `minimum`.
int TrackedSize(int start, int delta, int minimum);
// Neighbours in a row share a drag of the edge between them: the first takes `delta`, the
// second gives it up, neither below its minimum.
std::pair<int, int> ShareWithNeighbour(int first, int second, int delta, int min_first, int min_second);

// The docked bars of one side, in order, with their sizes.
struct DockRow {
  DockSide side = DockSide::Left;
  std::vector<std::pair<int, BarSizes*>> bars;
};
struct DockedPlacement {
  int id = 0;
  RECT rect{};
  unsigned edges = 0;
};
struct DockLayoutResult {
  std::vector<DockedPlacement> bars;
  RECT view{};
};
// Places the rows in `area`: top and bottom across the whole width, then left and right
// between them. A row is as thick as its thickest bar; each bar but the last has its own
// length (kept at its minimum and leaving the later bars theirs), the last takes the rest.
DockLayoutResult LayoutDocks(const RECT& area, const std::vector<DockRow>& rows);

// How a bar sits, as the docking layout keeps it.
struct BarPlacement {
  int id = 0;
  DockSide side = DockSide::Left;  // the side it is (or was last) docked at
  bool visible = true;
  bool floating = false;
  POINT float_position{};  // the floating frame's place on the screen
};
// Writes the layout `name`: a section per bar ("<name>-Bar<n>": the toolbar, rebar and
// status bar, then the sizing bars with "BarID", "Visible", "Floating", "MRUDockID",
// "XPos", "YPos"), a section per dock side holding bars ("BarID" the side, "Bar#<i>" the
// bars between zeros) and "<name>-Summary" with the count.
void SaveDockLayout(const std::string& name, const std::vector<BarPlacement>& bars);
// Reads layout `name` for the bars `ids`, in dock order (a bar listed by a dock side sits
// there). Nothing when none is saved or it names a bar that does not exist.
std::optional<std::vector<BarPlacement>> LoadDockLayout(const std::string& name, const std::vector<int>& ids);

}  // namespace zun::album
