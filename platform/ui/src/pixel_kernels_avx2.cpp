// AVX2 forms of the pixel kernels, giving the scalar forms' bytes. This file alone is
// compiled for AVX2; its table is only handed out once the processor is known to have it.
#include "pixel_kernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <cstring>

namespace zun::ui::detail {
namespace {

// A function, not a constant: nothing of this file may run before the processor is checked.
__m256i Opaque() {
  return _mm256_set1_epi32(static_cast<int>(0xFF000000u));
}

// The scalar forms finish what the vector loops leave.
const PixelKernels& Tail() {
  return ScalarPixelKernels();
}

void Bgr24ToRgb32(const std::uint8_t* in, std::uint32_t* out, int count) {
  // Four pixels (12 bytes) from each 16-byte half; each half's load reads 4 bytes beyond its
  // pixels, so the loop stops while 10 pixels (30 bytes) are still there.
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int i = 0;
  for (; i + 10 <= count; i += 8) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i + 12));
    const __m256i pixels = _mm256_shuffle_epi8(_mm256_set_m128i(high, low), spread);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(pixels, Opaque()));
  }
  Tail().bgr24_to_rgb32(in + 3 * i, out + i, count - i);
}

void Rgb32Opaque(const std::uint8_t* in, std::uint32_t* out, int count) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(pixels, Opaque()));
  }
  Tail().rgb32_opaque(in + 4 * i, out + i, count - i);
}

void Pick(const std::uint8_t* row, const std::int32_t* index, std::uint32_t* out, int count) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i));
    const __m256i pixels = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), at, 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(pixels, Opaque()));
  }
  Tail().pick(row, index + i, out + i, count - i);
}

// (a (256 - w) + b w + 128) >> 8 on 16-bit channels.
__m256i Blend16(__m256i a, __m256i b, __m256i weight) {
  const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(256), weight);
  const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(a, keep), _mm256_mullo_epi16(b, weight));
  return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), 8);
}

void BlendPairs(const std::uint32_t* row, const std::int32_t* index, const std::uint64_t* weight, std::uint32_t* out,
                int count) {
  // The pairs' first pixels to the low half, their second pixels to the high half.
  const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index + i));
    // Each 64-bit lane holds row[index] and row[index + 1].
    const __m256i pairs = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(row), at, 4);
    const __m256i parted = _mm256_permutevar8x32_epi32(pairs, split);
    const __m256i first = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(parted));
    const __m256i second = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(parted, 1));
    const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + i));
    const __m256i blended = Blend16(first, second, weights);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(blended, blended), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
  }
  Tail().blend_pairs(row, index + i, weight + i, out + i, count - i);
}

void BlendRows(const std::uint32_t* a, const std::uint32_t* b, int weight, std::uint32_t* out, int count) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weights = _mm256_set1_epi16(static_cast<short>(weight));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i from = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i to = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i low = Blend16(_mm256_unpacklo_epi8(from, zero), _mm256_unpacklo_epi8(to, zero), weights);
    const __m256i high = Blend16(_mm256_unpackhi_epi8(from, zero), _mm256_unpackhi_epi8(to, zero), weights);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(low, high));
  }
  Tail().blend_rows(a + i, b + i, weight, out + i, count - i);
}

}  // namespace

const PixelKernels* Avx2PixelKernelTable() {
  static constexpr PixelKernels kernels{&Bgr24ToRgb32, &Rgb32Opaque, &Pick, &BlendPairs, &BlendRows};
  return &kernels;
}

}  // namespace zun::ui::detail

#else

namespace zun::ui::detail {

const PixelKernels* Avx2PixelKernelTable() {
  return nullptr;
}

}  // namespace zun::ui::detail

#endif
