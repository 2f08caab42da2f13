#pragma once

// The polyphase synthesis filter bank of MPEG-1 audio: 32 subband samples per time slot and
// channel in, 32 PCM samples out, with each channel's filter history kept between calls.
//
// The filter runs on the widest vector unit the processor has (chosen at run time). Every
// variant does the same double-precision operations in the same order for each output, so
// they all give the same samples, bit for bit.

#include <array>
#include <cstdint>

#include "audiodec/mpeg_audio_tables.h"

namespace zun::audiodec {

// The instruction sets the filter bank has a variant for.
enum class SimdLevel { kScalar, kSse2, kAvx2, kAvx512 };

// The widest variant this processor runs.
SimdLevel DetectSimdLevel();

// Time slots of one or two channels, gathered for one call: lane `slot * channels + channel`
// of every subband row holds that slot's sample of that channel (full scale 1.0). The DCT of
// the matrixing runs on several lanes at once, so the more lanes a call fills, the fewer
// vector lanes go spare: a block holds twelve slots of two channels (a Layer I frame, or
// the four granules of a Layer II frame that share their scale factors).
inline constexpr int kSubbandLanes = 24;
inline constexpr int kMaxSlotsPerCall = 12;
struct SubbandBlock {
  alignas(64) std::array<std::array<double, kSubbandLanes>, kSubbands> rows;
};

class PolyphaseSynthesis {
 public:
  explicit PolyphaseSynthesis(SimdLevel level = DetectSimdLevel());

  SimdLevel level() const { return level_; }

  // Filters `slots` time slots of `channels` channels (slots <= kMaxSlotsPerCall and
  // slots * channels <= kSubbandLanes)
  // from `block`, slot after slot, and writes slots * 32 * channels rounded and clipped
  // 16-bit samples to `pcm`, channels interleaved.
  void Synthesize(const SubbandBlock& block, int slots, int channels, int16_t* pcm);

  // One time slot of channel 0: 32 samples to pcm[0], pcm[stride], ... pcm[31 * stride].
  void Synthesize(const double* subbandSamples, int16_t* pcm, int stride);

 private:
  // The most recent 64-value V vectors of a channel as a ring of 32; the newest starts at
  // `offset`.
  struct History {
    alignas(64) std::array<double, 2048> v{};
    int offset = 0;
  };

  SimdLevel level_;
  std::array<History, 2> history_;
};

// X[k] = sum over n of x[n] cos((2n + 1) k pi / 64), k = 0..31, in place (a fast DCT-II).
void Dct32(double* x);

}  // namespace zun::audiodec
