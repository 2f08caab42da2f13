// AVX2 forms of the kernels where the wider registers pay: the output conversions. The
// rest of the table is the SSE2 one. This file alone is compiled for AVX2; the table is
// only handed out once the processor is known to have it.
#include "kernels_avx2.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <array>

namespace zun::videodec {

namespace {

inline __m256i Load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

void PackYuy2Avx2(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs) {
  int i = 0;
  for (; i + 16 <= pairs; i += 16) {
    const __m128i u = Load16(cb + i), v = Load16(cr + i);
    const __m256i chroma = _mm256_set_m128i(_mm_unpackhi_epi8(u, v), _mm_unpacklo_epi8(u, v));
    const __m256i luma = Load32(y + 2 * i);
    // In-lane unpacking: pixels 0-7 and 16-23, then 8-15 and 24-31.
    const __m256i lo = _mm256_unpacklo_epi8(luma, chroma);
    const __m256i hi = _mm256_unpackhi_epi8(luma, chroma);
    Store32(dst + 4 * i, _mm256_permute2x128_si256(lo, hi, 0x20));
    Store32(dst + 4 * i + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  if (i < pairs) Sse2Kernels()->packYuy2(dst + 4 * i, y + 2 * i, cb + i, cr + i, pairs - i);
}

void Filter121Avx2(uint8_t* dst, const uint8_t* above, const uint8_t* line, const uint8_t* below, int count) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi16(1);
  int i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i a = Load32(above + i), b = Load32(line + i), c = Load32(below + i);
    __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(c, zero));
    __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(c, zero));
    lo = _mm256_add_epi16(lo, _mm256_slli_epi16(_mm256_unpacklo_epi8(b, zero), 1));
    hi = _mm256_add_epi16(hi, _mm256_slli_epi16(_mm256_unpackhi_epi8(b, zero), 1));
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, one), 2);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, one), 2);
    Store32(dst + i, _mm256_packus_epi16(lo, hi));
  }
  if (i < count) Sse2Kernels()->filter121(dst + i, above + i, line + i, below + i, count - i);
}

void Average2Avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int count) {
  int i = 0;
  for (; i + 32 <= count; i += 32) Store32(dst + i, _mm256_avg_epu8(Load32(a + i), Load32(b + i)));
  if (i < count) Sse2Kernels()->average2(dst + i, a + i, b + i, count - i);
}

// Byte shuffles that interleave 16 blue, 16 green and 16 red samples of a lane into 48
// bytes: [part][colour] gives, for output bytes 16 part .. 16 part + 15, the sample of
// that colour each byte takes (or none).
struct BgrShuffles {
  alignas(32) int8_t index[3][3][32];
};
constexpr BgrShuffles MakeBgrShuffles() {
  BgrShuffles shuffles{};
  for (int part = 0; part < 3; ++part)
    for (int colour = 0; colour < 3; ++colour)
      for (int byte = 0; byte < 32; ++byte) {
        const int j = 16 * part + byte % 16;
        shuffles.index[part][colour][byte] = static_cast<int8_t>(j % 3 == colour ? j / 3 : -128);
      }
  return shuffles;
}
constexpr BgrShuffles kBgrShuffles = MakeBgrShuffles();

inline __m256i Shuffle(__m256i v, int part, int colour) {
  return _mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(kBgrShuffles.index[part][colour])));
}

// The chroma part of each colour for 16 chroma samples, in order, one 16-bit value each
// (see the SSE2 form: the luma part of the sum is a multiple of 8192 and splits off).
inline __m256i ChromaTerm(__m256i uvLo, __m256i uvHi, int32_t weights) {
  const __m256i w = _mm256_set1_epi32(weights);
  const __m256i rounding = _mm256_set1_epi32(4096);
  const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(uvLo, w), rounding), 13);
  const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(uvHi, w), rounding), 13);
  return _mm256_packs_epi32(lo, hi);
}

inline __m256i Colour32(__m256i yA, __m256i yB, __m256i term) {
  return _mm256_packus_epi16(_mm256_add_epi16(yA, _mm256_unpacklo_epi16(term, term)),
                             _mm256_add_epi16(yB, _mm256_unpackhi_epi16(term, term)));
}

// Thirty-two pixels a step.
void Rgb24Avx2(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i sixteen = _mm256_set1_epi16(16);
  const __m256i offset = _mm256_set1_epi16(128);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i u = _mm256_sub_epi16(_mm256_cvtepu8_epi16(Load16(cb + x / 2)), offset);
    const __m256i v = _mm256_sub_epi16(_mm256_cvtepu8_epi16(Load16(cr + x / 2)), offset);
    const __m256i uvLo = _mm256_unpacklo_epi16(u, v), uvHi = _mm256_unpackhi_epi16(u, v);
    const __m256i blue = ChromaTerm(uvLo, uvHi, 16525);
    const __m256i green = ChromaTerm(uvLo, uvHi, (-3209 & 0xFFFF) | (-6660 * 65536));
    const __m256i red = ChromaTerm(uvLo, uvHi, 13075 * 65536);
    // Luma of pixels 0-7 and 16-23, then 8-15 and 24-31, as the terms' pairs lie.
    const __m256i luma = Load32(y + x);
    const __m256i yA = _mm256_sub_epi16(_mm256_unpacklo_epi8(luma, zero), sixteen);
    const __m256i yB = _mm256_sub_epi16(_mm256_unpackhi_epi8(luma, zero), sixteen);
    const __m256i b = Colour32(yA, yB, blue), g = Colour32(yA, yB, green), r = Colour32(yA, yB, red);
    __m256i out[3];
    for (int part = 0; part < 3; ++part)
      out[part] = _mm256_or_si256(_mm256_or_si256(Shuffle(b, part, 0), Shuffle(g, part, 1)), Shuffle(r, part, 2));
    uint8_t* o = dst + 3 * x;
    Store32(o, _mm256_permute2x128_si256(out[0], out[1], 0x20));
    Store32(o + 32, _mm256_permute2x128_si256(out[2], out[0], 0x30));
    Store32(o + 64, _mm256_permute2x128_si256(out[1], out[2], 0x31));
  }
  if (x < width) Sse2Kernels()->rgb24(dst + 3 * x, y + x, cb + x / 2, cr + x / 2, width - x);
}

}  // namespace

const PixelKernels& Avx2KernelTable() {
  static const PixelKernels kernels = [] {
    PixelKernels table = *Sse2Kernels();
    table.name = "avx2";
    table.packYuy2 = &PackYuy2Avx2;
    table.filter121 = &Filter121Avx2;
    table.average2 = &Average2Avx2;
    table.rgb24 = &Rgb24Avx2;
    return table;
  }();
  return kernels;
}

bool Avx2KernelsBuilt() { return true; }

}  // namespace zun::videodec

#else

namespace zun::videodec {
const PixelKernels& Avx2KernelTable() { return *Sse2Kernels(); }
bool Avx2KernelsBuilt() { return false; }
}  // namespace zun::videodec

#endif
