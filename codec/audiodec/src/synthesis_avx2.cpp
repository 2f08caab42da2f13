// The synthesis kernels on AVX2, four lanes a vector. This file alone is compiled for AVX2
// (without FMA: a fused multiply-add would round differently from the other variants), and
// it is called only when the processor has it.
#include <immintrin.h>

#include "synthesis_kernels.h"
#include "synthesis_pcm_avx.h"

namespace zun::audiodec::synthesis {

namespace {

template <>
struct Transpose<Double4> {
  [[gnu::always_inline]] static void Store(const Double4* vectors, int count, double* const* v) {
    for (int i = 0; i < count; i += 4) {
      const auto a = static_cast<__m256d>(vectors[i]);
      const auto b = static_cast<__m256d>(vectors[i + 1]);
      const auto c = static_cast<__m256d>(vectors[i + 2]);
      const auto d = static_cast<__m256d>(vectors[i + 3]);
      const __m256d ab0 = _mm256_unpacklo_pd(a, b);  // a0 b0 a2 b2
      const __m256d ab1 = _mm256_unpackhi_pd(a, b);  // a1 b1 a3 b3
      const __m256d cd0 = _mm256_unpacklo_pd(c, d);
      const __m256d cd1 = _mm256_unpackhi_pd(c, d);
      _mm256_storeu_pd(v[0] + i, _mm256_permute2f128_pd(ab0, cd0, 0x20));
      _mm256_storeu_pd(v[1] + i, _mm256_permute2f128_pd(ab1, cd1, 0x20));
      _mm256_storeu_pd(v[2] + i, _mm256_permute2f128_pd(ab0, cd0, 0x31));
      _mm256_storeu_pd(v[3] + i, _mm256_permute2f128_pd(ab1, cd1, 0x31));
    }
  }
};

void MatrixAvx2(const SubbandBlock& in, int lanes, double* const* v, const double* weights) {
  Matrix<Double4>(in, lanes, v, weights);
}

void WindowAvx2(const double* ring, int offset, double* out) {
  Window<Double4>(ring, offset, out);
}

void PcmAvx2(const double* sums, int channels, int16_t* out) {
  ToPcm<Double4>(sums, channels, out);
}

}  // namespace

const Kernels& Avx2Kernels() {
  static constexpr Kernels kernels{&MatrixAvx2, &WindowAvx2, &PcmAvx2, nullptr, nullptr};
  return kernels;
}

}  // namespace zun::audiodec::synthesis
