// Dequantisation of intra coefficients, MPEG-2 and MPEG-1: the decoded pixels of one
// block equal the inverse transform of the coefficients the standards define.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>

#include "decode_support.h"
#include "stream_writer.h"
#include "videodec/pixel_kernels.h"
#include "videodec/vlc.h"

namespace zun::videodec::testing {
namespace {

struct Coefficient {
  int scan_index;  // zigzag position
  int level;
  int expected;  // the dequantised coefficient
};

struct DequantisationCase {
  const char* name;
  bool mpeg1;
  int scale_code;
  int dc;  // dct_dc value of the block (8-bit precision)
  std::vector<Coefficient> coefficients;
  bool mismatch_toggle;  // MPEG-2: an even sum flips the lowest bit of the last coefficient
};

// Test names show the case name.
void PrintTo(const DequantisationCase& c, std::ostream* out) {
  *out << c.name;
}

class DequantisationTest : public ::testing::TestWithParam<DequantisationCase> {};

TEST_P(DequantisationTest, PixelsFollowTheStandardArithmetic) {
  const DequantisationCase& c = GetParam();
  StreamWriter writer;
  StreamWriter::Sequence sequence;
  sequence.width = 16;
  sequence.height = 16;
  sequence.progressive = true;
  sequence.mpeg1 = c.mpeg1;
  writer.SequenceHeader(sequence);
  StreamWriter::Picture picture;
  picture.framePredFrameDct = true;
  writer.PictureHeader(picture);
  writer.SetQuantiserScaleCode(c.scale_code);
  StreamWriter::Macroblock mb;
  mb.intra = true;
  mb.dc.fill(128);
  mb.dc[0] = c.dc;
  int previous = 0;
  for (const Coefficient& coefficient : c.coefficients) {
    mb.ac[0].emplace_back(coefficient.scan_index - previous - 1, coefficient.level);
    previous = coefficient.scan_index;
  }
  writer.Slice(0, {mb});
  writer.SequenceEnd();
  const DecodeRun run = DecodeStream(writer.bytes());
  ASSERT_EQ(run.frames.size(), 1u);

  std::array<int16_t, 64> block{};
  block[0] = static_cast<int16_t>(8 * c.dc);
  for (const Coefficient& coefficient : c.coefficients)
    block[kZigzagScan[coefficient.scan_index]] = static_cast<int16_t>(coefficient.expected);
  if (c.mismatch_toggle) block[63] = static_cast<int16_t>(block[63] ^ 1);
  ScalarKernels().idct(block.data());
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(run.frames[0].planar[static_cast<size_t>(16 * y + x)], std::clamp<int>(block[8 * y + x], 0, 255))
          << "sample " << x << "," << y;
}

// Default intra weights by zigzag position: 1 and 2 weigh 16, 3 and 5 weigh 19, 28
// weighs 34, 62 and 63 weigh 69 and 83.
INSTANTIATE_TEST_SUITE_P(
    Cases, DequantisationTest,
    ::testing::Values(
        // MPEG-2, quantiser_scale 62: |L| x W x 62 / 16 toward zero, the sign applied to the
        // magnitude, saturation to [-2048, 2047], then mismatch control.
        DequantisationCase{"mpeg2_signs_and_saturation",
                           false,
                           31,
                           100,
                           {{1, -1, -62}, {2, 2047, 2047}, {3, -2047, -2048}, {5, 3, 220}},
                           false},
        DequantisationCase{
            "mpeg2_even_sum_toggles_the_last", false, 1, 64, {{1, -3, -6}, {2, 1, 2}, {63, 1, 10}}, true},
        // quantiser_scale 6: -5 x 19 x 6 / 16 is -35.6 and -7 x 34 x 6 / 16 is -89.25, both
        // toward zero; the sum is even.
        DequantisationCase{"mpeg2_negative_rounds_toward_zero", false, 3, 80, {{3, -5, -35}, {28, -7, -89}}, true},
        // Two of the longest codes (run 0, levels 35 and 36) and an escape (level 100) in a
        // row: the escape reads past what the window held for the three.
        DequantisationCase{
            "mpeg2_long_codes_then_escape", false, 1, 70, {{1, 35, 70}, {2, -36, -72}, {3, 100, 237}}, false},
        // MPEG-1, quantizer_scale as coded: |L| x W x qs / 8 toward zero, made odd toward
        // zero, then clipped.
        DequantisationCase{"mpeg1_rounds_toward_zero", true, 1, 90, {{1, 5, 9}, {2, -128, -255}, {28, -1, -3}}, false},
        DequantisationCase{"mpeg1_clips", true, 31, 120, {{2, -3, -185}, {62, -255, -2048}, {63, 255, 2047}}, false}),
    [](const ::testing::TestParamInfo<DequantisationCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zun::videodec::testing
