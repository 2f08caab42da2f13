/*
 * Turns subband samples into 16-bit PCM with kernels picked by SIMD level. Synthesize first has
 * the matrixing write a V vector per slot and channel into that channel's ring, then moves the
 * ring's offset down 64 values per slot, windows from there into 32 sums and converts these to
 * clipped integers. Rings and offsets outlive the call, so the slots of a stream must arrive in
 * order and one object serves one stream.
 */
#include "audiodec/polyphase_synthesis.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "synthesis_kernels.h"

namespace zun::audiodec {

namespace synthesis {

namespace {

template <>
struct Transpose<Double2> {
  // The count must be even, as values are stored in pairs: vectors[i] holds value i of both lanes,
  // so the low halves go to lane 0's V vector and the high halves to lane 1's.
  [[gnu::always_inline]] static void Store(const Double2* vectors, int count, double* const* v) {
    for (int i = 0; i < count; i += 2) {
      const auto a = static_cast<__m128d>(vectors[i]);
      const auto b = static_cast<__m128d>(vectors[i + 1]);
      _mm_storeu_pd(v[0] + i, _mm_unpacklo_pd(a, b));
      _mm_storeu_pd(v[1] + i, _mm_unpackhi_pd(a, b));
    }
  }
};

template <>
struct Pcm<Double2> {
  // Clips before converting, because _mm_cvttpd_epi32 gives 0x80000000 for values outside the int
  // range. The results land in the low half, where Convert4 can join two pairs with one unpack.
  [[gnu::always_inline]] static __m128i Convert2(const double* values) {
    __m128d scaled = _mm_mul_pd(_mm_loadu_pd(values), _mm_set1_pd(kPcmScale));
    scaled = _mm_max_pd(_mm_set1_pd(kPcmLow), scaled);   // low > v ? low : v
    scaled = _mm_min_pd(_mm_set1_pd(kPcmHigh), scaled);  // high < v ? high : v
    return _mm_cvttpd_epi32(_mm_add_pd(scaled, _mm_set1_pd(kPcmBias)));
  }
  [[gnu::always_inline]] static __m128i Convert4(const double* values) {
    const __m128i truncated = _mm_unpacklo_epi64(Convert2(values), Convert2(values + 2));
    return _mm_sub_epi32(truncated, _mm_set1_epi32(kPcmOffset));
  }
};

void MatrixScalar(const SubbandBlock& in, int lanes, double* const* v, const double* weights) {
  Matrix<double>(in, lanes, v, weights);
}

void WindowScalar(const double* ring, int offset, double* out) {
  Window<double>(ring, offset, out);
}

void PcmScalar(const double* sums, int channels, int16_t* out) {
  ToPcm<double>(sums, channels, out);
}

void MatrixSse2(const SubbandBlock& in, int lanes, double* const* v, const double* weights) {
  Matrix<Double2>(in, lanes, v, weights);
}

void WindowSse2(const double* ring, int offset, double* out) {
  Window<Double2>(ring, offset, out);
}

void PcmSse2(const double* sums, int channels, int16_t* out) {
  ToPcm<Double2>(sums, channels, out);
}

// Weights of the DCT's halving stages, end to end: 16 for n = 32, then 8, 4, 2 and 1. The first is
// 0.5 / cos(pi / 64), about 0.5006, the last 0.5 / cos(pi / 4), about 0.7071. The kernels get a
// bare pointer, so they depend on this order.
struct Weights {
  std::array<double, 16 + 8 + 4 + 2 + 1> w{};
  Weights() {
    double* out = w.data();
    for (int n = 32; n >= 2; n /= 2)
      for (int i = 0; i < n / 2; ++i) *out++ = 0.5 / std::cos((2 * i + 1) * std::numbers::pi / (2 * n));
  }
};

const Weights kWeights;

}  // namespace

const Kernels& ScalarKernels() {
  static constexpr Kernels kernels{&MatrixScalar, &WindowScalar, &PcmScalar, nullptr, nullptr};
  return kernels;
}

const Kernels& Sse2Kernels() {
  static constexpr Kernels kernels{&MatrixSse2, &WindowSse2, &PcmSse2, nullptr, nullptr};
  return kernels;
}

const double* DctWeights() {
  return kWeights.w.data();
}

}  // namespace synthesis

namespace {

// The level must be one the processor can run; it is not checked here.
const synthesis::Kernels& KernelsFor(SimdLevel level) {
  switch (level) {
    case SimdLevel::kAvx512:
      return synthesis::Avx512Kernels();
    case SimdLevel::kAvx2:
      return synthesis::Avx2Kernels();
    case SimdLevel::kSse2:
      return synthesis::Sse2Kernels();
    case SimdLevel::kScalar:
      break;
  }
  return synthesis::ScalarKernels();
}

}  // namespace

// Never picks kScalar, because SSE2 belongs to every x86-64 processor; a caller has to ask for the
// scalar kernels.
SimdLevel DetectSimdLevel() {
  static const SimdLevel level = __builtin_cpu_supports("avx512f") ? SimdLevel::kAvx512
                                 : __builtin_cpu_supports("avx2")  ? SimdLevel::kAvx2
                                                                   : SimdLevel::kSse2;
  return level;
}

PolyphaseSynthesis::PolyphaseSynthesis(SimdLevel level) : level_(level) {}

void Dct32(double* x) {
  synthesis::Dct<kSubbands>(x, synthesis::DctWeights());
}

void PolyphaseSynthesis::Synthesize(const SubbandBlock& block, int slots, int channels, int16_t* pcm) {
  const synthesis::Kernels& kernels = KernelsFor(level_);
  // Every slot's V vector goes into its channel's ring first (the rings have room for them
  // beside the 16 the windowing reads), then the slots are windowed in order.
  double* v[kSubbandLanes];
  double spare[64];  // for the lanes a vector holds beyond the block's
  for (double*& lane : v) lane = spare;
  for (int ch = 0; ch < channels; ++ch) {
    // Newer slots lie lower: from offset 0, slot 0 goes to 1984 and slot 1 to 1920. The offset
    // stays put until the windowing steps through the same positions. With twelve slots placed,
    // the first window's 16 vectors and the 11 later ones take 27 of the ring's 32.
    History& history = history_[static_cast<size_t>(ch)];
    for (int slot = 0; slot < slots; ++slot)
      v[slot * channels + ch] =
          &history.v[static_cast<size_t>((history.offset - 64 * (slot + 1)) & synthesis::kRingMask)];
  }
  kernels.matrix(block, slots * channels, v, synthesis::DctWeights());
  if (kernels.windowPairPcm != nullptr && channels == 2) {
    History& left = history_[0];
    History& right = history_[1];
    for (int slot = 0; slot < slots; ++slot) {
      left.offset = (left.offset - 64) & synthesis::kRingMask;
      right.offset = (right.offset - 64) & synthesis::kRingMask;
      kernels.windowPairPcm(left.v.data(), left.offset, right.v.data(), right.offset, true,
                            pcm + slot * kSubbands * channels);
    }
    return;
  }
  int first = 0;
  if (kernels.windowPairPcm != nullptr) {
    // One channel: two slots at a time.
    History& history = history_[0];
    for (; first + 1 < slots; first += 2) {
      // The earlier slot goes first, so that its 32 samples precede the later one's in the output.
      const int offset0 = (history.offset - 64) & synthesis::kRingMask;
      history.offset = (history.offset - 128) & synthesis::kRingMask;
      kernels.windowPairPcm(history.v.data(), offset0, history.v.data(), history.offset, false,
                            pcm + first * kSubbands);
    }
  }
  // Takes every slot when there is no pair kernel, otherwise at most the odd last one of a single
  // channel.
  for (int slot = first; slot < slots; ++slot) {
    double sums[2 * kSubbands];
    for (int ch = 0; ch < channels; ++ch) {
      History& history = history_[static_cast<size_t>(ch)];
      history.offset = (history.offset - 64) & synthesis::kRingMask;
      kernels.window(history.v.data(), history.offset, sums + ch * kSubbands);
    }
    kernels.pcm(sums, channels, pcm + slot * kSubbands * channels);
  }
}

void PolyphaseSynthesis::Synthesize(const double* subbandSamples, int16_t* pcm, int stride) {
  // Zeroed because a vector kernel may load the lanes beside lane 0; their results end up in the
  // spare buffer.
  SubbandBlock block{};
  for (int sb = 0; sb < kSubbands; ++sb) block.rows[sb][0] = subbandSamples[sb];
  int16_t samples[kSubbands];
  Synthesize(block, 1, 1, samples);
  for (int j = 0; j < kSubbands; ++j) pcm[j * stride] = samples[j];
}

}  // namespace zun::audiodec
