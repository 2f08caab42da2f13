#pragma once

// The two kernels of the synthesis filter bank (the DCT of the matrixing and the windowing)
// written once over a lane type T: double, or a vector of doubles (two for SSE2, four for
// AVX2) used through the compiler's vector operators. Every lane does the scalar
// operations in the scalar order, so each instruction set gives the same results bit for
// bit. This header is included by the file of each instruction set, which is compiled for
// it; everything here has internal linkage so that no copy built for a wider unit can stand
// in for another.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "audiodec/polyphase_synthesis.h"

namespace zun::audiodec::synthesis {

// The kernels of one instruction set.
struct Kernels {
  // The matrixing of lanes [0, lanes) of `in`: the DCT-II of each lane's 32 samples, turned
  // into its 64-value V vector and written to v[lane]. `weights` are the odd-half weights of
  // every DCT stage (DctWeights).
  void (*matrix)(const SubbandBlock& in, int lanes, double* const* v, const double* weights);
  // The 32 filter outputs of a V-vector ring whose newest vector starts at `offset`.
  void (*window)(const double* ring, int offset, double* out);
  // The filter outputs of `channels` channels (32 each, one channel after the other) scaled
  // to 16 bits, clipped and rounded, channels interleaved.
  void (*pcm)(const double* sums, int channels, int16_t* out);
  // Where not null (both or neither): window for two rings at once, the window's values
  // loaded once for both; and that with pcm, as the two channels of a slot (interleaved) or
  // two slots of one channel (the synthesis calls this one; the other lets the tests see
  // the sums).
  void (*windowPair)(const double* ring0, int offset0, double* out0, const double* ring1, int offset1, double* out1);
  void (*windowPairPcm)(const double* ring0, int offset0, const double* ring1, int offset1, bool interleave,
                        int16_t* out);
};

// The V-vector ring of a channel: 32 vectors of 64 values, of which the windowing reads the
// 16 newest; the room beyond lets the matrixing write the vectors of several slots before
// their windowing.
inline constexpr int kRingValues = 2048;
inline constexpr int kRingMask = kRingValues - 1;
static_assert(16 + kMaxSlotsPerCall <= kRingValues / 64, "a call's V vectors fit beside the 16 read");

const Kernels& ScalarKernels();
const Kernels& Sse2Kernels();
const Kernels& Avx2Kernels();
const Kernels& Avx512Kernels();

// 1 / (2 cos((2n + 1) pi / (2N))) for n = 0..N/2-1, for N = 32, 16, 8, 4, 2, stage by stage.
const double* DctWeights();

namespace {

// Two and four doubles as the compiler's vector types (the intrinsics' own types carry an
// aliasing attribute that template arguments drop).
using Double2 = double __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));

template <typename T>
inline constexpr int kLaneCount = sizeof(T) / sizeof(double);

template <typename T>
[[gnu::always_inline]] inline T LoadLanes(const double* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <typename T>
[[gnu::always_inline]] inline void StoreLanes(double* p, T value) {
  std::memcpy(p, &value, sizeof value);
}

template <typename T>
[[gnu::always_inline]] inline T Splat(double value) {
  if constexpr (kLaneCount<T> == 1) {
    return value;
  } else {
    return T{} + value;
  }
}

// Unnormalised DCT-II of N points, split into the DCT of the sums and the DCT of the
// weighted differences of mirrored inputs (giving the even and the odd outputs).
template <int N, typename T>
[[gnu::always_inline]] inline void Dct(T* x, const double* weight) {
  if constexpr (N == 1) {
    return;
  } else {
    constexpr int H = N / 2;
    T sum[H];
    T diff[H];
    for (int n = 0; n < H; ++n) {
      sum[n] = x[n] + x[N - 1 - n];
      diff[n] = (x[n] - x[N - 1 - n]) * Splat<T>(weight[n]);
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

// Writes the lanes of vectors apart: lane l of vector i to v[l][i], for `count` vectors
// (a multiple of the lane count). Each vector type has its own, in its instruction set's file.
template <typename T>
struct Transpose;

template <>
struct Transpose<double> {
  [[gnu::always_inline]] static void Store(const double* vectors, int count, double* const* v) {
    for (int i = 0; i < count; ++i) v[0][i] = vectors[i];
  }
};

// Matrixing: V[i] = sum over k of cos((16 + i)(2k + 1) pi / 64) S[k], i = 0..63, taken from
// the DCT-II X of S by the symmetries of the cosine: V[i] = X[i + 16] for i < 16, V[16] = 0,
// V[i] = -X[48 - i] for 16 < i < 48 and V[i] = -X[i - 48] for i >= 48.
template <typename T>
[[gnu::always_inline]] inline void Matrix(const SubbandBlock& in, int lanes, double* const* v, const double* weights) {
  for (int lane = 0; lane < lanes; lane += kLaneCount<T>) {
    T x[kSubbands];
    for (int sb = 0; sb < kSubbands; ++sb) x[sb] = LoadLanes<T>(&in.rows[sb][lane]);
    Dct<kSubbands>(x, weights);
    T vector[64];
    for (int i = 0; i < 16; ++i) vector[i] = x[i + 16];
    vector[16] = Splat<T>(0.0);
    for (int i = 17; i < 48; ++i) vector[i] = -x[48 - i];
    for (int i = 48; i < 64; ++i) vector[i] = -x[i - 48];
    Transpose<T>::Store(vector, 64, v + lane);
  }
}

// Scales filter outputs to 16 bits, clipped and rounded to nearest (halves upwards):
// min(max(v * 32768, -32768), 32767), plus 32768.5, truncated, minus 32768.
constexpr double kPcmScale = 32768.0;
constexpr double kPcmLow = -32768.0;
constexpr double kPcmHigh = 32767.0;
constexpr double kPcmBias = 32768.5;
constexpr int kPcmOffset = 32768;

template <typename T>
struct Pcm;

template <>
struct Pcm<double> {
  [[gnu::always_inline]] static int32_t Convert(double value) {
    double scaled = value * kPcmScale;
    scaled = scaled < kPcmLow ? kPcmLow : scaled;
    scaled = kPcmHigh < scaled ? kPcmHigh : scaled;
    return static_cast<int>(scaled + kPcmBias) - kPcmOffset;
  }
};

// The vector forms: Pcm<T>::Convert4, in each instruction set's file, converts four values
// the same way to 32-bit integers (within 16 bits after the clipping, so the saturating
// packs below only narrow them).
template <typename T>
[[gnu::always_inline]] inline void ToPcm(const double* sums, int channels, int16_t* out) {
  if constexpr (kLaneCount<T> == 1) {
    for (int ch = 0; ch < channels; ++ch)
      for (int j = 0; j < kSubbands; ++j)
        out[j * channels + ch] = static_cast<int16_t>(Pcm<double>::Convert(sums[ch * kSubbands + j]));
  } else if (channels == 1) {
    for (int j = 0; j < kSubbands; j += 8) {
      const __m128i low = Pcm<T>::Convert4(sums + j);
      const __m128i high = Pcm<T>::Convert4(sums + j + 4);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packs_epi32(low, high));
    }
  } else {
    for (int j = 0; j < kSubbands; j += 4) {
      const __m128i left = Pcm<T>::Convert4(sums + j);
      const __m128i right = Pcm<T>::Convert4(sums + kSubbands + j);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j),
                       _mm_packs_epi32(_mm_unpacklo_epi32(left, right), _mm_unpackhi_epi32(left, right)));
    }
  }
}

// Windowing: output j sums D[j + 32 m] U[j + 32 m] over m = 0..15; U's 64-value block i
// is the first half of the V vector 2i slots old and the second half of the one 2i + 1
// slots old. With the ring offset a multiple of 64 each half is 32 contiguous values. Eight
// vectors of outputs are summed in registers at a time, each as sum + (a b + c d) per
// pair of blocks.
template <typename T>
[[gnu::always_inline]] inline void Window(const double* ring, int offset, double* out) {
  constexpr int kWidth = kLaneCount<T>;
  constexpr int kAccumulators = 8;
  constexpr int kPerPass = kAccumulators * kWidth < kSubbands ? kAccumulators * kWidth : kSubbands;
  constexpr int kUsed = kPerPass / kWidth;
  const double* window = kSynthesisWindow.data();
  for (int j0 = 0; j0 < kSubbands; j0 += kPerPass) {
    T sum[kUsed];
    for (T& s : sum) s = Splat<T>(0.0);
    for (int m = 0; m < 16; m += 2) {
      const double* even = ring + ((offset + 64 * m) & kRingMask) + j0;
      const double* odd = ring + ((offset + 64 * m + 96) & kRingMask) + j0;
      const double* dEven = window + 32 * m + j0;
      const double* dOdd = dEven + 32;
#pragma GCC unroll 8
      for (int k = 0; k < kUsed; ++k)
        sum[k] += LoadLanes<T>(dEven + kWidth * k) * LoadLanes<T>(even + kWidth * k) +
                  LoadLanes<T>(dOdd + kWidth * k) * LoadLanes<T>(odd + kWidth * k);
    }
    for (int k = 0; k < kUsed; ++k) StoreLanes(out + j0 + kWidth * k, sum[k]);
  }
}

}  // namespace

}  // namespace zun::audiodec::synthesis
