// The control panel's layout in plain numbers, shared by the hit tests, the window and the
// skin generator: the 720 x 196 client area, its parts (shapes, looks, tooltip texts), the
// display areas, the window's outline, the hit order and which parts a play mode enables.
// Shapes are tested per pixel at the pixel's centre: rectangles with exclusive right and
// bottom edges, ellipses by their bounding rectangles, polygons by the alternate rule.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

namespace zun::panel::layout {

inline constexpr int kWidth = 720;
inline constexpr int kHeight = 196;
// The docked panel's height: the outline lies within the top 169 rows.
inline constexpr int kDockedHeight = 176;

struct Point {
  int x;
  int y;
};

struct Rect {
  int left;
  int top;
  int right;
  int bottom;
};

// A block copied from a skin bitmap to the same place: x, y, width, height.
struct Look {
  int x;
  int y;
  int width;
  int height;
};

constexpr bool InRect(const Rect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The pixel's centre inside the ellipse that fills `r`.
constexpr bool InEllipse(const Rect& r, int x, int y) {
  const long long w = r.right - r.left;
  const long long h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return false;
  // ((2x + 1 - (l + r)) / w)^2 + ((2y + 1 - (t + b)) / h)^2 <= 1, in integers.
  const long long dx = 2LL * x + 1 - r.left - r.right;
  const long long dy = 2LL * y + 1 - r.top - r.bottom;
  return dx * dx * h * h + dy * dy * w * w <= w * w * h * h;
}

// The pixel's centre inside the polygon by the alternate (even-odd) rule.
template <std::size_t N>
constexpr bool InPolygon(const std::array<Point, N>& points, int x, int y) {
  // Doubled coordinates keep the centre (x + 0.5, y + 0.5) in integers.
  const long long px = 2LL * x + 1;
  const long long py = 2LL * y + 1;
  bool inside = false;
  for (std::size_t i = 0, j = N - 1; i < N; j = i++) {
    const long long xi = 2LL * points[i].x, yi = 2LL * points[i].y;
    const long long xj = 2LL * points[j].x, yj = 2LL * points[j].y;
    if ((yi > py) != (yj > py)) {
      // The edge crosses the row: is the crossing right of the centre?
      const long long lhs = (px - xi) * (yj - yi);
      const long long rhs = (xj - xi) * (py - yi);
      if (yj > yi ? lhs < rhs : lhs > rhs) inside = !inside;
    }
  }
  return inside;
}

// ---- parts -----------------------------------------------------------------------------

inline constexpr int kNoPart = 15;
inline constexpr int kPartWebSite = 1;
inline constexpr int kPartSetup = 2;
inline constexpr int kPartSnapshot = 3;
inline constexpr int kPartHelp = 4;
inline constexpr int kPartPower = 5;
inline constexpr int kPartMinimize = 6;
inline constexpr int kPartProgramPanel = 7;
inline constexpr int kPartMute = 8;
inline constexpr int kPartPlay = 9;
inline constexpr int kPartTimeShift = 10;
inline constexpr int kPartStop = 11;
inline constexpr int kPartRecord = 12;
inline constexpr int kPartForward = 13;
inline constexpr int kPartBackward = 14;
inline constexpr int kPartVolume = 16;
inline constexpr int kPartSource = 17;
inline constexpr int kPartOpenFile = 18;
inline constexpr int kPartScheduler = 19;
inline constexpr int kPartEpg = 20;
inline constexpr int kPartBar = 34;
inline constexpr int kPartLeftChannel = 35;
inline constexpr int kPartRightChannel = 36;
inline constexpr int kPartTeletext = 37;

// The transport ring between the play button and the outer ellipse, cut into sectors by
// lines through its hub.
inline constexpr Rect kRingOuter{420, 1, 580, 161};
inline constexpr Rect kRingInner{468, 51, 532, 114};

constexpr bool InRing(int x, int y) {
  return InEllipse(kRingOuter, x, y) && !InEllipse(kRingInner, x, y);
}

constexpr bool InTriangle(Point a, Point b, Point c, int x, int y) {
  return InPolygon(std::array<Point, 3>{a, b, c}, x, y);
}

// Whether (x, y) lies in the shape of `part` (false for ids that are no part).
constexpr bool InPartShape(int part, int x, int y) {
  switch (part) {
    case kPartWebSite:
      return InRect({77, 36, 155, 79}, x, y) || (InRect({17, 35, 155, 79}, x, y) && InEllipse({6, 36, 150, 181}, x, y));
    case kPartSetup:
      return InPolygon(std::array<Point, 6>{{{27, 125}, {34, 135}, {54, 147}, {70, 120}, {64, 116}, {56, 108}}}, x, y);
    case kPartSnapshot:
      return InTriangle({27, 86}, {91, 86}, {91, 145}, x, y) && InEllipse({44, 27, 144, 128}, x, y);
    case kPartHelp:
      return InEllipse({596, 37, 620, 61}, x, y);
    case kPartPower:
      return InEllipse({616, 37, 639, 61}, x, y);
    case kPartMinimize:
      return InEllipse({577, 37, 600, 61}, x, y);
    case kPartProgramPanel:
      return InRect({581, 57, 671, 80}, x, y);
    case kPartMute:
      return InEllipse({357, 133, 379, 155}, x, y);
    case kPartPlay:
      return InEllipse({466, 49, 534, 116}, x, y);
    case kPartTimeShift:
      return InRing(x, y) && InTriangle({499, -9}, {499, 81}, {381, 42}, x, y);
    case kPartStop:
      return InRing(x, y) && InTriangle({599, 47}, {499, 81}, {499, -9}, x, y);
    case kPartRecord:
      return InRing(x, y) && InTriangle({444, 158}, {499, 81}, {557, 158}, x, y);
    case kPartForward:
      return InRing(x, y) && InTriangle({599, 47}, {499, 81}, {557, 158}, x, y);
    case kPartBackward:
      return InRing(x, y) && InTriangle({444, 158}, {499, 81}, {381, 42}, x, y);
    case kPartVolume:
      return InRect({358, 86, 439, 156}, x, y) && InEllipse({354, -11, 524, 159}, x, y) &&
             !InEllipse({404, 10, 556, 162}, x, y);
    case kPartSource:
      return InPolygon(std::array<Point, 6>{{{583, 81}, {681, 81}, {685, 94}, {683, 108}, {580, 108}, {583, 95}}}, x,
                       y);
    case kPartOpenFile:
      return InPolygon(std::array<Point, 6>{{{580, 108}, {576, 118}, {567, 135}, {670, 135}, {679, 123}, {684, 108}}},
                       x, y);
    case kPartScheduler:
      return InPolygon(std::array<Point, 6>{{{566, 135}, {552, 149}, {533, 162}, {621, 162}, {651, 151}, {670, 135}}},
                       x, y);
    case kPartEpg:
      return InPolygon(std::array<Point, 6>{{{18, 87}, {18, 95}, {17, 104}, {26, 124}, {55, 107}, {47, 87}}}, x, y);
    case kPartBar:
      return InRect({173, 41, 398, 73}, x, y);
    case kPartLeftChannel:
      return InRect({213, 116, 229, 134}, x, y);
    case kPartRightChannel:
      return InRect({229, 116, 245, 134}, x, y);
    case kPartTeletext:
      return InPolygon(std::array<Point, 6>{{{55, 148}, {68, 153}, {91, 156}, {91, 129}, {79, 125}, {70, 121}}}, x, y);
    default:
      return false;
  }
}

struct PartInfo {
  int id;
  unsigned tooltip_text;  // string id
  Look look;              // width 0: no look of its own
  bool has_hit_region;    // tested through its hit region (emptied while disabled)
  bool has_pressed_look;
};

// Every part with its tooltip text and look rectangle.
inline constexpr std::array<PartInfo, 23> kParts{{
    {kPartWebSite, 6045, {14, 35, 141, 43}, false, true},
    {kPartSetup, 6047, {26, 107, 45, 44}, true, true},
    {kPartSnapshot, 6046, {27, 86, 64, 59}, true, true},
    {kPartHelp, 6063, {597, 38, 19, 20}, false, true},
    {kPartPower, 6064, {616, 38, 20, 20}, false, true},
    {kPartMinimize, 6062, {577, 38, 20, 20}, false, true},
    {kPartProgramPanel, 6065, {577, 57, 96, 22}, true, false},
    {kPartMute, 6055, {355, 132, 24, 23}, false, true},
    {kPartPlay, 6087, {464, 48, 71, 67}, true, true},
    {kPartTimeShift, 6096, {419, 1, 84, 75}, true, true},
    {kPartStop, 6059, {490, 1, 87, 71}, true, true},
    {kPartRecord, 4011, {439, 108, 111, 54}, true, true},
    {kPartForward, 6061, {515, 55, 65, 91}, true, true},
    {kPartBackward, 6060, {417, 53, 67, 105}, true, true},
    {kPartVolume, 6056, {0, 0, 0, 0}, false, false},
    {kPartSource, 6066, {580, 80, 105, 28}, true, true},
    {kPartOpenFile, 6067, {566, 108, 118, 27}, true, true},
    {kPartScheduler, 6068, {533, 135, 137, 27}, false, true},
    {kPartEpg, 6048, {17, 86, 39, 38}, true, true},
    {kPartBar, 6069, {0, 0, 0, 0}, false, false},
    {kPartLeftChannel, 6070, {0, 0, 0, 0}, false, false},
    {kPartRightChannel, 6070, {0, 0, 0, 0}, false, false},
    {kPartTeletext, 6049, {54, 118, 38, 39}, true, true},
}};

constexpr const PartInfo* FindPart(int id) {
  for (const PartInfo& part : kParts) {
    if (part.id == id) return &part;
  }
  return nullptr;
}

// The parts that can be disabled, each with a hit region.
inline constexpr std::array<int, 13> kSwitchableParts{
    kPartSetup,   kPartSnapshot, kPartProgramPanel, kPartPlay,     kPartTimeShift, kPartStop,    kPartRecord,
    kPartForward, kPartBackward, kPartSource,       kPartOpenFile, kPartEpg,       kPartTeletext};

// The order the pointer's part is looked for in; the first hit wins.
inline constexpr std::array<int, 23> kHitOrder{
    kPartSetup,        kPartSnapshot,     kPartEpg,      kPartTeletext, kPartMinimize,  kPartHelp,
    kPartPower,        kPartProgramPanel, kPartMute,     kPartPlay,     kPartTimeShift, kPartStop,
    kPartRecord,       kPartForward,      kPartBackward, kPartWebSite,  kPartVolume,    kPartLeftChannel,
    kPartRightChannel, kPartBar,          kPartSource,   kPartOpenFile, kPartScheduler};

// The disabled look where it differs from the part's look; part 12 has none.
constexpr Look DisabledLook(int part) {
  if (part == kPartSetup) return {13, 87, 63, 137};
  if (part == kPartBackward) return {417, 53, 61, 95};
  if (part == kPartRecord) return {0, 0, 0, 0};
  const PartInfo* info = FindPart(part);
  return info != nullptr ? info->look : Look{0, 0, 0, 0};
}

// ---- display areas ---------------------------------------------------------------------

inline constexpr Rect kUpperBar{172, 44, 396, 53};
inline constexpr Rect kLowerBar{172, 61, 396, 70};
inline constexpr Rect kTimeArea{98, 91, 211, 133};
inline constexpr Rect kSourceArea{215, 90, 349, 110};
inline constexpr Rect kSignalArea{287, 116, 351, 135};
inline constexpr Rect kNameArea{100, 134, 228, 155};
inline constexpr Rect kModeArea{239, 139, 348, 155};
inline constexpr Rect kAudioIconArea{213, 116, 271, 135};
inline constexpr Rect kRecordLamp{493, 130, 508, 145};  // an ellipse
inline constexpr Rect kLockLamp{260, 119, 273, 132};    // an ellipse
inline constexpr int kBarLeft = 172;
inline constexpr int kBarRight = 396;
inline constexpr int kSeekUnits = 112;
// The lit record look shown while time-shift or playback runs and the record lamp is lit.
inline constexpr Look kRecordLampLook{439, 111, 111, 51};
// The volume arc's muted look.
inline constexpr Look kMutedArcLook{357, 85, 87, 72};

// The program panel button's arrow: six strokes and the head.
constexpr bool InProgramPanelArrow(int x, int y) {
  constexpr std::array<Rect, 6> kStrokes{{{588, 64, 591, 72},
                                          {595, 64, 598, 72},
                                          {602, 64, 605, 72},
                                          {610, 64, 616, 72},
                                          {620, 64, 626, 72},
                                          {631, 64, 640, 72}}};
  for (const Rect& stroke : kStrokes) {
    if (InRect(stroke, x, y)) return true;
  }
  return InPolygon(std::array<Point, 7>{{{644, 64}, {654, 64}, {654, 58}, {670, 68}, {654, 76}, {654, 72}, {644, 72}}},
                   x, y);
}

// ---- the window's outline --------------------------------------------------------------

constexpr bool InOutline(int x, int y) {
  const bool centre = InRect({79, 29, 616, 168}, x, y) || InEllipse({422, 4, 578, 158}, x, y);
  const bool left_wing = (InRect({2, 107, 113, 167}, x, y) && InEllipse({0, 3, 167, 169}, x, y)) ||
                         (InRect({2, 28, 113, 92}, x, y) && InEllipse({2, 29, 160, 186}, x, y)) ||
                         InRect({4, 92, 113, 107}, x, y);
  const bool right_wing = (InRect({577, 104, 697, 167}, x, y) && InEllipse({514, 18, 695, 170}, x, y)) ||
                          (InRect({577, 28, 697, 90}, x, y) && InEllipse({526, 29, 695, 183}, x, y)) ||
                          InRect({577, 90, 692, 104}, x, y);
  return centre || left_wing || right_wing;
}

}  // namespace zun::panel::layout
