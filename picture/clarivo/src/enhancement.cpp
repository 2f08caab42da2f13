// Sharpening: the picture is smoothed, taken through one level of a four-tap wavelet
// low band and back, and five times the difference between the smoothed picture and its
// low band, smoothed again, is added to the picture inside a four-pixel frame.
//
// Only what the final step reads is computed: it changes rows 4..h-5 and columns 4..w-5,
// reading the detail at rows 3..h-4 and columns 3..w-4, which draws on low-band entries
// whose four taps in both directions lie inside the picture.
#include <algorithm>

#include "work_planes.h"

namespace zun::clarivo {
namespace {

// The four low-pass taps, in units of 1/1024.
constexpr int kTap0 = 495;
constexpr int kTap1 = 857;
constexpr int kTap2 = 229;
constexpr int kTap3 = -132;

std::uint8_t Clamp(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

void Enhance(WorkPlanes& planes, int width, int height) {
  // Pictures of 8 pixels or less in either direction have no inside to change.
  if (width <= 8 || height <= 8) return;
  const int w = width;
  const int h = height;
  auto& picture = planes.picture;
  auto& smoothed = planes.smoothed;
  auto& first = planes.first;
  auto& second = planes.second;

  // Smoothing across rows (H, in the first plane) for rows 3..h-3, columns 2..w-3.
  for (int y = 3; y <= h - 3; ++y)
    for (int x = 2; x <= w - 3; ++x)
      for (int c = 0; c < 3; ++c)
        first[At(y, x, c)] = picture[At(y, x - 1, c)] / 4 + picture[At(y, x, c)] / 2 + picture[At(y, x + 1, c)] / 4;

  // The smoothed picture S: the picture, with H smoothed down the columns inside.
  for (int y = 0; y < h; ++y) std::copy_n(&picture[At(y, 0, 0)], 3 * w, &smoothed[At(y, 0, 0)]);
  for (int y = 4; y <= h - 4; ++y)
    for (int x = 4; x <= w - 4; ++x)
      for (int c = 0; c < 3; ++c)
        smoothed[At(y, x, c)] = Clamp(first[At(y - 1, x, c)] / 4 + first[At(y, x, c)] / 2 + first[At(y + 1, x, c)] / 4);

  // Low band L (second plane): column analysis V (first plane), then row analysis.
  const int lastBandRow = (h - 4) / 2;
  const int lastBandColumn = (w - 4) / 2;
  for (int j = 0; j <= lastBandRow; ++j)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        first[At(j, x, c)] = kTap0 * smoothed[At(2 * j, x, c)] + kTap1 * smoothed[At(2 * j + 1, x, c)] +
                             kTap2 * smoothed[At(2 * j + 2, x, c)] + kTap3 * smoothed[At(2 * j + 3, x, c)];
  for (int j = 0; j <= lastBandRow; ++j)
    for (int i = 0; i <= lastBandColumn; ++i)
      for (int c = 0; c < 3; ++c)
        second[At(j, i, c)] = (kTap0 * first[At(j, 2 * i, c)] + kTap1 * first[At(j, 2 * i + 1, c)] +
                               kTap2 * first[At(j, 2 * i + 2, c)] + kTap3 * first[At(j, 2 * i + 3, c)]) >>
                              20;

  // Column synthesis U (first plane) for rows 3..h-4 from the low band alone.
  for (int y = 3; y <= h - 4; ++y) {
    const int m = y / 2;
    const bool even = y % 2 == 0;
    for (int i = 0; i <= lastBandColumn; ++i)
      for (int c = 0; c < 3; ++c) {
        const int here = second[At(m, i, c)];
        const int before = second[At(m - 1, i, c)];
        first[At(y, i, c)] = even ? kTap0 * here + kTap2 * before : kTap1 * here + kTap3 * before;
      }
  }

  // Row synthesis R and the detail D = 5 (S - R) (second plane) for columns 3..w-4.
  for (int y = 3; y <= h - 4; ++y)
    for (int x = 3; x <= w - 4; ++x) {
      const int m = x / 2;
      const bool even = x % 2 == 0;
      for (int c = 0; c < 3; ++c) {
        const int here = first[At(y, m, c)];
        const int before = first[At(y, m - 1, c)];
        const int band = (even ? kTap0 * here + kTap2 * before : kTap1 * here + kTap3 * before) >> 20;
        second[At(y, x, c)] = 5 * (smoothed[At(y, x, c)] - band);
      }
    }

  // Detail smoothed across rows (G, first plane) for columns 4..w-5.
  for (int y = 3; y <= h - 4; ++y)
    for (int x = 4; x <= w - 5; ++x)
      for (int c = 0; c < 3; ++c)
        first[At(y, x, c)] = second[At(y, x - 1, c)] / 4 + second[At(y, x, c)] / 2 + second[At(y, x + 1, c)] / 4;

  // The detail, smoothed down the columns, added inside the frame.
  for (int y = 4; y <= h - 5; ++y)
    for (int x = 4; x <= w - 5; ++x)
      for (int c = 0; c < 3; ++c)
        picture[At(y, x, c)] = Clamp(picture[At(y, x, c)] + first[At(y - 1, x, c)] / 4 + first[At(y, x, c)] / 2 +
                                     first[At(y + 1, x, c)] / 4);
}

}  // namespace zun::clarivo
