// The synthesis kernels on AVX-512, eight lanes a vector. This file alone is compiled for
// AVX-512 with contraction off (AVX-512 has fused multiply-adds, which round once where the
// other variants round twice), and it is called only when the processor and the system
// have it.
#include <immintrin.h>

#include "synthesis_kernels.h"
#include "synthesis_pcm_avx.h"

namespace zun::audiodec::synthesis {

namespace {

using Double8 = double __attribute__((vector_size(64)));

// Eight vectors r0..r7 to their eight columns (column c holds lane c of each): pairs are
// interleaved within 128-bit blocks, then the blocks are gathered twice (as generic
// shuffles, which the compiler turns into unpacks and block shuffles).
[[gnu::always_inline]] inline Double8 EvenBlocks(Double8 a, Double8 b) {
  return __builtin_shufflevector(a, b, 0, 1, 4, 5, 8, 9, 12, 13);
}
[[gnu::always_inline]] inline Double8 OddBlocks(Double8 a, Double8 b) {
  return __builtin_shufflevector(a, b, 2, 3, 6, 7, 10, 11, 14, 15);
}

[[gnu::always_inline]] inline void Transpose8(const Double8* rows, Double8* columns) {
  Double8 t[8];
  for (int r = 0; r < 8; r += 2) {
    const Double8 a = rows[r];
    const Double8 b = rows[r + 1];
    t[r] = __builtin_shufflevector(a, b, 0, 8, 2, 10, 4, 12, 6, 14);      // a0 b0 a2 b2 a4 b4 a6 b6
    t[r + 1] = __builtin_shufflevector(a, b, 1, 9, 3, 11, 5, 13, 7, 15);  // a1 b1 a3 b3 a5 b5 a7 b7
  }
  // u[k] holds columns c and c + 4 of rows 0..3 (u[0..3]) or rows 4..7 (u[4..7]), with
  // c = 0, 2, 1, 3 for k = 0..3.
  Double8 u[8];
  for (int half = 0; half < 8; half += 4) {
    u[half + 0] = EvenBlocks(t[half + 0], t[half + 2]);
    u[half + 1] = OddBlocks(t[half + 0], t[half + 2]);
    u[half + 2] = EvenBlocks(t[half + 1], t[half + 3]);
    u[half + 3] = OddBlocks(t[half + 1], t[half + 3]);
  }
  constexpr int kColumn[4] = {0, 2, 1, 3};
  for (int k = 0; k < 4; ++k) {
    columns[kColumn[k]] = EvenBlocks(u[k], u[k + 4]);
    columns[kColumn[k] + 4] = OddBlocks(u[k], u[k + 4]);
  }
}

// Matrix for eight lanes from `lane` on, with its V vectors made after the transposition:
// the DCT's 32 outputs are transposed (four blocks of eight), and each lane's V vector is
// put together from them as Matrix does it, V = X[16..31], 0, -X[31..1], -X[0..15] (the
// reversed runs by one two-source shuffle a block): half the shuffles of transposing the
// 64 values of V.
[[gnu::always_inline]] inline void MatrixPass8(const SubbandBlock& in, int lane, double* const* v,
                                               const double* weights) {
  Double8 x[kSubbands];
  for (int sb = 0; sb < kSubbands; ++sb) x[sb] = LoadLanes<Double8>(&in.rows[sb][lane]);
  Dct<kSubbands>(x, weights);
  Double8 columns[4][8];
  for (int block = 0; block < 4; ++block) Transpose8(x + 8 * block, columns[block]);
  const Double8 zero = Splat<Double8>(0.0);
  for (int l = 0; l < 8; ++l) {
    // Lane l's X[0..7], X[8..15], X[16..23], X[24..31] and their negations.
    const Double8 x0 = columns[0][l], x1 = columns[1][l], x2 = columns[2][l], x3 = columns[3][l];
    const Double8 n0 = -x0, n1 = -x1, n2 = -x2, n3 = -x3;
    double* out = v[lane + l];
    StoreLanes(out, x2);
    StoreLanes(out + 8, x3);
    StoreLanes(out + 16, __builtin_shufflevector(zero, n3, 0, 15, 14, 13, 12, 11, 10, 9));  // 0, -X31..-X25
    StoreLanes(out + 24, __builtin_shufflevector(n2, n3, 8, 7, 6, 5, 4, 3, 2, 1));          // -X24..-X17
    StoreLanes(out + 32, __builtin_shufflevector(n1, n2, 8, 7, 6, 5, 4, 3, 2, 1));          // -X16..-X9
    StoreLanes(out + 40, __builtin_shufflevector(n0, n1, 8, 7, 6, 5, 4, 3, 2, 1));          // -X8..-X1
    StoreLanes(out + 48, n0);
    StoreLanes(out + 56, n1);
  }
}

// Eight lanes a pass, however few of the last eight the block uses (the spare ones are
// written to the spare vector): for one channel's twelve lanes two passes of eight measure
// faster than eight and four.
void MatrixAvx512(const SubbandBlock& in, int lanes, double* const* v, const double* weights) {
  for (int lane = 0; lane < lanes; lane += 8) MatrixPass8(in, lane, v, weights);
}

void WindowAvx512(const double* ring, int offset, double* out) {
  Window<Double8>(ring, offset, out);
}

[[gnu::always_inline]] inline __m256d Low(Double8 v) {
  return static_cast<__m256d>(Double4{v[0], v[1], v[2], v[3]});
}
[[gnu::always_inline]] inline __m256d High(Double8 v) {
  return static_cast<__m256d>(Double4{v[4], v[5], v[6], v[7]});
}

// Window<Double8> for two rings at once, each output summed as there. The window's values
// are held in registers for both rings (the compiler would otherwise load them again as
// operands of the second ring's products).
[[gnu::always_inline]] inline void WindowPair(const double* ring0, int offset0, const double* ring1, int offset1,
                                              Double8* sum0, Double8* sum1) {
  const double* window = kSynthesisWindow.data();
  for (int k = 0; k < 4; ++k) sum0[k] = sum1[k] = Splat<Double8>(0.0);
  for (int m = 0; m < 16; m += 2) {
    const double* even0 = ring0 + ((offset0 + 64 * m) & kRingMask);
    const double* odd0 = ring0 + ((offset0 + 64 * m + 96) & kRingMask);
    const double* even1 = ring1 + ((offset1 + 64 * m) & kRingMask);
    const double* odd1 = ring1 + ((offset1 + 64 * m + 96) & kRingMask);
    const double* dEven = window + 32 * m;
    const double* dOdd = dEven + 32;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      Double8 a = LoadLanes<Double8>(dEven + 8 * k);
      Double8 c = LoadLanes<Double8>(dOdd + 8 * k);
      asm("" : "+v"(a), "+v"(c));
      sum0[k] += a * LoadLanes<Double8>(even0 + 8 * k) + c * LoadLanes<Double8>(odd0 + 8 * k);
      sum1[k] += a * LoadLanes<Double8>(even1 + 8 * k) + c * LoadLanes<Double8>(odd1 + 8 * k);
    }
  }
}

void WindowPairAvx512(const double* ring0, int offset0, double* out0, const double* ring1, int offset1, double* out1) {
  Double8 sum0[4];
  Double8 sum1[4];
  WindowPair(ring0, offset0, ring1, offset1, sum0, sum1);
  for (int k = 0; k < 4; ++k) {
    StoreLanes(out0 + 8 * k, sum0[k]);
    StoreLanes(out1 + 8 * k, sum1[k]);
  }
}

// WindowPair with its sums turned into samples as ToPcm does while they are in registers:
// the two channels of a slot interleaved, or two slots of one channel one after the other.
void WindowPairPcmAvx512(const double* ring0, int offset0, const double* ring1, int offset1, bool interleave,
                         int16_t* out) {
  Double8 sum0[4];
  Double8 sum1[4];
  WindowPair(ring0, offset0, ring1, offset1, sum0, sum1);
  auto* out128 = reinterpret_cast<__m128i*>(out);
  if (interleave) {
    for (int k = 0; k < 4; ++k) {
      for (int half = 0; half < 2; ++half) {
        const __m128i left = ConvertFourToPcm(half == 0 ? Low(sum0[k]) : High(sum0[k]));
        const __m128i right = ConvertFourToPcm(half == 0 ? Low(sum1[k]) : High(sum1[k]));
        _mm_storeu_si128(out128 + 2 * k + half,
                         _mm_packs_epi32(_mm_unpacklo_epi32(left, right), _mm_unpackhi_epi32(left, right)));
      }
    }
  } else {
    for (int k = 0; k < 4; ++k) {
      _mm_storeu_si128(out128 + k, _mm_packs_epi32(ConvertFourToPcm(Low(sum0[k])), ConvertFourToPcm(High(sum0[k]))));
      _mm_storeu_si128(out128 + 4 + k,
                       _mm_packs_epi32(ConvertFourToPcm(Low(sum1[k])), ConvertFourToPcm(High(sum1[k]))));
    }
  }
}

void PcmAvx512(const double* sums, int channels, int16_t* out) {
  ToPcm<Double4>(sums, channels, out);
}

}  // namespace

const Kernels& Avx512Kernels() {
  static constexpr Kernels kernels{&MatrixAvx512, &WindowAvx512, &PcmAvx512, &WindowPairAvx512, &WindowPairPcmAvx512};
  return kernels;
}

}  // namespace zun::audiodec::synthesis
