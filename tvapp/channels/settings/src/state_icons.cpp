/*
 * Draws the state pictures of the settings lists in code: a function per picture gives the colour
 * of a pixel from its coordinates, Icon paints a square image with it, and the images are
 * registered as icon resources of this module. MakeStateImages loads them by id into an image
 * list, and it asks StateIconModule for the module first because that call does the registration.
 */
#include "channelsettings/state_icons.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/controls.h"
#include "win/module.h"

namespace zun::channels {
namespace {

using Pixel = std::uint32_t;  // ARGB; 0 is clear
constexpr Pixel kClear = 0;
constexpr Pixel kWhite = 0xFFFFFFFF;
constexpr Pixel kBlack = 0xFF000000;
constexpr Pixel kShackle = 0xFF707070;
constexpr Pixel kStrike = 0xFFD00000;
constexpr Pixel kDial = 0xFFF0D000;

// COLORREF keeps red in its low byte where ARGB keeps blue, so the two change places: RGB(255, 0,
// 0) is 0x000000FF and becomes 0xFFFF0000.
constexpr Pixel Opaque(COLORREF colour) {
  return 0xFF000000u | static_cast<Pixel>(GetRValue(colour)) << 16 | static_cast<Pixel>(GetGValue(colour)) << 8 |
         GetBValue(colour);
}
constexpr Pixel kFrame = Opaque(kFrameColour);

// The distance of (x, y) from the segment (x0, y0)-(x1, y1).
double FromSegment(double x, double y, double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  // t is the nearest point's place along the segment, held to 0..1 so that points beyond an end
  // are measured to that end. The two ends must differ, or this divides by zero.
  const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy));
}

bool Inside(int x, int y, int left, int top, int right, int bottom) {
  return x >= left && x <= right && y >= top && y <= bottom;
}

Pixel Clear(int, int) {
  return kClear;
}

Pixel Box(int x, int y) {
  if (!Inside(x, y, 3, 3, 16, 16)) return kClear;
  return x == 3 || x == 16 || y == 3 || y == 16 ? kFrame : kWhite;
}

Pixel TickedBox(int x, int y) {
  // The half moves the measurement to the pixel's centre. Two strokes meeting at (8.5, 13.5) make
  // the tick.
  const double cx = x + 0.5;
  const double cy = y + 0.5;
  if (FromSegment(cx, cy, 5.5, 10.0, 8.5, 13.5) <= 1.3 || FromSegment(cx, cy, 8.5, 13.5, 14.5, 5.5) <= 1.3)
    return Opaque(kTickColour);
  return Box(x, y);
}

Pixel Padlock(int x, int y) {
  if (Inside(x, y, 4, 9, 15, 17)) {
    const bool keyhole = (x == 9 || x == 10) && y >= 11 && y <= 14;
    return keyhole ? kBlack : Opaque(kPadlockColour);
  }
  // The shackle is the upper part of a ring around (10, 8), cut off at row 9 where the body
  // starts.
  const double r = std::hypot(x + 0.5 - 10.0, y + 0.5 - 8.0);
  return y < 9 && r <= 5.0 && r >= 3.0 ? kShackle : kClear;
}

Pixel Scrambled(int x, int y) {
  if (!Inside(x, y, 1, 3, 18, 16)) return kClear;
  if (x == 1 || x == 18 || y == 3 || y == 16) return kFrame;
  if (FromSegment(x + 0.5, y + 0.5, 2.0, 15.0, 18.0, 4.0) <= 1.2) return kStrike;
  // Halving makes the checks two pixels wide: x 4 and 5 share a column, and x 6 starts the next.
  return ((x / 2) + (y / 2)) % 2 == 0 ? kBlack : kWhite;
}

Pixel Television(int x, int y) {
  if (Inside(x, y, 1, 3, 18, 14)) return Inside(x, y, 3, 5, 16, 12) ? Opaque(kScreenColour) : kFrame;
  if (Inside(x, y, 7, 15, 12, 17)) return kFrame;
  return kClear;
}

Pixel Radio(int x, int y) {
  if (Inside(x, y, 2, 7, 17, 17)) {
    if (std::hypot(x + 0.5 - 7.0, y + 0.5 - 12.0) <= 3.5) return (x + y) % 2 == 0 ? kBlack : kFrame;
    if (Inside(x, y, 12, 10, 15, 14)) return kDial;
    return Opaque(kRadioBodyColour);
  }
  return FromSegment(x + 0.5, y + 0.5, 5.0, 1.5, 13.0, 7.0) <= 0.8 ? kShackle : kClear;
}

std::vector<BYTE> Icon(const std::function<Pixel(int, int)>& draw) {
  QImage picture(kStateIconSize, kStateIconSize, QImage::Format_ARGB32);
  for (int y = 0; y < kStateIconSize; ++y) {
    for (int x = 0; x < kStateIconSize; ++x) picture.setPixel(x, y, draw(x, y));
  }
  return zun::ui::IconResource(picture);
}

std::vector<zun::ui::LanguageResources> Tables() {
  zun::ui::ResourceTable table;
  table.icons = {{kIconNotChecked, Icon(Box)},      {kIconChecked, Icon(TickedBox)},     {kIconLocked, Icon(Padlock)},
                 {kIconScrambled, Icon(Scrambled)}, {kIconTelevision, Icon(Television)}, {kIconRadio, Icon(Radio)},
                 {kIconUnused, Icon(Clear)}};
  return {{LANG_ENGLISH_US, std::move(table)}};
}

}  // namespace

HMODULE StateIconModule() {
  // Registered on the first call and kept until the program ends.
  static const zun::ui::ResourceRegistrar registrar(zun::win::ThisModule(), Tables());
  return zun::win::ThisModule();
}

HIMAGELIST MakeStateImages(std::initializer_list<int> ids) {
  HIMAGELIST list = ImageList_Create(kStateIconSize, kStateIconSize, ILC_COLOR32, static_cast<int>(ids.size()), 0);
  if (list == nullptr) return nullptr;
  const HMODULE module = StateIconModule();
  // Icons are appended in the order of ids, so the order in the call decides the image index.
  for (const int id : ids) ImageList_AddIcon(list, LoadIcon(module, MAKEINTRESOURCE(id)));
  return list;
}

}  // namespace zun::channels
