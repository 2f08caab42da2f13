#pragma once

// The polyphase synthesis filter bank of MPEG-1 audio for one channel: 32 subband samples
// in, 32 PCM samples out, with the filter history kept between calls.

#include <array>
#include <cstdint>

namespace zun::audiodec {

class PolyphaseSynthesis {
 public:
  // Filters one time slot of 32 subband samples (full scale 1.0) and writes 32 rounded and
  // clipped 16-bit samples to pcm[0], pcm[stride], ... pcm[31 * stride].
  void Synthesize(const double* subbandSamples, int16_t* pcm, int stride);

 private:
  // The 16 most recent 64-value V vectors as a ring; the newest starts at `offset_`.
  alignas(64) std::array<double, 1024> v_{};
  int offset_ = 0;
};

// X[k] = sum over n of x[n] cos((2n + 1) k pi / 64), k = 0..31, in place (a fast DCT-II).
void Dct32(double* x);

}  // namespace zun::audiodec
