// Colour conversion for the display of video frames.
//
// YUY2 (Y0 U Y1 V per two pixels) becomes RGB with the video renderer's 16.16 fixed-point
// formulas (studio range):
//   R = (76284 (Y - 16) + 104595 (V - 128)) >> 16
//   G = (76284 (Y - 16) - 53281 (V - 128) - 25624 (U - 128)) >> 16
//   B = (76284 (Y - 16) + 132252 (U - 128)) >> 16
// with arithmetic shifts and each result clamped to 0..255. The row routines have a
// scalar form and a SIMD form (SSE4.1, chosen at run time) that give identical bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zun::av {

// One row of `width` pixels (even) into 32-bit pixels B, G, R, 0xFF (QImage's RGB32).
void Yuy2RowToRgb32(const std::uint8_t* yuy2, std::uint8_t* rgb32, int width);
void Yuy2RowToRgb32Scalar(const std::uint8_t* yuy2, std::uint8_t* rgb32, int width);
// Whether the SIMD form runs on this machine.
bool HasSimdColourConversion();

// One row into 24-bit pixels in blue, green, red order.
void Yuy2RowToBgr24(const std::uint8_t* yuy2, std::uint8_t* bgr24, int width);

// A whole YUY2 picture (rows top-down, `yuy2_stride` bytes apart) into a 24-bit
// bottom-up picture of width x 3 bytes a row and no padding: the last source row is
// written first.
void ConvertYuy2ToRgb24(std::uint8_t* destination, const std::uint8_t* source, std::size_t source_stride, int width,
                        int height);

}  // namespace zun::av
