// Line-21 caption lines for the tests: code pairs with their parity, and VBI lines of 8-bit
// luma that carry a pair (run-in, start bit, 16 data bits) with noise and offsets, in the
// form the slicer measures and as broadcast.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace zun::renderer::testing {

inline int WithParity(int byte) {
  const int bits = __builtin_popcount(static_cast<unsigned>(byte & 0x7F));
  return (byte & 0x7F) | (bits % 2 == 0 ? 0x80 : 0);
}

// A code pair with odd parity on both bytes, the first byte in the low 8 bits.
inline int Pair(int b1, int b2) {
  return WithParity(b1) | (WithParity(b2) << 8);
}

inline constexpr int kBlankLevel = 16;
inline constexpr int kHighLevel = 96;

// A VBI line of 8-bit luma: blank level 16, a raised-cosine run-in of `run_in_cycles`
// cycles from sample `run_in`, the start bit at sample `start`, then the 16 data bits (the
// first sent first); with noise of up to +-`noise`.
inline std::vector<std::uint8_t> SynthesisedLine(int pair, std::size_t samples, int bit_period, double run_in_cycles,
                                                 int run_in, int start, int noise, unsigned seed) {
  constexpr double kPi = 3.14159265358979323846;
  std::vector<double> level(samples, kBlankLevel);
  const int run_in_samples = static_cast<int>(bit_period * run_in_cycles);
  for (int k = 0; k < run_in_samples && static_cast<std::size_t>(run_in + k) < samples; ++k) {
    level[static_cast<std::size_t>(run_in + k)] =
        kBlankLevel + (kHighLevel - kBlankLevel) * (1 - std::cos(2 * kPi * k / bit_period)) / 2;
  }
  const int bits = 1 | (pair << 1);  // the start bit, then bit 0 first
  for (int bit = 0; bit < 17; ++bit) {
    if ((bits >> bit & 1) == 0) continue;
    for (int k = 0; k < bit_period; ++k) {
      const std::size_t at = static_cast<std::size_t>(start + bit * bit_period + k);
      if (at < samples) level[at] = kHighLevel;
    }
  }
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> jitter(-noise, noise);
  std::vector<std::uint8_t> line(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    line[i] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(level[i])) + jitter(random), 0, 255));
  }
  return line;
}

// The run-in the slicer measures (6.5 cycles at `run_in`) and the start bit `start_offset`
// samples after it.
inline std::vector<std::uint8_t> CaptionLine(int pair, std::size_t samples, int bit_period, int start_offset,
                                             int run_in, int noise, unsigned seed) {
  return SynthesisedLine(pair, samples, bit_period, 6.5, run_in, run_in + start_offset, noise, seed);
}

// A line as broadcast: seven cycles of run-in, two low start bits and the high one.
inline constexpr double kBroadcastRunInCycles = 7;
inline constexpr int kBroadcastStartBits = 9;
inline std::vector<std::uint8_t> BroadcastCaptionLine(int pair, std::size_t samples, int bit_period, int run_in,
                                                      int noise, unsigned seed) {
  return SynthesisedLine(pair, samples, bit_period, kBroadcastRunInCycles, run_in,
                         run_in + kBroadcastStartBits * bit_period, noise, seed);
}

}  // namespace zun::renderer::testing
