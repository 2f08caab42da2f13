// Resampling with the quadratic B-spline: each output sample is a weighted sum of five
// source samples around its position, the weights being the B-spline kernel combined with
// the central taps of its interpolating prefilter. Rows are resampled first (kept as
// signed values), then columns, and only the final result is limited to 0..255.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "work_planes.h"

namespace zun::clarivo {
namespace {

// The prefilter taps W(-2..2), in units of 1/10000.
constexpr std::array<std::int64_t, 5> kPrefilter = {416, -2426, 14142, -2426, 416};

// Where the B-spline scaled by 10000 ends in exactly one half, the kernel keeps these
// values (by 40 t, for t = (k - 80) / 40).
struct Tie {
  int m;
  int value;
};
constexpr Tie kTies[] = {{-58, 13},   {58, 12},    {-54, 112},  {54, 112},   {-50, 312},  {50, 312},   {-46, 613},
                         {46, 613},   {-42, 1013}, {42, 1013},  {-38, 1513}, {38, 1513},  {-34, 2113}, {34, 2112},
                         {-30, 2812}, {30, 2812},  {-26, 3613}, {26, 3613},  {-22, 4513}, {22, 4513}};

// Entry k (0..160) is the quadratic B-spline at t = (k - 80) / 40 scaled by 10000, rounded
// to the nearest integer. Eight times the scaled value is an integer: 60000 - 50 m^2 for
// |t| <= 0.5 and 25 (60 - |m|)^2 for 0.5 <= |t| < 1.5, with m = 40 t.
constexpr std::array<std::int64_t, 161> MakeKernel() {
  std::array<std::int64_t, 161> kernel{};
  for (int k = 0; k <= 160; ++k) {
    const int m = k - 80;
    const int a = m < 0 ? -m : m;
    const int eighths = a <= 20 ? 60000 - 50 * m * m : a < 60 ? 25 * (60 - a) * (60 - a) : 0;
    kernel[k] = (eighths + 4) / 8;
    if (eighths % 8 == 4)
      for (const Tie& tie : kTies)
        if (tie.m == m) kernel[k] = tie.value;
  }
  return kernel;
}
constexpr std::array<std::int64_t, 161> kKernel = MakeKernel();
static_assert(kKernel[80] == 7500 && kKernel[40] == 1250 && kKernel[120] == 1250 && kKernel[20] == 0);

// The weight of a source sample at distance t from the position, scaled by 10^8.
std::int64_t Weight(double t) {
  const int r = static_cast<int>(std::trunc(80 * t)) - static_cast<int>(std::trunc(40 * t));
  std::int64_t sum = 0;
  for (int j = -2; j <= 2; ++j) {
    const double distance = t - j;
    if (!(distance > -2 && distance < 2)) continue;
    const int k = 80 + r - 40 * j;
    if (k >= 0 && k <= 160) sum += kPrefilter[j + 2] * kKernel[k];
  }
  return sum;
}

// The five source indices (limited to the line) and weights of one output position.
struct Taps {
  std::array<int, 5> index;
  std::array<std::int64_t, 5> weight;
};

std::vector<Taps> TapsFor(int sourceLength, int outputLength) {
  std::vector<Taps> taps(static_cast<std::size_t>(outputLength));
  for (int d = 0; d < outputLength; ++d) {
    const double q = static_cast<double>(d) * sourceLength / outputLength;
    const int v = static_cast<int>(std::trunc(2 * q)) - static_cast<int>(std::trunc(q));
    for (int n = 0; n < 5; ++n) {
      const int u = v - 2 + n;
      taps[d].index[n] = std::clamp(u, 0, sourceLength - 1);
      taps[d].weight[n] = Weight(q - u);
    }
  }
  return taps;
}

template <typename Sample>
std::int32_t Apply(const Taps& taps, Sample sampleAt) {
  std::int64_t sum = 0;
  for (int n = 0; n < 5; ++n) sum += static_cast<std::int64_t>(sampleAt(taps.index[n])) * taps.weight[n];
  return static_cast<std::int32_t>(sum / 100000000);
}

}  // namespace

void Resample(WorkPlanes& planes, int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight) {
  auto& picture = planes.picture;
  auto& rows = planes.first;

  // Vertical pass into the first plane: sourceWidth columns, destinationHeight rows.
  if (sourceHeight == destinationHeight) {
    for (int y = 0; y < sourceHeight; ++y) std::copy_n(&picture[At(y, 0, 0)], 3 * sourceWidth, &rows[At(y, 0, 0)]);
  } else {
    const std::vector<Taps> taps = TapsFor(sourceHeight, destinationHeight);
    for (int d = 0; d < destinationHeight; ++d)
      for (int x = 0; x < sourceWidth; ++x)
        for (int c = 0; c < 3; ++c) rows[At(d, x, c)] = Apply(taps[d], [&](int u) { return picture[At(u, x, c)]; });
  }

  // Horizontal pass back into the picture plane, limited to 0..255.
  auto clamp = [](std::int32_t value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); };
  if (sourceWidth == destinationWidth) {
    for (int y = 0; y < destinationHeight; ++y)
      for (int i = 0; i < 3 * destinationWidth; ++i) picture[At(y, 0, 0) + i] = clamp(rows[At(y, 0, 0) + i]);
  } else {
    const std::vector<Taps> taps = TapsFor(sourceWidth, destinationWidth);
    for (int y = 0; y < destinationHeight; ++y)
      for (int d = 0; d < destinationWidth; ++d)
        for (int c = 0; c < 3; ++c)
          picture[At(y, d, c)] = clamp(Apply(taps[d], [&](int u) { return rows[At(y, u, c)]; }));
  }
}

}  // namespace zun::clarivo
