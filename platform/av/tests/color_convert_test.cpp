/*
 * Compares the fast row converter with the scalar one byte for byte, checks the fast one against
 * hand-worked colours, and checks the row order of a whole picture. The first test ties the two
 * row functions together, so the known colours need to go through only one of them.
 */
#include "av/color_convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace zun::av {
namespace {

TEST(ColourConversion, SimdAndScalarGiveTheSameBytesForEveryWidth) {
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> byte(0, 255);
  // Widths are even because two YUY2 pixels share one U and V. Sizes such as 6, 10 and 18 leave
  // pixels over after blocks of 8 or 16.
  for (int width : {2, 6, 8, 10, 16, 18, 720, 1920}) {
    std::vector<std::uint8_t> yuy2(static_cast<std::size_t>(width) * 2);
    for (auto& value : yuy2) value = static_cast<std::uint8_t>(byte(random));
    // The two buffers start with different fills, so a byte that either converter leaves unwritten
    // shows up as a difference.
    std::vector<std::uint8_t> simd(static_cast<std::size_t>(width) * 4, 0x11);
    std::vector<std::uint8_t> scalar(simd.size(), 0x22);
    Yuy2RowToRgb32(yuy2.data(), simd.data(), width);
    Yuy2RowToRgb32Scalar(yuy2.data(), scalar.data(), width);
    EXPECT_EQ(simd, scalar) << "width " << width;
  }
}

// Hand-computed results of the fixed-point formulas, clamps included.
TEST(ColourConversion, KnownColours) {
  struct Case {
    std::uint8_t y, u, v;
    std::uint8_t b, g, r;
  };
  const Case cases[] = {
      {16, 128, 128, 0, 0, 0},         // black
      {235, 128, 128, 254, 254, 254},  // white: 76284 * 219 >> 16 = 254
      {0, 128, 128, 0, 0, 0},          // below black clamps to 0
      {255, 255, 255, 255, 125, 255},  // G = (76284*239 - 53281*127 - 25624*127) >> 16 = 125
      {81, 90, 240, 0, 0, 254},        // the red bar of 100% studio-range bars
  };
  for (const Case& c : cases) {
    // Both pixels get the same luma, so they must come out identical.
    const std::uint8_t yuy2[4] = {c.y, c.u, c.y, c.v};
    std::uint8_t rgb[8] = {};
    Yuy2RowToRgb32(yuy2, rgb, 2);
    EXPECT_EQ(rgb[0], c.b) << int(c.y) << "," << int(c.u) << "," << int(c.v);
    EXPECT_EQ(rgb[1], c.g) << int(c.y) << "," << int(c.u) << "," << int(c.v);
    EXPECT_EQ(rgb[2], c.r) << int(c.y) << "," << int(c.u) << "," << int(c.v);
    EXPECT_EQ(rgb[3], 0xFF);
    EXPECT_EQ(0, std::memcmp(rgb, rgb + 4, 4));
  }
}

TEST(ColourConversion, WholePictureIsWrittenBottomUpWithoutPadding) {
  // Two rows of two pixels: the top row black, the bottom row white.
  const std::uint8_t yuy2[] = {16, 128, 16, 128, 235, 128, 235, 128};
  std::uint8_t rgb24[12] = {};
  ConvertYuy2ToRgb24(rgb24, yuy2, 4, 2, 2);
  // Rows are 2 * 3 = 6 bytes, not rounded up to 8, so the second begins at byte 6.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rgb24[i], 254) << i;  // the last row first
  for (int i = 6; i < 12; ++i) EXPECT_EQ(rgb24[i], 0) << i;
}

}  // namespace
}  // namespace zun::av
