#include "audiodec/polyphase_synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "audiodec/mpeg_audio_tables.h"

namespace zun::audiodec {

namespace {

// Two doubles in one SSE register (a GCC and Clang vector type); unaligned loads.
using Double2 = double __attribute__((vector_size(16)));

inline Double2 Load2(const double* p) {
  Double2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// 1 / (2 cos((2n + 1) pi / (2N))) for n = 0..N/2-1, for N = 32, 16, 8, 4, 2: the weights of
// the odd half at each stage of the DCT-II decomposition below, stage by stage.
struct DctWeights {
  std::array<double, 16 + 8 + 4 + 2 + 1> w{};
  DctWeights() {
    double* out = w.data();
    for (int n = 32; n >= 2; n /= 2)
      for (int i = 0; i < n / 2; ++i) *out++ = 0.5 / std::cos((2 * i + 1) * std::numbers::pi / (2 * n));
  }
};

// Unnormalised DCT-II of N points, split into the DCT of the sums and the DCT of the
// weighted differences of mirrored inputs (giving the even and the odd outputs).
template <int N>
[[gnu::always_inline]] inline void Dct(double* x, const double* weight) {
  if constexpr (N == 1) {
    return;
  } else {
    constexpr int H = N / 2;
    double sum[H];
    double diff[H];
    for (int n = 0; n < H; ++n) {
      sum[n] = x[n] + x[N - 1 - n];
      diff[n] = (x[n] - x[N - 1 - n]) * weight[n];
    }
    Dct<H>(sum, weight + H);
    Dct<H>(diff, weight + H);
    for (int k = 0; k < H - 1; ++k) {
      x[2 * k] = sum[k];
      x[2 * k + 1] = diff[k] + diff[k + 1];
    }
    x[N - 2] = sum[H - 1];
    x[N - 1] = diff[H - 1];
  }
}

// Scales a filter output to 16 bits, clipped and rounded to nearest (halves upwards).
inline int16_t ToPcm(double value) {
  const double scaled = std::min(std::max(value * 32768.0, -32768.0), 32767.0);
  return static_cast<int16_t>(static_cast<int>(scaled + 32768.5) - 32768);
}

}  // namespace

void Dct32(double* x) {
  static const DctWeights weights;
  Dct<32>(x, weights.w.data());
}

void PolyphaseSynthesis::Synthesize(const double* subbandSamples, int16_t* pcm, int stride) {
  // Matrixing: V[i] = sum over k of cos((16 + i)(2k + 1) pi / 64) S[k], i = 0..63, taken
  // from the DCT-II X of S by the symmetries of the cosine: V[i] = X[i + 16] for i < 16,
  // V[16] = 0, V[i] = -X[48 - i] for 16 < i < 48 and V[i] = -X[i - 48] for i >= 48.
  double x[kSubbands];
  std::copy_n(subbandSamples, kSubbands, x);
  Dct32(x);
  offset_ = (offset_ - 64) & 1023;
  double* v = &v_[offset_];
  for (int i = 0; i < 16; ++i) v[i] = x[i + 16];
  v[16] = 0.0;
  for (int i = 17; i < 48; ++i) v[i] = -x[48 - i];
  for (int i = 48; i < 64; ++i) v[i] = -x[i - 48];

  // Windowing: output j sums D[j + 32 m] U[j + 32 m] over m = 0..15, where U takes the
  // first half of the V vector m/2 slots old for even m, and the second half of the V
  // vector (m - 1)/2 slots old for odd m. With the ring offset a multiple of 64 each half is
  // 32 contiguous values. Sixteen outputs at a time are summed in registers.
  const double* window = kSynthesisWindow.data();
  for (int j0 = 0; j0 < kSubbands; j0 += 16) {
    Double2 sum[8] = {};
    for (int m = 0; m < 16; m += 2) {
      const double* even = &v_[((offset_ + 64 * m) & 1023) + j0];
      const double* odd = &v_[((offset_ + 64 * m + 96) & 1023) + j0];
      const double* dEven = window + 32 * m + j0;
      const double* dOdd = dEven + 32;
#pragma GCC unroll 8
      for (int k = 0; k < 8; ++k)
        sum[k] += Load2(dEven + 2 * k) * Load2(even + 2 * k) + Load2(dOdd + 2 * k) * Load2(odd + 2 * k);
    }
    for (int k = 0; k < 8; ++k) {
      pcm[(j0 + 2 * k) * stride] = ToPcm(sum[k][0]);
      pcm[(j0 + 2 * k + 1) * stride] = ToPcm(sum[k][1]);
    }
  }
}

}  // namespace zun::audiodec
