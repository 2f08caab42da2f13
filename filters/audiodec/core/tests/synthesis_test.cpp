// The fast synthesis against the filter bank written out directly: the 64 x 32 cosine
// matrixing and the windowing of the U vector, in long double.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

#include "audiodec/mpeg_audio_tables.h"
#include "audiodec/polyphase_synthesis.h"

namespace zun::audiodec {
namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

// The reference filter bank. It moves its whole history on every call where the fast one turns a
// ring offset, and evaluates each cosine directly.
class DirectSynthesis {
 public:
  void Synthesize(const double* s, int16_t* pcm) {
    // Runs from the top down, so each value is moved before its place is overwritten.
    for (int i = 1023; i >= 64; --i) v_[i] = v_[i - 64];
    for (int i = 0; i < 64; ++i) {
      long double sum = 0;
      for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * kPi / 64) * s[k];
      v_[i] = sum;
    }
    std::array<long double, 512> u{};
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 32; ++j) {
        // Builds U from alternating halves of the V vectors: for i = 1, u[64..95] comes from
        // v[128..159] and u[96..127] from v[224..255].
        u[i * 64 + j] = v_[i * 128 + j];
        u[i * 64 + 32 + j] = v_[i * 128 + 96 + j];
      }
    for (int j = 0; j < 32; ++j) {
      long double sum = 0;
      for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * kSynthesisWindow[j + 32 * i];
      const long double scaled = std::clamp(sum * 32768, -32768.0L, 32767.0L);
      pcm[j] = static_cast<int16_t>(std::lround(scaled));
    }
  }

 private:
  std::array<long double, 1024> v_{};
};

TEST(PolyphaseSynthesis, Dct32IsTheCosineSum) {
  // A fixed seed repeats the same inputs on every run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (int round = 0; round < 20; ++round) {
    double x[32];
    for (double& v : x) v = value(rng);
    double fast[32];
    std::copy(std::begin(x), std::end(x), fast);
    Dct32(fast);
    for (int k = 0; k < 32; ++k) {
      long double sum = 0;
      for (int n = 0; n < 32; ++n) sum += std::cos((2 * n + 1) * k * kPi / 64) * x[n];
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
    // Every tenth slot reaches up to 1.5 times full scale; the others stay within a quarter of it.
    for (double& v : s) v = value(rng) * (slot % 10 == 9 ? 6.0 : 1.0);  // some slots clip
    int16_t ours[32];
    int16_t expected[32];
    fast.Synthesize(s, ours, 1);
    direct.Synthesize(s, expected);
    for (int j = 0; j < 32; ++j) {
      // The samples must be equal, not merely close. Both filters carry history, so an error in
      // one slot would spread to later ones.
      ASSERT_EQ(ours[j], expected[j]) << "slot " << slot << " sample " << j;
      clipped += expected[j] == 32767 || expected[j] == -32768;
    }
  }
  // Proves that the clipping branch was really reached.
  EXPECT_GT(clipped, 0);
}

}  // namespace
}  // namespace zun::audiodec
