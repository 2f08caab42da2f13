// The pixel kernels: accuracy of the inverse DCT and equality of the scalar, SSE2, AVX2 and
// AVX-512 forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "videodec/pixel_kernels.h"

namespace zun::videodec {
namespace {

using Block = std::array<int16_t, 64>;

// The pseudo-random generator of the IEEE 1180-1990 procedure: integers in [-low, high].
class Ieee1180Random {
 public:
  // The mask keeps i at or below 0x7FFFFFFE, so the quotient stays under 1 and the scaled value
  // under low + high + 1. The first call gives i = 1103527590, a quotient of about 0.514; for
  // Next(5, 5) that is 5.65, cut to 5, and the result is 0.
  int Next(int low, int high) {
    state_ = state_ * 1103515245 + 12345;
    const long i = static_cast<long>(state_ & 0x7FFFFFFE);
    double x = static_cast<double>(i) / static_cast<double>(0x7FFFFFFF);
    x *= static_cast<double>(low + high + 1);
    return static_cast<int>(x) - low;
  }

 private:
  // The width of unsigned long does not matter: the low 31 bits of the product and sum depend only
  // on the low 31 bits of the state. Every new generator starts at 1 and repeats the same
  // sequence.
  unsigned long state_ = 1;
};

// Double-precision 8x8 DCT pair of the procedure.
struct ReferenceDct {
  // Basis table: c[u][x] is the weight of sample x in frequency u. Its rows are orthonormal, so
  // the inverse transform can use the same table with the indices' roles swapped.
  double c[8][8];
  ReferenceDct() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x) c[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16.0);
  }
  // Rows first into tmp, then columns, which takes two passes of 512 products instead of one of
  // 4096. The scaling makes a flat block of value v give a DC of 8v and zeros elsewhere, the same
  // scale the tested kernels use.
  void Forward(const double in[64], double out[64]) const {
    double tmp[64];
    for (int y = 0; y < 8; ++y)
      for (int u = 0; u < 8; ++u) {
        double s = 0;
        for (int x = 0; x < 8; ++x) s += c[u][x] * in[8 * y + x];
        tmp[8 * y + u] = s;
      }
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 8; ++u) {
        double s = 0;
        for (int y = 0; y < 8; ++y) s += c[v][y] * tmp[8 * y + u];
        out[8 * v + u] = s;
      }
  }
  // Undoes Forward: the sums run over the frequencies u and v instead of the samples. Nothing is
  // rounded here; the caller rounds once at the end.
  void Inverse(const double in[64], double out[64]) const {
    double tmp[64];
    for (int v = 0; v < 8; ++v)
      for (int x = 0; x < 8; ++x) {
        double s = 0;
        for (int u = 0; u < 8; ++u) s += c[u][x] * in[8 * v + u];
        tmp[8 * v + x] = s;
      }
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        double s = 0;
        for (int v = 0; v < 8; ++v) s += c[v][y] * tmp[8 * v + x];
        out[8 * y + x] = s;
      }
  }
};

// Samples are drawn from [-low, high] and then multiplied by sign, so {256, 255, -1} covers [-255,
// 256].
struct AccuracyCase {
  int low, high, sign;
};

// GoogleTest finds this by argument-dependent lookup and shows a case as, for example, "[-256,
// 255] sign 1" instead of raw bytes.
void PrintTo(const AccuracyCase& c, std::ostream* out) {
  *out << "[-" << c.low << ", " << c.high << "] sign " << c.sign;
}

class IdctAccuracyTest : public ::testing::TestWithParam<AccuracyCase> {};

// IEEE 1180-1990: 10000 blocks per range and sign; peak error 1, per-sample mean square
// error 0.06, overall 0.02, per-sample mean error 0.015, overall 0.0015.
TEST_P(IdctAccuracyTest, MeetsTheIeee1180Limits) {
  const AccuracyCase c = GetParam();
  const ReferenceDct dct;
  // Made afresh for each case, so the two signs of a range see the same blocks, one the negative
  // of the other.
  Ieee1180Random random;
  constexpr int kBlocks = 10000;
  // The signed sums reveal a bias, in which errors of opposite sign cancel; the squares measure
  // the size of the errors whatever their sign.
  double errorSum[64] = {}, square_sum[64] = {};
  int peak = 0;
  for (int n = 0; n < kBlocks; ++n) {
    double pixels[64], coefficients[64], reference[64];
    for (double& p : pixels) p = c.sign * random.Next(c.low, c.high);
    dct.Forward(pixels, coefficients);
    Block block;
    for (int i = 0; i < 64; ++i) {
      // The rounded and clipped values are written back, so the reference inverse starts from
      // exactly the integers the kernel gets. Otherwise the rounding of the coefficients would be
      // counted as error of the kernel.
      coefficients[i] = std::clamp(std::nearbyint(coefficients[i]), -2048.0, 2047.0);
      block[static_cast<size_t>(i)] = static_cast<int16_t>(coefficients[i]);
    }
    dct.Inverse(coefficients, reference);
    ScalarKernels().idct(block.data());
    for (int i = 0; i < 64; ++i) {
      // Both results are limited to the 9-bit range [-256, 255] before they are compared, so
      // differences beyond it do not count.
      const int expected = static_cast<int>(std::clamp(std::nearbyint(reference[i]), -256.0, 255.0));
      const int actual = std::clamp<int>(block[static_cast<size_t>(i)], -256, 255);
      const int error = actual - expected;
      peak = std::max(peak, std::abs(error));
      errorSum[i] += error;
      square_sum[i] += error * error;
    }
  }
  double total_error = 0, total_square = 0;
  for (int i = 0; i < 64; ++i) {
    // Over 10000 blocks this allows a squared sum of 600 at one position, that is, 600 blocks off
    // by one. The mean error limit below allows a net sum of 150.
    EXPECT_LE(square_sum[i] / kBlocks, 0.06) << "sample " << i;
    EXPECT_LE(std::abs(errorSum[i]) / kBlocks, 0.015) << "sample " << i;
    total_error += errorSum[i];
    total_square += square_sum[i];
  }
  EXPECT_LE(peak, 1);
  EXPECT_LE(total_square / (64.0 * kBlocks), 0.02);
  // The signed sums of all 64 positions are added before the absolute value is taken. With 640000
  // samples the limit is a net error of 960; the square limit above comes to 12800.
  EXPECT_LE(std::abs(total_error) / (64.0 * kBlocks), 0.0015);
}

INSTANTIATE_TEST_SUITE_P(Ranges, IdctAccuracyTest,
                         ::testing::Values(AccuracyCase{256, 255, 1}, AccuracyCase{256, 255, -1}, AccuracyCase{5, 5, 1},
                                           AccuracyCase{5, 5, -1}, AccuracyCase{300, 300, 1},
                                           AccuracyCase{300, 300, -1}));

TEST(IdctTest, FlatAndEmptyBlocksTransformExactly) {
  struct Case {
    int16_t dc;
    int16_t expected;
  };
  // A flat block has the value DC / 8, so 1024 gives 128 and 2040 gives 255. The -1024 case shows
  // that idct itself leaves negative samples alone; limiting to 0..255 belongs to the put and add
  // steps.
  for (const PixelKernels* kernels : {&ScalarKernels(), Sse2Kernels()}) {
    if (kernels == nullptr) continue;
    for (const Case c : {Case{0, 0}, Case{8, 1}, Case{1024, 128}, Case{-1024, -128}, Case{2040, 255}}) {
      Block block{};
      block[0] = c.dc;
      kernels->idct(block.data());
      for (int16_t sample : block) ASSERT_EQ(sample, c.expected) << kernels->name << " DC " << c.dc;
    }
  }
}

// A small fast generator: a million blocks stay quick under the sanitizers.
class FastRandom {
 public:
  // The seed must not be zero: shifts and exclusive-ors of a zero state give zero for ever.
  explicit FastRandom(uint64_t seed) : state_(seed) {}
  // A 64-bit xorshift step. The result is taken from bits 16 to 47 of the state.
  uint32_t operator()() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 16);
  }

 private:
  uint64_t state_;
};

// Random blocks: dense full-range, dequantiser range, sparse, and the saturation extremes.
Block RandomBlock(FastRandom& rng, int kind) {
  // Starts out all zero, which the sparse kind relies on. Callers pass a running counter as kind,
  // so the four kinds take turns.
  Block block{};
  switch (kind % 4) {
    case 0:
      for (int16_t& v : block) v = static_cast<int16_t>(rng());
      break;
    case 1:
      // The remainder is made an int before 2048 is taken off, so the subtraction is signed and
      // the range is [-2048, 2047].
      for (int16_t& v : block) v = static_cast<int16_t>(static_cast<int>(rng() % 4096) - 2048);
      break;
    case 2:
      // The three positions may coincide, so the block has at most three non-zero coefficients.
      for (int i = 0; i < 3; ++i) block[rng() % 64] = static_cast<int16_t>(static_cast<int>(rng() % 4096) - 2048);
      break;
    default:
      for (int16_t& v : block) v = (rng() & 1) ? int16_t{32767} : int16_t{-32768};
      // Half of these blocks get a zero tail from a random position on; from position 0 the whole
      // block becomes zero.
      if (rng() & 1) std::fill(block.begin() + static_cast<ptrdiff_t>(rng() % 64), block.end(), int16_t{0});
      break;
  }
  return block;
}

// The rows of a block holding a non-zero coefficient, bit r for row r.
uint32_t RowsOf(const Block& block) {
  // A single coefficient at index 17 lies in row 2 and gives the mask 4. An all-zero block gives
  // 0.
  uint32_t rows = 0;
  for (int i = 0; i < 64; ++i)
    if (block[static_cast<size_t>(i)] != 0) rows |= 1u << (i / 8);
  return rows;
}

// The wide forms against the scalar one; a form the processor lacks is skipped.
class WideKernelsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string name = GetParam();
    // Any name other than the first two selects AVX-512, so a new form needs its own branch here
    // as well as an entry in the suite's list.
    wide_ = name == "sse2" ? Sse2Kernels() : name == "avx2" ? Avx2Kernels() : Avx512Kernels();
    // A skip in SetUp keeps the test body from running, so the tests may use wide_ without
    // checking it for null.
    if (wide_ == nullptr) GTEST_SKIP() << "no " << name << " on this processor";
  }
  const PixelKernels& scalar_ = ScalarKernels();
  const PixelKernels* wide_ = nullptr;
};

// Compares idct in place on each block. On every eighth block it also compares the combined
// transform-and-store calls with the scalar transform followed by a separate put_block or
// add_block.
TEST_P(WideKernelsTest, IdctGivesTheScalarBitsOnAMillionBlocks) {
  const PixelKernels* sse2 = Sse2Kernels();
  // A form that borrows all three SSE2 functions would only repeat the run made for "sse2". One
  // that replaces any of them is still tested.
  if (wide_ != sse2 && wide_->idct == sse2->idct && wide_->idct_put == sse2->idct_put &&
      wide_->idct_add == sse2->idct_add)
    GTEST_SKIP() << wide_->name << " uses the SSE2 transform";
  FastRandom rng(1180);
  constexpr int kStride = 8;
  for (int n = 0; n < 1000000; ++n) {
    Block a = RandomBlock(rng, n);
    // Some blocks keep only a few rows, as most coded blocks do.
    if (n % 3 == 1) {
      // Each bit keeps or clears one whole row, so the zero rows may lie anywhere, not just at the
      // bottom.
      const uint32_t keep = rng() & 0xFF;
      for (int i = 0; i < 64; ++i)
        if (!((keep >> (i / 8)) & 1)) a[static_cast<size_t>(i)] = 0;
    }
    // Kept because idct overwrites its input, while the combined calls below need the coefficients
    // as they were.
    const Block coefficients = a;
    Block b = a;
    scalar_.idct(a.data());
    wide_->idct(b.data());
    ASSERT_EQ(a, b) << "block " << n;
    if (n % 8 != 0) continue;
    // Transform with put or add, given the rows in use or any wider mask.
    const uint32_t rows = RowsOf(coefficients) | (rng() & 0xFF);
    std::array<uint8_t, 64> before;
    for (uint8_t& v : before) v = static_cast<uint8_t>(rng());
    std::array<uint8_t, 64> expected_put{}, expected_add = before, put{}, add = before;
    // Here a already holds the scalar transform's output, so only the storing step is left to do.
    scalar_.put_block(expected_put.data(), kStride, a.data());
    scalar_.add_block(expected_add.data(), kStride, a.data());
    // Two copies, since each combined call clears the coefficients it is given.
    Block for_put = coefficients, for_add = coefficients;
    wide_->idct_put(put.data(), kStride, for_put.data(), rows);
    wide_->idct_add(add.data(), kStride, for_add.data(), rows);
    ASSERT_EQ(put, expected_put) << "block " << n;
    ASSERT_EQ(add, expected_add) << "block " << n;
    // The callee has to clear the block, including when the mask names more rows than were in use.
    ASSERT_EQ(for_put, Block{}) << "block " << n << " is left zero";
    ASSERT_EQ(for_add, Block{}) << "block " << n << " is left zero";
  }
}

// Two blocks side by side in one call: the scalar transform of each, placed next to each
// other, with the rows either block uses; the same two blocks each in its own place; and
// the blocks are left zero.
TEST_P(WideKernelsTest, BlockPairsGiveTheScalarBitsOfEachBlock) {
  FastRandom rng(2);
  constexpr int kStride = 16;
  for (int n = 0; n < 100000; ++n) {
    // The first block's coefficients fill entries 0 to 63, the second's 64 to 127.
    std::array<int16_t, 128> pair;
    Block halves[2];
    uint32_t rows = 0;
    for (int half = 0; half < 2; ++half) {
      // Adding half gives the two blocks different kinds: for n = 3, one of saturation extremes
      // beside a dense one.
      halves[half] = RandomBlock(rng, n + half);
      const uint32_t keep = (n % 2 == 0) ? 0xFF : rng() & 0xFF;  // often only a few rows
      for (int i = 0; i < 64; ++i)
        if (!((keep >> (i / 8)) & 1)) halves[half][static_cast<size_t>(i)] = 0;
      // The pair calls take one mask for both blocks, so it must be the union. Row 0 in one and
      // row 5 in the other give 0x21, and each block is then transformed with a named row that may
      // be empty.
      rows |= RowsOf(halves[half]);
      std::copy(halves[half].begin(), halves[half].end(), pair.begin() + 64 * half);
    }
    std::array<uint8_t, 128> before;
    for (uint8_t& v : before) v = static_cast<uint8_t>(rng());
    std::array<uint8_t, 128> expected_put{}, expected_add = before, put{}, add = before;
    for (int half = 0; half < 2; ++half) {
      Block transformed = halves[half];
      scalar_.idct(transformed.data());
      // The second block lands 8 bytes to the right, in columns 8 to 15 of the same 16-byte lines.
      scalar_.put_block(expected_put.data() + 8 * half, kStride, transformed.data());
      scalar_.add_block(expected_add.data() + 8 * half, kStride, transformed.data());
    }
    std::array<int16_t, 128> for_put = pair, for_add = pair;
    wide_->idct_put_pair(put.data(), kStride, for_put.data(), rows);
    wide_->idct_add_pair(add.data(), kStride, for_add.data(), rows);
    ASSERT_EQ(put, expected_put) << "pair " << n;
    ASSERT_EQ(add, expected_add) << "pair " << n;
    ASSERT_EQ(for_put, (std::array<int16_t, 128>{})) << "pair " << n << " is left zero";
    ASSERT_EQ(for_add, (std::array<int16_t, 128>{})) << "pair " << n << " is left zero";

    // The same two blocks each in a place of its own, with strides of their own.
    constexpr ptrdiff_t kFirstStride = 24, kSecondStride = 40;
    // The lines are 24 and 40 bytes long but only the first 8 bytes of each belong to the block.
    // The two different strides would expose a kernel that used one of them for both blocks.
    std::array<uint8_t, 8 * kFirstStride> first_put{}, first_add{};
    std::array<uint8_t, 8 * kSecondStride> second_put{}, second_add{};
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        // The add targets start with the same background as the two halves of the pair, so
        // expected_add holds for them too.
        first_add[static_cast<size_t>(r * kFirstStride + c)] = before[static_cast<size_t>(r * kStride + c)];
        second_add[static_cast<size_t>(r * kSecondStride + c)] = before[static_cast<size_t>(r * kStride + 8 + c)];
      }
    Block blocks[2][2] = {{halves[0], halves[1]}, {halves[0], halves[1]}};  // [put, add][block]
    // Unlike the pair calls, each place carries its own row mask, not the union.
    const BlockPlace puts[2] = {{first_put.data(), kFirstStride, blocks[0][0].data(), RowsOf(halves[0])},
                                {second_put.data(), kSecondStride, blocks[0][1].data(), RowsOf(halves[1])}};
    const BlockPlace adds[2] = {{first_add.data(), kFirstStride, blocks[1][0].data(), RowsOf(halves[0])},
                                {second_add.data(), kSecondStride, blocks[1][1].data(), RowsOf(halves[1])}};
    wide_->idct_put_two(puts);
    wide_->idct_add_two(adds);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        // The expected samples still lie in the 16-byte layout: for r = 2, c = 3 the first block's
        // is at 35 and the second's at 43.
        const size_t left = static_cast<size_t>(r * kStride + c), right = left + 8;
        ASSERT_EQ(first_put[static_cast<size_t>(r * kFirstStride + c)], expected_put[left]) << "two places " << n;
        ASSERT_EQ(second_put[static_cast<size_t>(r * kSecondStride + c)], expected_put[right]) << "two places " << n;
        ASSERT_EQ(first_add[static_cast<size_t>(r * kFirstStride + c)], expected_add[left]) << "two places " << n;
        ASSERT_EQ(second_add[static_cast<size_t>(r * kSecondStride + c)], expected_add[right]) << "two places " << n;
      }
    // Nothing written beside the blocks.
    for (size_t i = 0; i < first_put.size(); ++i) ASSERT_TRUE(i % kFirstStride < 8 || first_put[i] == 0) << n;
    for (size_t i = 0; i < second_put.size(); ++i) ASSERT_TRUE(i % kSecondStride < 8 || second_put[i] == 0) << n;
    for (const auto& pair_of_blocks : blocks)
      for (const Block& block : pair_of_blocks) ASSERT_EQ(block, Block{}) << "two places " << n << " are left zero";
  }
}

// Blocks with only a DC coefficient take the shortest way through the transform: every
// DC value gives the full transform's result.
TEST_P(WideKernelsTest, DcOnlyBlocksGiveTheFullTransformForEveryDcValue) {
  constexpr int kStride = 8;
  // The counter is an int because an int16_t could never pass 32767 and the loop would not end.
  for (int dc = -32768; dc <= 32767; ++dc) {
    Block block{};
    block[0] = static_cast<int16_t>(dc);
    Block transformed = block;
    scalar_.idct(transformed.data());
    std::array<uint8_t, 64> before;
    // The cast wraps modulo 256. As 37 is odd, the 64 background samples all differ, so one
    // written to the wrong position shows up; the dc term moves the pattern from one value to the
    // next.
    for (int i = 0; i < 64; ++i) before[static_cast<size_t>(i)] = static_cast<uint8_t>(dc * 7 + i * 37);
    std::array<uint8_t, 64> expected_put{}, expected_add = before;
    scalar_.put_block(expected_put.data(), kStride, transformed.data());
    scalar_.add_block(expected_add.data(), kStride, transformed.data());
    // The scalar table's own combined calls are checked as well, since they too can take a short
    // way that differs from its plain idct.
    for (const PixelKernels* kernels : {&scalar_, wide_}) {
      std::array<uint8_t, 64> put{}, add = before;
      Block for_put = block, for_add = block;
      // Mask 1 names row 0 only. For a DC of 0 it names a row that is in fact empty, which is
      // allowed.
      kernels->idct_put(put.data(), kStride, for_put.data(), 1);
      kernels->idct_add(add.data(), kStride, for_add.data(), 1);
      ASSERT_EQ(put, expected_put) << kernels->name << " DC " << dc;
      ASSERT_EQ(add, expected_add) << kernels->name << " DC " << dc;
      ASSERT_EQ(for_put, Block{}) << kernels->name << " leaves the block zero";
      ASSERT_EQ(for_add, Block{}) << kernels->name << " leaves the block zero";
    }
  }
}

// Both forms work on equal copies of the target, and the whole buffers are compared, so writes
// outside the intended area fail as well as wrong samples.
TEST_P(WideKernelsTest, PixelKernelsGiveTheScalarBits) {
  FastRandom rng(601);
  constexpr int kStride = 160;
  std::vector<uint8_t> source(kStride * 20), before(kStride * 17);
  for (int n = 0; n < 3000; ++n) {
    // Every other round the extremes alone: black and white samples, full-scale chroma.
    for (uint8_t& v : source) v = n % 2 == 0 ? static_cast<uint8_t>(rng()) : (rng() & 1 ? 255 : 0);
    for (uint8_t& v : before) v = static_cast<uint8_t>(rng());
    for (int average = 0; average < 2; ++average)
      for (int half = 0; half < 4; ++half)
        for (int width = 0; width < 2; ++width) {
          std::vector<uint8_t> a = before, b = before;
          // Gives 4, 8 or 16 rows.
          const int rows = 4 << (rng() % 3);
          // Starting one byte into the source keeps the kernels from relying on aligned reads.
          scalar_.predict[average][half][width](a.data(), kStride, source.data() + 1, kStride, rows);
          wide_->predict[average][half][width](b.data(), kStride, source.data() + 1, kStride, rows);
          ASSERT_EQ(a, b) << "average " << average << " half " << half << " width " << width;
        }
    // Both directions in one pass: the put from the first reference, then the average
    // from the second.
    for (int first = 0; first < 4; ++first)
      for (int second = 0; second < 4; ++second)
        for (int width = 0; width < 2; ++width) {
          std::vector<uint8_t> a = before, b = before;
          const int rows = 4 << (rng() % 3);
          const uint8_t* one = source.data() + 1;
          // Two lines down and four samples across from the first reference, so swapped or doubled
          // references give different pixels.
          const uint8_t* other = source.data() + 2 * kStride + 5;
          scalar_.predict[0][first][width](a.data(), kStride, one, kStride, rows);
          // The order matters: the put must come first, because the averaging call mixes the
          // second reference into what the target then holds.
          scalar_.predict[1][second][width](a.data(), kStride, other, kStride, rows);
          wide_->predict_both.kernels[first][second][width](b.data(), kStride, one, other, kStride, rows);
          ASSERT_EQ(a, b) << "both: first " << first << " second " << second << " width " << width;
        }
    // A 4:2:0 macroblock from one reference in one call: the three puts of its planes,
    // from the scalar table as from the wide one. The chroma goes below the luma.
    std::vector<uint8_t> target(kStride * 24);
    // Random content, so that a byte wrongly written between or beside the planes is seen.
    for (uint8_t& v : target) v = static_cast<uint8_t>(rng());
    for (int luma = 0; luma < 4; ++luma)
      for (int chroma = 0; chroma < 4; ++chroma) {
        constexpr ptrdiff_t kChromaStride = kStride / 2;
        const uint8_t* src = source.data() + 1;
        const uint8_t* cb = src + 2 * kStride + 3;
        const uint8_t* cr = src + 2 * kStride + 45;
        std::vector<uint8_t> expected = target;
        uint8_t* dst = expected.data();
        // Width index 0 serves the luma block and index 1 the narrower chroma blocks, with 16 and
        // 8 rows.
        scalar_.predict[0][luma][0](dst, kStride, src, kStride, 16);
        scalar_.predict[0][chroma][1](dst + 16 * kStride, kChromaStride, cb, kChromaStride, 8);
        scalar_.predict[0][chroma][1](dst + 16 * kStride + 40, kChromaStride, cr, kChromaStride, 8);
        // The scalar macroblock kernel is held to the same three separate puts, not taken as the
        // reference itself.
        for (const PixelKernels* kernels : {&scalar_, wide_}) {
          std::vector<uint8_t> b = target;
          uint8_t* out = b.data();
          kernels->predict_macroblock.kernels[luma][chroma](
              {out, out + 16 * kStride, out + 16 * kStride + 40, src, cb, cr, kStride, kChromaStride});
          ASSERT_EQ(expected, b) << kernels->name << " macroblock: luma " << luma << " chroma " << chroma;
        }
      }
    // These values go to put and add without a transform, so full-range and extreme residuals test
    // the saturation to 0..255.
    Block residual = RandomBlock(rng, n);
    // Pointers to members let one loop body run the same table entry from both forms.
    for (auto place : {&PixelKernels::put_block, &PixelKernels::add_block}) {
      std::vector<uint8_t> a = before, b = before;
      (scalar_.*place)(a.data(), kStride, residual.data());
      (wide_->*place)(b.data(), kStride, residual.data());
      ASSERT_EQ(a, b);
    }
    // Lengths across the 16- and 32-pixel steps and their tails.
    const int count = 1 + static_cast<int>(rng() % 150);
    // The 640 bytes leave room beyond the longest output, 450 bytes for 150 RGB pixels. The
    // buffers are not cleared between kernels, which is sound because each assertion has just
    // shown them equal.
    std::vector<uint8_t> a(4 * kStride, 0), b(4 * kStride, 0);
    // The length here is count / 2, so a count of 1 tests a call with nothing to do.
    scalar_.pack_yuy2(a.data(), source.data(), source.data() + kStride, source.data() + 2 * kStride, count / 2);
    wide_->pack_yuy2(b.data(), source.data(), source.data() + kStride, source.data() + 2 * kStride, count / 2);
    ASSERT_EQ(a, b) << "pack_yuy2 " << count;
    scalar_.filter121(a.data(), source.data(), source.data() + kStride, source.data() + 2 * kStride, count);
    wide_->filter121(b.data(), source.data(), source.data() + kStride, source.data() + 2 * kStride, count);
    ASSERT_EQ(a, b) << "filter121 " << count;
    scalar_.average2(a.data(), source.data(), source.data() + kStride, count);
    wide_->average2(b.data(), source.data(), source.data() + kStride, count);
    ASSERT_EQ(a, b) << "average2 " << count;
    scalar_.rgb24(a.data(), source.data(), source.data() + kStride, source.data() + 2 * kStride, count);
    wide_->rgb24(b.data(), source.data(), source.data() + kStride, source.data() + 2 * kStride, count);
    ASSERT_EQ(a, b) << "rgb24 " << count;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, WideKernelsTest, ::testing::Values("sse2", "avx2", "avx512"));

TEST(KernelChoiceTest, TheDefaultIsTheWidestFormThereIs) {
  // Tried from widest to narrowest; a null table means the form is not available, and the scalar
  // one is the last resort. The check below compares addresses, so each accessor must return the
  // same table object on every call.
  const PixelKernels* expected = Avx512Kernels() != nullptr ? Avx512Kernels()
                                 : Avx2Kernels() != nullptr ? Avx2Kernels()
                                 : Sse2Kernels() != nullptr ? Sse2Kernels()
                                                            : &ScalarKernels();
  EXPECT_EQ(&DefaultKernels(), expected);
}

TEST(OutputKernelsTest, ConvertKnownColoursByTheFixedPointConversion) {
  struct Case {
    uint8_t y, cb, cr;
    uint8_t blue, green, red;
  };
  // With neutral chroma of 128 all three channels come to 100 - 16 = 84: luma loses its offset but
  // is not stretched. The second colour is a strong red, with blue and green at the lower limit of
  // 0.
  for (const Case c : {Case{100, 128, 128, 84, 84, 84}, Case{81, 90, 240, 0, 0, 244}}) {
    // The two pixels share a single Cb and Cr sample, as chroma at half the horizontal resolution
    // requires.
    const uint8_t y[2] = {c.y, c.y}, cb[1] = {c.cb}, cr[1] = {c.cr};
    uint8_t rgb[6];
    ScalarKernels().rgb24(rgb, y, cb, cr, 2);
    // The bytes of a pixel are stored blue first and red last, whatever the array's name suggests.
    // Only the first of the two pixels is compared.
    EXPECT_EQ(rgb[0], c.blue);
    EXPECT_EQ(rgb[1], c.green);
    EXPECT_EQ(rgb[2], c.red);
  }
}

}  // namespace
}  // namespace zun::videodec
