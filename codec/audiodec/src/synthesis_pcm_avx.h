#pragma once

// The conversion of four window sums to 16-bit samples on 256-bit registers, for the files
// compiled for AVX2 or wider. Internal linkage, as in synthesis_kernels.h: each of those
// files keeps its own copy, built for its own instruction set.
#include <immintrin.h>

#include "synthesis_kernels.h"

namespace zun::audiodec::synthesis {

namespace {

// Pcm<double>::Convert of four values in a register.
[[gnu::always_inline]] inline __m128i ConvertFourToPcm(__m256d values) {
  __m256d scaled = _mm256_mul_pd(values, _mm256_set1_pd(kPcmScale));
  scaled = _mm256_max_pd(_mm256_set1_pd(kPcmLow), scaled);   // low > v ? low : v
  scaled = _mm256_min_pd(_mm256_set1_pd(kPcmHigh), scaled);  // high < v ? high : v
  const __m128i truncated = _mm256_cvttpd_epi32(_mm256_add_pd(scaled, _mm256_set1_pd(kPcmBias)));
  return _mm_sub_epi32(truncated, _mm_set1_epi32(kPcmOffset));
}

template <>
struct Pcm<Double4> {
  [[gnu::always_inline]] static __m128i Convert4(const double* values) {
    return ConvertFourToPcm(_mm256_loadu_pd(values));
  }
};

}  // namespace

}  // namespace zun::audiodec::synthesis
