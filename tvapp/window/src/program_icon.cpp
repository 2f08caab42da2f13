/*
 * Draws the program's icon in code, pixel by pixel, and registers it as a resource of this module.
 * Asking for the module builds the table on the first call: Tables colours each pixel through
 * Television and wraps the image as an icon. Later calls just return the module.
 */
#include "program_icon.h"

#include <QImage>
#include <cmath>
#include <vector>

#include "win/module.h"

namespace zun::tvwindow {
namespace {

using Pixel = std::uint32_t;  // ARGB; 0 is clear
constexpr Pixel kClear = 0;
constexpr Pixel kAerial = 0xFF606060;
constexpr Pixel kHighlight = 0xFFB8E0FF;

// All four edges count as inside, so 2 to 29 spans 28 pixels.
bool Inside(int x, int y, int left, int top, int right, int bottom) {
  return x >= left && x <= right && y >= top && y <= bottom;
}

// The distance of (x, y) from the segment (x0, y0)-(x1, y1).
double FromSegment(double x, double y, double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  // t is how far along the segment the nearest point lies. For (3, 4) and the segment (0, 0)-(10,
  // 0) it is 30 / 100 = 0.3, and the distance is 4. The segment's ends must differ, or this
  // divides by zero.
  double t = ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy);
  // Beyond either end, the distance is taken from that end.
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy));
}

// A set with its screen (a light glint in the corner), its stand and a V-shaped aerial.
Pixel Television(int x, int y) {
  if (Inside(x, y, 2, 9, 29, 27)) {
    if (!Inside(x, y, 5, 12, 26, 24)) return kProgramIconFrame;
    return Inside(x, y, 7, 14, 10, 15) ? kHighlight : kProgramIconScreen;
  }
  if (Inside(x, y, 10, 28, 21, 30)) return kProgramIconFrame;
  // Distances are measured from the pixel's centre. Both arms start at (16, 8.5), just above the
  // set's top row 9.
  const double cx = x + 0.5;
  const double cy = y + 0.5;
  if (FromSegment(cx, cy, 16.0, 8.5, 9.0, 1.5) <= 0.8 || FromSegment(cx, cy, 16.0, 8.5, 23.0, 1.5) <= 0.8)
    return kAerial;
  return kClear;
}

std::vector<zun::ui::LanguageResources> Tables() {
  QImage picture(kStandardIconSize, kStandardIconSize, QImage::Format_ARGB32);
  for (int y = 0; y < kStandardIconSize; ++y) {
    // A new QImage holds undefined pixels, so the clear ones have to be written too.
    for (int x = 0; x < kStandardIconSize; ++x) picture.setPixel(x, y, Television(x, y));
  }
  zun::ui::ResourceTable table;
  table.icons = {{kProgramIconId, zun::ui::IconResource(picture)}};
  return {{LANG_ENGLISH_US, std::move(table)}};
}

}  // namespace

HMODULE ProgramIconModule() {
  // A function's static is initialised once, so repeated calls register nothing more.
  static const zun::ui::ResourceRegistrar registrar(zun::win::ThisModule(), Tables());
  return zun::win::ThisModule();
}

}  // namespace zun::tvwindow
