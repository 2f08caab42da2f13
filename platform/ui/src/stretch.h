// Draws a rectangle of a picture in packed DIB rows into a 32-bit picture, scaled to a
// target rectangle, and only where the target is visible: the rows and columns that no
// visible pixel needs are never read.
//
// Target pixel (x, y) of a w x h target from a sw x sh source rectangle samples the source
// at its centre, u = (x + 1/2) sw / w - 1/2 (the same for v):
// - nearest: the source pixel floor((x + 1/2) sw / w);
// - bilinear: u in 16.16 fixed point (floored, limited to 0 .. sw - 1), the two pixels
//   floor(u) and the next one blended by the 8-bit fraction of u (pixel_kernels.h), first
//   along each row, then those rows blended down by the fraction of v.
// A mirrored side takes the unmirrored result's pixels in reverse order. Source pixels
// outside the picture are black; every pixel drawn is opaque.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pixel_kernels.h"

namespace zun::ui::detail {

// Packed rows of a picture as a DIB holds them (1, 4 or 8 bits through a colour table, 24
// bits blue, green, red, or 32 bits with an unused fourth byte).
struct DibRows {
  const std::uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  int bit_count = 32;
  bool bottom_up = false;
  std::span<const QRgb> palette;

  // Row `y` counted from the top.
  const std::uint8_t* Row(int y) const { return bits + (bottom_up ? height - 1 - y : y) * stride; }
};

// The rows of a 32-bit picture.
DibRows RowsOf(const QImage& image);

enum class StretchFilter { Nearest, Bilinear };

// How a target pixel combines with the source pixel: the raster operations that take a
// source (SRCCOPY, SRCPAINT, SRCAND, SRCINVERT, NOTSRCCOPY).
enum class PixelOp { Copy, Or, And, Xor, NotCopy };

struct Stretch {
  QRect source;  // rows counted from the top; may reach outside the picture
  QRect target;
  bool mirror_x = false;
  bool mirror_y = false;
  StretchFilter filter = StretchFilter::Nearest;
  PixelOp op = PixelOp::Copy;
};

// Draws the part of `stretch.target` inside `visible` into `image` (32 bits per pixel).
void StretchRows(const DibRows& from, const Stretch& stretch, const QRegion& visible, QImage& image,
                 const PixelKernels& kernels = DefaultPixelKernels());

}  // namespace zun::ui::detail
