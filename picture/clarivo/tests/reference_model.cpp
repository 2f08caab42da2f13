/*
 * Computes the expected bytes for the tests, one colour channel at a time, with the intermediate
 * stages kept in separate arrays. Enhancement loads a channel into a Grid, smooths it, reduces it
 * to a half-size low band, rebuilds it from there and adds the amplified difference to the
 * original. A Grid throws when a stage reads a cell that no earlier stage filled, so wrong loop
 * limits show up at once. Zoom runs a vertical and then a horizontal pass, whose sums take their
 * weights from Phi and, through it, KernelEntry.
 */
#include "reference_model.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <stdexcept>

namespace zun::clarivo::reference {
namespace {

// Marks a cell not yet computed; the stages stay far inside the int range, so no real result
// equals it.
constexpr int kUnset = INT_MIN;

// One sample plane of h rows and w columns; reading a value never set is an error.
struct Grid {
  int w, h;
  std::vector<int> v;
  Grid(int width, int height) : w(width), h(height), v(static_cast<std::size_t>(width) * height, kUnset) {}
  int& Set(int y, int x) { return v.at(static_cast<std::size_t>(y) * w + x); }
  int operator()(int y, int x) const {
    // Each coordinate is checked by itself, because x = w would otherwise read the first cell of
    // the next row.
    if (y < 0 || y >= h || x < 0 || x >= w) throw std::out_of_range("read outside the picture");
    const int value = v[static_cast<std::size_t>(y) * w + x];
    if (value == kUnset) throw std::logic_error("read of a value that was never computed");
    return value;
  }
};

int Clamp(long long value) {
  return static_cast<int>(std::min(255LL, std::max(0LL, value)));
}

Grid EnhanceOnePlane(const Grid& p) {
  const int w = p.w;
  const int h = p.h;
  Grid H(w, h);
  // Each term is cut to an integer before the addition, and that is part of the result: three
  // samples of 3 give 0 + 1 + 0 = 1.
  for (int y = 0; y < h; ++y)
    for (int x = 2; x <= w - 3; ++x) H.Set(y, x) = p(y, x - 1) / 4 + p(y, x) / 2 + p(y, x + 1) / 4;
  // Starts as a copy because the band filters below also read the frame, which is not smoothed.
  Grid S = p;
  for (int y = 4; y <= h - 4; ++y)
    for (int x = 4; x <= w - 4; ++x) S.Set(y, x) = Clamp(H(y - 1, x) / 4 + H(y, x) / 2 + H(y + 1, x) / 4);

  // The low band wherever its four taps lie inside the picture.
  const int bandRows = h / 2;
  const int bandColumns = w / 2;
  Grid V(w, bandRows);
  // For 16 rows j runs from 0 to 6; the last of the 8 band rows stays unset.
  for (int j = 0; 2 * j + 3 < h; ++j)
    for (int x = 0; x < w; ++x)
      V.Set(j, x) = 495 * S(2 * j, x) + 857 * S(2 * j + 1, x) + 229 * S(2 * j + 2, x) - 132 * S(2 * j + 3, x);
  Grid L(bandColumns, bandRows);
  // V is at most 255 * 1581 = 403155, so these sums stay below 650 million and fit an int. The
  // shift rounds negative sums down, where a division would cut towards zero.
  for (int j = 0; 2 * j + 3 < h; ++j)
    for (int i = 0; 2 * i + 3 < w; ++i)
      L.Set(j, i) = (495 * V(j, 2 * i) + 857 * V(j, 2 * i + 1) + 229 * V(j, 2 * i + 2) - 132 * V(j, 2 * i + 3)) >> 20;

  // Synthesis wherever the low band it needs exists.
  auto bandRowExists = [&](int j) { return 2 * j + 3 < h; };
  auto bandColumnExists = [&](int i) { return 2 * i + 3 < w; };
  Grid U(bandColumns, h);
  // Starts at 2 because each row also needs the band row before its own, m - 1.
  for (int y = 2; y < h; ++y) {
    const int m = y / 2;
    if (!bandRowExists(m)) continue;
    for (int i = 0; bandColumnExists(i); ++i)
      U.Set(y, i) = y % 2 == 0 ? 495 * L(m, i) + 229 * L(m - 1, i) : 857 * L(m, i) - 132 * L(m - 1, i);
  }
  Grid D(w, h);
  for (int y = 2; y < h; ++y) {
    if (!bandRowExists(y / 2)) continue;
    for (int x = 2; x < w; ++x) {
      const int m = x / 2;
      if (!bandColumnExists(m)) continue;
      const int r = x % 2 == 0 ? (495 * U(y, m) + 229 * U(y, m - 1)) >> 20 : (857 * U(y, m) - 132 * U(y, m - 1)) >> 20;
      D.Set(y, x) = 5 * (S(y, x) - r);
    }
  }
  Grid G(w, h);
  for (int y = 2; y < h; ++y) {
    if (!bandRowExists(y / 2)) continue;
    // The last tap reads D at x + 1, so the band column of x + 1 must exist, not only that of x.
    for (int x = 3; x <= w - 3 && bandColumnExists((x + 1) / 2); ++x)
      G.Set(y, x) = D(y, x - 1) / 4 + D(y, x) / 2 + D(y, x + 1) / 4;
  }
  Grid result = p;
  // The last row changed, h - 5, reads G at h - 4, whose band row still exists: for 16 rows, 2 * 6
  // + 3 = 15 is below 16.
  if (w > 8 && h > 8)
    for (int y = 4; y <= h - 5; ++y)
      for (int x = 4; x <= w - 5; ++x)
        result.Set(y, x) = Clamp(static_cast<long long>(p(y, x)) + G(y - 1, x) / 4 + G(y, x) / 2 + G(y + 1, x) / 4);
  return result;
}

constexpr long long kPrefilter[5] = {416, -2426, 14142, -2426, 416};

// t - j in (-2, 2): the taps of the prefilter that reach a distance t.
long long Phi(double t) {
  // Rounds 40 * t to the nearest integer: t = 0.52 gives 41 - 20 = 21.
  const long long r = static_cast<long long>(std::trunc(80 * t)) - static_cast<long long>(std::trunc(40 * t));
  // At t = 0 three taps count: 14142 * 7500 - 2 * 2426 * 1250 = 100000000, a weight of exactly 1.
  long long sum = 0;
  for (int j = -2; j <= 2; ++j) {
    if (!(-2 < t - j && t - j < 2)) continue;
    const long long k = 80 + r - 40 * j;
    if (k < 0 || k > 160) throw std::out_of_range("kernel index outside the table");
    sum += kPrefilter[j + 2] * KernelEntry(static_cast<int>(k));
  }
  return sum;
}

// The resampled value at q over samples s(0..n-1).
template <typename SampleAt>
long long ResampleAt(double q, int n, SampleAt s) {
  // The sample nearest to q, with halves going up: q = 0.5 gives 1 - 0 = 1. Past either end the
  // edge sample is repeated.
  const long long v = static_cast<long long>(std::trunc(2 * q)) - static_cast<long long>(std::trunc(q));
  long long sum = 0;
  for (long long u = v - 2; u <= v + 2; ++u)
    sum += static_cast<long long>(s(static_cast<int>(std::clamp<long long>(u, 0, n - 1)))) *
           Phi(q - static_cast<double>(u));
  return sum / 100000000;
}

}  // namespace

long long KernelEntry(int k) {
  // Scaled values ending in exactly one half, by 100 t.
  static const std::map<int, long long> ties = {{-145, 13},  {145, 12},   {-135, 112}, {135, 112},   {-125, 312},
                                                {125, 312},  {-115, 613}, {115, 613},  {-105, 1013}, {105, 1013},
                                                {-95, 1513}, {95, 1513},  {-85, 2113}, {85, 2112},   {-75, 2812},
                                                {75, 2812},  {-65, 3613}, {65, 3613},  {-55, 4513},  {55, 4513}};
  const double t = (k - 80) / 40.0;
  const double a = std::fabs(t);
  const double b = a <= 0.5 ? 0.75 - t * t : a < 1.5 ? 0.5 * (1.5 - a) * (1.5 - a) : 0.0;
  const double scaled = b * 10000;
  // Doubles can land just beside one half, so ties are recognised within a tolerance and looked
  // up, and a tie the table does not list throws. Entry 22 has t = -1.45 and a scaled value of
  // 12.5; its key -145 gives 13.
  if (std::fabs(scaled - std::floor(scaled) - 0.5) < 1e-6) return ties.at(static_cast<int>(std::lround(t * 100)));
  return std::lround(scaled);
}

Pixels Enhancement(const Pixels& picture, int width, int height) {
  Pixels out = picture;
  for (int c = 0; c < 3; ++c) {
    Grid plane(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) plane.Set(y, x) = picture[(static_cast<std::size_t>(y) * width + x) * 3 + c];
    // The results are original bytes or values from Clamp, so the cast to a byte below loses
    // nothing.
    const Grid result = EnhanceOnePlane(plane);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        out[(static_cast<std::size_t>(y) * width + x) * 3 + c] = static_cast<std::uint8_t>(result(y, x));
  }
  return out;
}

Pixels Zoom(const Pixels& source, int sw, int sh, int dw, int dh, bool clampBetweenPasses) {
  Pixels out(static_cast<std::size_t>(dw) * dh * 3);
  for (int c = 0; c < 3; ++c) {
    auto src = [&](int y, int x) {
      return static_cast<long long>(source[(static_cast<std::size_t>(y) * sw + x) * 3 + c]);
    };
    // Vertical: sw columns, dh rows, unclamped.
    std::vector<long long> mid(static_cast<std::size_t>(sw) * dh);
    // The vertical pass must come first, as in the library: each pass cuts its sums to integers,
    // so swapping them could change the result.
    for (int x = 0; x < sw; ++x)
      for (int d = 0; d < dh; ++d) {
        long long value = sh == dh ? src(d, x) : ResampleAt(double(d * sh) / dh, sh, [&](int u) { return src(u, x); });
        if (clampBetweenPasses) value = Clamp(value);
        mid[static_cast<std::size_t>(d) * sw + x] = static_cast<std::int32_t>(value);
      }
    for (int r = 0; r < dh; ++r)
      for (int d = 0; d < dw; ++d) {
        auto row = [&](int u) { return mid[static_cast<std::size_t>(r) * sw + u]; };
        const long long value = sw == dw ? row(d) : ResampleAt(double(d * sw) / dw, sw, row);
        out[(static_cast<std::size_t>(r) * dw + d) * 3 + c] = static_cast<std::uint8_t>(Clamp(value));
      }
  }
  return out;
}

}  // namespace zun::clarivo::reference
