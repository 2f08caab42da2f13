// The library-wide work planes: 480 rows of 640 pixels x 3 samples each, row pitch 640
// pixels, never cleared between calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "clarivo/clarivo.h"

namespace zun::clarivo {

inline constexpr int kPlaneWidth = kClarivoMaxWidth;
inline constexpr int kPlaneHeight = kClarivoMaxHeight;
inline constexpr std::size_t kSamples = std::size_t{kPlaneWidth} * kPlaneHeight * 3;

// The index of sample c of pixel (x, y).
constexpr std::size_t At(int y, int x, int c) {
  return (static_cast<std::size_t>(y) * kPlaneWidth + x) * 3 + c;
}

struct WorkPlanes {
  std::array<std::uint8_t, kSamples> picture;
  std::array<std::int32_t, kSamples> first;
  std::array<std::int32_t, kSamples> second;
  std::array<std::uint8_t, kSamples> smoothed;

  void Load(const BYTE* pixels, int width, int height) {
    for (int y = 0; y < height; ++y)
      std::memcpy(&picture[At(y, 0, 0)], pixels + static_cast<std::size_t>(y) * width * 3, std::size_t{3} * width);
  }
  void Store(BYTE* pixels, int width, int height) const {
    for (int y = 0; y < height; ++y)
      std::memcpy(pixels + static_cast<std::size_t>(y) * width * 3, &picture[At(y, 0, 0)], std::size_t{3} * width);
  }
};

// Sharpens the picture held in planes.picture (width x height) in place.
void Enhance(WorkPlanes& planes, int width, int height);
// Resamples planes.picture (source size) to the destination size, left in planes.picture.
void Resample(WorkPlanes& planes, int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight);

}  // namespace zun::clarivo
