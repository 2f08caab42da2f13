// The fast synthesis against the filter bank written out directly: the 64 x 32 cosine
// matrixing and the windowing of the U vector, in long double.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "../src/synthesis_kernels.h"
#include "audiodec/mpeg_audio_tables.h"
#include "audiodec/polyphase_synthesis.h"

namespace zun::audiodec {
namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

// Serves as the reference for one channel. It keeps the last sixteen 64-value V vectors between
// calls, so the slots of a stream must go through the same object, in order, and a second channel
// would need an object of its own.
class DirectSynthesis {
 public:
  void Synthesize(const double* s, int16_t* pcm) {
    // The newest vector sits at index 0. The copy runs from the top down so that a value is read
    // before its place is overwritten: v_[1023] takes v_[959] first. Running upwards would repeat
    // the newest 64 values through the whole history.
    for (int i = 1023; i >= 64; --i) v_[i] = v_[i - 64];
    for (int i = 0; i < 64; ++i) {
      long double sum = 0;
      // The integer product is multiplied by the long double kPi, which selects the long double
      // cosine. For i = 16 the angle is an odd multiple of pi/2, so v_[16] comes out as zero but
      // for rounding.
      for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * kPi / 64) * s[k];
      v_[i] = sum;
    }
    std::array<long double, 512> u{};
    // Takes the first quarter of each 128-value stretch of V and the last quarter, 96 further on.
    // For i = 1, u[64..95] comes from v_[128..159] and u[96..127] from v_[224..255]; i = 7 ends
    // exactly at v_[1023].
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 32; ++j) {
        u[i * 64 + j] = v_[i * 128 + j];
        u[i * 64 + 32 + j] = v_[i * 128 + 96 + j];
      }
    for (int j = 0; j < 32; ++j) {
      long double sum = 0;
      // One output sample is the sum of 16 products whose taps lie 32 apart, so sample 5 uses taps
      // 5, 37, 69 and so on up to 485.
      for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * kSynthesisWindow[j + 32 * i];
      // Clamping comes before rounding so that the result fits int16_t. lround takes halves away
      // from zero while the pcm kernels round them upwards, so an exact -2.5 gives -3 here and -2
      // there; random input makes such ties very unlikely.
      const long double scaled = std::clamp(sum * 32768, -32768.0L, 32767.0L);
      pcm[j] = static_cast<int16_t>(std::lround(scaled));
    }
  }

 private:
  // Starting from zeros means silence before the first slot; the compared synthesis has to start
  // the same way for the first samples to agree.
  std::array<long double, 1024> v_{};
};

TEST(PolyphaseSynthesis, Dct32IsTheCosineSum) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (int round = 0; round < 20; ++round) {
    double x[32];
    for (double& v : x) v = value(rng);
    double fast[32];
    // Dct32 overwrites its argument, so x is kept for the direct sum.
    std::copy(std::begin(x), std::end(x), fast);
    Dct32(fast);
    for (int k = 0; k < 32; ++k) {
      long double sum = 0;
      for (int n = 0; n < 32; ++n) sum += std::cos((2 * n + 1) * k * kPi / 64) * x[n];
      // The transform is unscaled: output 0 is the plain sum of the inputs and can approach 32 in
      // size, where neighbouring doubles are about 3.6e-15 apart. The tolerance leaves room for a
      // few dozen such steps.
      EXPECT_NEAR(fast[k], static_cast<double>(sum), 1e-13) << "output " << k;
    }
  }
}

TEST(PolyphaseSynthesis, MatchesTheDirectFilterBank) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> value(-0.25, 0.25);
  PolyphaseSynthesis fast;
  DirectSynthesis direct;
  int clipped = 0;
  for (int slot = 0; slot < 200; ++slot) {
    double s[32];
    // Slots 9, 19 and so on reach 1.5 instead of 0.25. Their V vectors stay in the history for 15
    // more slots, so the quieter slots after them are computed from loud history too.
    for (double& v : s) v = value(rng) * (slot % 10 == 9 ? 6.0 : 1.0);  // some slots clip
    int16_t ours[32];
    int16_t expected[32];
    fast.Synthesize(s, ours, 1);
    direct.Synthesize(s, expected);
    for (int j = 0; j < 32; ++j) {
      // Doubles and long doubles differ in their last bits, so the comparison is made on the
      // rounded samples, which must agree exactly.
      ASSERT_EQ(ours[j], expected[j]) << "slot " << slot << " sample " << j;
      clipped += expected[j] == 32767 || expected[j] == -32768;
    }
  }
  // Without a sample at either limit the clipping path would have gone untested, so that counts as
  // a failure.
  EXPECT_GT(clipped, 0);
}

// The kernels of every instruction set against the scalar ones, compared as doubles bit
// for bit (the samples alone would hide a change in the last bits of a sum).
std::vector<const synthesis::Kernels*> WiderKernels() {
  // SSE2 belongs to the x86-64 baseline and needs no check. The levels are ordered, so a processor
  // with AVX-512 gets the AVX2 kernels compared as well.
  std::vector<const synthesis::Kernels*> kernels = {&synthesis::Sse2Kernels()};
  if (DetectSimdLevel() >= SimdLevel::kAvx2)
    kernels.push_back(&synthesis::Avx2Kernels());
  else
    std::printf("this processor has no AVX2: its kernels are not compared\n");
  if (DetectSimdLevel() >= SimdLevel::kAvx512)
    kernels.push_back(&synthesis::Avx512Kernels());
  else
    std::printf("this processor or system has no AVX-512: its kernels are not compared\n");
  return kernels;
}

// Stricter than ==, since 0.0 and -0.0 differ here; a kernel that adds in another order shows up
// even when the rounded samples would agree.
bool SameBits(const double* a, const double* b, size_t count) {
  return std::memcmp(a, b, count * sizeof(double)) == 0;
}

TEST(SynthesisKernels, MatrixingAndWindowingGiveTheScalarBits) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double scales[] = {1e-300, 1e-6, 0.3, 2.0, 1e6};
  const synthesis::Kernels& scalar = synthesis::ScalarKernels();
  for (const synthesis::Kernels* wide : WiderKernels()) {
    for (int round = 0; round < 200; ++round) {
      const double scale = scales[round % std::size(scales)];
      SubbandBlock in;
      for (auto& row : in.rows)
        for (double& value : row) value = unit(rng) * scale;
      // Steps through each lane count from 1 to kSubbandLanes. Only the lanes asked for are
      // compared below, because the arrays of the others are uninitialised.
      const int lanes = 1 + round % kSubbandLanes;
      std::array<std::array<double, 64>, kSubbandLanes> expected;
      std::array<std::array<double, 64>, kSubbandLanes> ours;
      double* expectedLanes[kSubbandLanes];
      double* ourLanes[kSubbandLanes];
      for (int lane = 0; lane < kSubbandLanes; ++lane) {
        expectedLanes[lane] = expected[static_cast<size_t>(lane)].data();
        ourLanes[lane] = ours[static_cast<size_t>(lane)].data();
      }
      scalar.matrix(in, lanes, expectedLanes, synthesis::DctWeights());
      wide->matrix(in, lanes, ourLanes, synthesis::DctWeights());
      for (int lane = 0; lane < lanes; ++lane)
        ASSERT_TRUE(SameBits(expectedLanes[lane], ourLanes[lane], 64))
            << "V vector of lane " << lane << ", round " << round;

      std::array<double, synthesis::kRingValues> ring;
      // The ring gets random values rather than the matrixing output, so the windowing is tested
      // independently of it.
      for (double& value : ring) value = unit(rng) * scale;
      // Offsets advance by one 64-value V vector, which covers each start position in the ring,
      // including those where the window wraps round its end.
      for (int offset = 0; offset < synthesis::kRingValues; offset += 64) {
        double sumsExpected[kSubbands];
        double sums[kSubbands];
        scalar.window(ring.data(), offset, sumsExpected);
        wide->window(ring.data(), offset, sums);
        ASSERT_TRUE(SameBits(sumsExpected, sums, kSubbands)) << "window at offset " << offset << ", round " << round;
      }
      // Two rings at once (where a kernel does that), and two slots of one ring.
      if (wide->windowPair != nullptr) {
        std::array<double, synthesis::kRingValues> other;
        for (double& value : other) value = unit(rng) * scale;
        for (int offset = 0; offset < synthesis::kRingValues; offset += 64) {
          // The second window starts one to nine vectors after the first, wrapped by the mask: in
          // round 3, offset 0 is paired with 256.
          const int otherOffset = (offset + 64 * (1 + round % 9)) & synthesis::kRingMask;
          for (const double* second :
               {static_cast<const double*>(other.data()), static_cast<const double*>(ring.data())}) {
            double expected0[kSubbands];
            double expected1[kSubbands];
            double sums0[kSubbands];
            double sums1[kSubbands];
            scalar.window(ring.data(), offset, expected0);
            scalar.window(second, otherOffset, expected1);
            wide->windowPair(ring.data(), offset, sums0, second, otherOffset, sums1);
            ASSERT_TRUE(SameBits(expected0, sums0, kSubbands))
                << "first window at offset " << offset << ", round " << round;
            ASSERT_TRUE(SameBits(expected1, sums1, kSubbands))
                << "second window at offset " << otherOffset << ", round " << round;
            // The same with the samples made at once: as two channels, and as two slots.
            double both[2 * kSubbands];
            // pcm takes its input channel after channel but writes interleaved samples, so the two
            // sets of sums are laid end to end here.
            std::copy(expected0, expected0 + kSubbands, both);
            std::copy(expected1, expected1 + kSubbands, both + kSubbands);
            int16_t samplesExpected[2 * kSubbands];
            int16_t samples[2 * kSubbands];
            scalar.pcm(both, 2, samplesExpected);
            // The null check on windowPair covers this call too: a kernel set that provides
            // windowPair must also provide windowPairPcm. The flag selects interleaved channels
            // when true, and one slot's samples after the other's when false.
            wide->windowPairPcm(ring.data(), offset, second, otherOffset, true, samples);
            ASSERT_TRUE(std::equal(samplesExpected, samplesExpected + 2 * kSubbands, samples))
                << "two channels, round " << round;
            scalar.pcm(expected0, 1, samplesExpected);
            scalar.pcm(expected1, 1, samplesExpected + kSubbands);
            wide->windowPairPcm(ring.data(), offset, second, otherOffset, false, samples);
            ASSERT_TRUE(std::equal(samplesExpected, samplesExpected + 2 * kSubbands, samples))
                << "two slots, round " << round;
          }
        }
      }
    }
  }
}

// Rounding and clipping at their edges: exact halves (rounded upwards), a hair either side
// (the bias of 32768.5 is added in double precision, so a value within an ulp of 32768
// below a half rounds upwards too), full scale and beyond, signed zeros and denormals.
TEST(SynthesisKernels, PcmConversionRoundsAndClipsAsTheScalarOne) {
  std::vector<double> values;
  for (const double level : {0.0,     0.5,     1.0,     1.5,     2.5,      100.5,    -0.5,     -1.5,     -2.5, -100.5,
                             32766.5, 32767.0, 32767.5, 32768.0, -32767.5, -32768.0, -32768.5, -32769.0, 1e9,  -1e9}) {
    // Dividing by a power of two is exact, so the halves are still exact halves once the kernel
    // scales them back.
    const double at = level / 32768.0;
    values.insert(values.end(), {at, std::nextafter(at, 1e300), std::nextafter(at, -1e300)});
  }
  values.insert(values.end(), {-0.0, 4.9e-324, -4.9e-324, 1e300, -1e300});
  const synthesis::Kernels& scalar = synthesis::ScalarKernels();
  for (int channels = 1; channels <= 2; ++channels) {
    const size_t step = static_cast<size_t>(kSubbands * channels);
    // pcm converts whole blocks, so the list is padded with a value that rounds to 0. With 32
    // subbands the 65 values grow to 96, then to 128 for two channels.
    values.resize((values.size() + step - 1) / step * step, 0.25 / 32768.0);
    for (size_t at = 0; at < values.size(); at += step) {
      int16_t expected[2 * kSubbands];
      scalar.pcm(values.data() + at, channels, expected);
      for (int ch = 0; ch < channels; ++ch)
        for (int j = 0; j < kSubbands; ++j) {
          const double value = values[at + static_cast<size_t>(ch * kSubbands + j)];
          const double scaled = std::clamp(value * 32768.0, -32768.0, 32767.0);
          // Checks the scalar kernel itself before the others are measured against it. For -2.5
          // the sum is 32766.0, giving -2; for 2.5 it is 32771.0, giving 3.
          EXPECT_EQ(expected[j * channels + ch], static_cast<int32_t>(std::floor(scaled + 32768.5)) - 32768) << value;
        }
      for (const synthesis::Kernels* wide : WiderKernels()) {
        int16_t ours[2 * kSubbands];
        wide->pcm(values.data() + at, channels, ours);
        EXPECT_TRUE(std::equal(expected, expected + step, ours)) << channels << " channels, values from " << at;
      }
    }
  }
}

// Every instruction-set variant against the scalar one on random subband samples, bit for
// bit: blocks of one to twelve slots of one or two channels, levels from silence to far
// beyond full scale (clipping), and the zeros and extremes of the sample range.
TEST(PolyphaseSynthesis, EveryVariantGivesTheScalarSamples) {
  std::vector<SimdLevel> levels = {SimdLevel::kSse2};
  if (DetectSimdLevel() >= SimdLevel::kAvx2)
    levels.push_back(SimdLevel::kAvx2);
  else
    std::printf("this processor has no AVX2: its variant is not compared\n");
  if (DetectSimdLevel() >= SimdLevel::kAvx512)
    levels.push_back(SimdLevel::kAvx512);
  else
    std::printf("this processor or system has no AVX-512: its variant is not compared\n");
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double scales[] = {0.0, 1e-9, 0.01, 0.3, 2.0, 40.0};
  for (const SimdLevel level : levels) {
    for (int channels = 1; channels <= 2; ++channels) {
      // Both objects live through all 3000 calls, so their histories are compared too; each level
      // and channel count starts afresh.
      PolyphaseSynthesis scalar(SimdLevel::kScalar);
      PolyphaseSynthesis simd(level);
      // If the constructor settled on another level, the comparison below would pass without
      // testing the intended one.
      ASSERT_EQ(simd.level(), level);
      for (int call = 0; call < 3000; ++call) {
        const int slots = 1 + call % kMaxSlotsPerCall;
        // The scale holds for three calls, so each of the twelve slot counts meets three different
        // scales; with call % 6 it would always meet the same one.
        const double scale = scales[(call / 3) % std::size(scales)];
        SubbandBlock block{};
        for (auto& row : block.rows)
          for (int lane = 0; lane < slots * channels; ++lane) row[static_cast<size_t>(lane)] = unit(rng) * scale;
        // 97 is one more than three times 32, so the chosen subband moves up by one each time. In
        // call 0 the scale is 0 and this is the only nonzero input.
        if (call % 97 == 0) block.rows[static_cast<size_t>(call % kSubbands)][0] = 2.0;  // a lone full-scale line
        int16_t expected[kMaxSlotsPerCall * kSubbands * 2];
        int16_t ours[kMaxSlotsPerCall * kSubbands * 2];
        scalar.Synthesize(block, slots, channels, expected);
        simd.Synthesize(block, slots, channels, ours);
        ASSERT_TRUE(std::equal(expected, expected + slots * kSubbands * channels, ours))
            << "level " << static_cast<int>(level) << ", " << channels << " channels, call " << call;
      }
    }
  }
}

}  // namespace
}  // namespace zun::audiodec
