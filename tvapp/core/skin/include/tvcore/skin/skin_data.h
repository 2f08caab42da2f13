// The pictures mkskin draws at build time (a skin's bitmaps, the TV window's own pictures):
// per bitmap, rows of runs of one colour (0x00RRGGBB).
#pragma once

#include <cstddef>
#include <cstdint>

struct SkinRun {
  std::uint16_t count;
  std::uint32_t colour;
};

struct SkinBitmapData {
  int id;
  int width;
  int height;
  const SkinRun* runs;
  std::size_t run_count;
};

extern const SkinBitmapData kSkinBitmaps[];
extern const int kSkinBitmapCount;
