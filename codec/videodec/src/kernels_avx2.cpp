// AVX2 forms of the kernels where the wider registers pay: the inverse DCT's row pass, the
// transform of two blocks side by side, and the output conversions. The rest of the table is the SSE2 one. This file
// alone is compiled for AVX2; the table is only handed out once the processor is known to have it.
#include "kernels_avx2.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <array>

#include "idct_sse2_parts.h"

namespace zun::videodec {

namespace {

// The row pass on two rows at once: rows r and r + 1 (r even) in the two 128-bit halves,
// each half doing the arithmetic of the SSE2 row pass with its own row's
// multipliers, so the results are the same bits.
struct RowPairCoefficients {
  alignas(32) int16_t even02[16];
  alignas(32) int16_t even46[16];
  alignas(32) int16_t odd13[16];
  alignas(32) int16_t odd57[16];
  alignas(32) int32_t rounding[8];
};

// The multipliers of row `low` in the low half and of row `high` in the high half.
constexpr RowPairCoefficients MakeRowPair(const RowCoefficients& low, const RowCoefficients& high) {
  RowPairCoefficients pair{};
  for (int half = 0; half < 2; ++half) {
    const RowCoefficients& row = half == 0 ? low : high;
    for (int i = 0; i < 8; ++i) {
      pair.even02[8 * half + i] = row.even02[i];
      pair.even46[8 * half + i] = row.even46[i];
      pair.odd13[8 * half + i] = row.odd13[i];
      pair.odd57[8 * half + i] = row.odd57[i];
    }
    for (int i = 0; i < 4; ++i) pair.rounding[4 * half + i] = row.rounding[i];
  }
  return pair;
}

// Rows 2p and 2p + 1 of one block.
constexpr std::array<RowPairCoefficients, 4> MakeRowPairCoefficients() {
  const std::array<RowCoefficients, 8> rows = MakeRowCoefficients();
  std::array<RowPairCoefficients, 4> pairs{};
  for (size_t p = 0; p < 4; ++p) pairs[p] = MakeRowPair(rows[2 * p], rows[2 * p + 1]);
  return pairs;
}

// Row r of two blocks side by side.
constexpr std::array<RowPairCoefficients, 8> MakeSameRowCoefficients() {
  const std::array<RowCoefficients, 8> rows = MakeRowCoefficients();
  std::array<RowPairCoefficients, 8> pairs{};
  for (size_t r = 0; r < 8; ++r) pairs[r] = MakeRowPair(rows[r], rows[r]);
  return pairs;
}

alignas(32) constexpr std::array<RowPairCoefficients, 4> kRowPairs = MakeRowPairCoefficients();
alignas(32) constexpr std::array<RowPairCoefficients, 8> kSameRows = MakeSameRowCoefficients();

inline __m256i LoadConstant(const void* p) {
  return _mm256_load_si256(static_cast<const __m256i*>(p));
}

// The bytes of each half's coefficients in the order (x0, x2, x1, x3, x4, x6, x5, x7).
alignas(32) constexpr int8_t kRowOrder[32] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15,
                                              0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

inline __m256i RowPassPair(__m256i x, const RowPairCoefficients& k) {
  // Lanes of each half (x0, x2, x1, x3, x4, x6, x5, x7): one byte shuffle where SSE2 takes two.
  const __m256i t = _mm256_shuffle_epi8(x, LoadConstant(kRowOrder));
  const __m256i x02 = _mm256_shuffle_epi32(t, 0x00);
  const __m256i x13 = _mm256_shuffle_epi32(t, 0x55);
  const __m256i x46 = _mm256_shuffle_epi32(t, 0xAA);
  const __m256i x57 = _mm256_shuffle_epi32(t, 0xFF);
  __m256i a =
      _mm256_add_epi32(_mm256_madd_epi16(x02, LoadConstant(k.even02)), _mm256_madd_epi16(x46, LoadConstant(k.even46)));
  a = _mm256_add_epi32(a, LoadConstant(k.rounding));
  const __m256i b =
      _mm256_add_epi32(_mm256_madd_epi16(x13, LoadConstant(k.odd13)), _mm256_madd_epi16(x57, LoadConstant(k.odd57)));
  const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(a, b), 11);   // y0 y1 y2 y3
  const __m256i high = _mm256_srai_epi32(_mm256_sub_epi32(a, b), 11);  // y7 y6 y5 y4
  return _mm256_shufflehi_epi16(_mm256_packs_epi32(low, high), _MM_SHUFFLE(0, 1, 2, 3));
}

// The inverse DCT of `block` into x[0..7] (one row each); rows outside `row_mask` are zero,
// so a pair with one such row still gives that row's known result. With Clear, the rows
// read are zeroed.
template <bool Clear>
inline void IdctRowsAvx2(int16_t* block, uint32_t row_mask, __m128i x[8]) {
  for (int p = 0; p < 4; ++p) {
    if ((row_mask >> (2 * p)) & 3) {
      __m256i* pair = reinterpret_cast<__m256i*>(block + 16 * p);
      const __m256i rows = _mm256_loadu_si256(pair);
      if constexpr (Clear) _mm256_storeu_si256(pair, _mm256_setzero_si256());
      const __m256i y = RowPassPair(rows, kRowPairs[static_cast<size_t>(p)]);
      x[2 * p] = _mm256_castsi256_si128(y);
      x[2 * p + 1] = _mm256_extracti128_si256(y, 1);
    } else {
      x[2 * p] = _mm_set1_epi16(ZeroRowResult(2 * p));
      x[2 * p + 1] = _mm_set1_epi16(ZeroRowResult(2 * p + 1));
    }
  }
  IdctColumns(x);
}

inline __m128i Load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline void Store8(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

void IdctAvx2(int16_t* block) {
  __m128i x[8];
  IdctRowsAvx2<false>(block, 0xFF, x);
  for (int r = 0; r < 8; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(block) + r, x[r]);
}

void IdctPutAvx2(uint8_t* dst, ptrdiff_t stride, int16_t* block, uint32_t row_mask) {
  __m128i x[8];
  IdctRowsAvx2<true>(block, row_mask, x);
  for (int r = 0; r < 8; r += 2) {
    const __m128i packed = _mm_packus_epi16(x[r], x[r + 1]);
    Store8(dst, packed);
    Store8(dst + stride, _mm_srli_si128(packed, 8));
    dst += 2 * stride;
  }
}

void IdctAddAvx2(uint8_t* dst, ptrdiff_t stride, int16_t* block, uint32_t row_mask) {
  __m128i x[8];
  IdctRowsAvx2<true>(block, row_mask, x);
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    const __m128i s0 = _mm_adds_epi16(_mm_unpacklo_epi8(Load8(dst), zero), x[r]);
    const __m128i s1 = _mm_adds_epi16(_mm_unpacklo_epi8(Load8(dst + stride), zero), x[r + 1]);
    const __m128i packed = _mm_packus_epi16(s0, s1);
    Store8(dst, packed);
    Store8(dst + stride, _mm_srli_si128(packed, 8));
    dst += 2 * stride;
  }
}

// Two blocks at once: row r of both in y[r], the left block in the low half, then the
// column pass on both. Each half does exactly the operations of the one-block transform.
inline void IdctBlockPair(int16_t* left, int16_t* right, uint32_t row_mask, __m256i y[8]) {
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    if ((row_mask >> r) & 1) {
      __m128i* left_row = reinterpret_cast<__m128i*>(left + 8 * r);
      __m128i* right_row = reinterpret_cast<__m128i*>(right + 8 * r);
      const __m256i rows = _mm256_set_m128i(_mm_loadu_si128(right_row), _mm_loadu_si128(left_row));
      _mm_storeu_si128(left_row, _mm_setzero_si128());
      _mm_storeu_si128(right_row, _mm_setzero_si128());
      y[r] = RowPassPair(rows, kSameRows[static_cast<size_t>(r)]);
    } else {
      y[r] = _mm256_set1_epi16(ZeroRowResult(r));
    }
  }
  IdctColumns(y);
}

// Rows r and r + 1 of the pair (16 samples each) from their 16-bit results.
inline void StorePairRows(uint8_t* dst, ptrdiff_t stride, __m256i upper, __m256i lower) {
  // Packing gives left r, left r + 1 | right r, right r + 1; the permute puts each row's
  // halves together.
  const __m256i rows = _mm256_permute4x64_epi64(_mm256_packus_epi16(upper, lower), _MM_SHUFFLE(3, 1, 2, 0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(rows));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + stride), _mm256_extracti128_si256(rows, 1));
}

void IdctPutPairAvx2(uint8_t* dst, ptrdiff_t stride, int16_t* blocks, uint32_t row_mask) {
  __m256i y[8];
  IdctBlockPair(blocks, blocks + 64, row_mask, y);
  for (int r = 0; r < 8; r += 2, dst += 2 * stride) StorePairRows(dst, stride, y[r], y[r + 1]);
}

void IdctAddPairAvx2(uint8_t* dst, ptrdiff_t stride, int16_t* blocks, uint32_t row_mask) {
  __m256i y[8];
  IdctBlockPair(blocks, blocks + 64, row_mask, y);
  for (int r = 0; r < 8; r += 2, dst += 2 * stride) {
    const __m256i upper = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst)));
    const __m256i lower = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + stride)));
    StorePairRows(dst, stride, _mm256_adds_epi16(upper, y[r]), _mm256_adds_epi16(lower, y[r + 1]));
  }
}

// Rows r and r + 1 of two blocks in their own places, 8 samples each: the left block's (in
// the low halves) at `first`, the right one's at `second`.
inline void StoreRowsApart(uint8_t* first, ptrdiff_t first_stride, uint8_t* second, ptrdiff_t second_stride,
                           __m256i upper, __m256i lower) {
  // Packing gives left r, left r + 1 | right r, right r + 1.
  const __m256i rows = _mm256_packus_epi16(upper, lower);
  const __m128i left = _mm256_castsi256_si128(rows), right = _mm256_extracti128_si256(rows, 1);
  Store8(first, left);
  _mm_storeh_pd(reinterpret_cast<double*>(first + first_stride), _mm_castsi128_pd(left));
  Store8(second, right);
  _mm_storeh_pd(reinterpret_cast<double*>(second + second_stride), _mm_castsi128_pd(right));
}

// Row r of both places widened to 16 bits, the left block's in the low half.
inline __m256i LoadRowApart(const uint8_t* first, const uint8_t* second) {
  return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(Load8(first), Load8(second)));
}

// The transform of two blocks put (Add false) or added into their own places.
template <bool Add>
void IdctTwoAvx2(const BlockPlace* places) {
  __m256i y[8];
  IdctBlockPair(places[0].block, places[1].block, places[0].rows | places[1].rows, y);
  uint8_t* first = places[0].dst;
  uint8_t* second = places[1].dst;
  const ptrdiff_t first_stride = places[0].stride, second_stride = places[1].stride;
  for (int r = 0; r < 8; r += 2, first += 2 * first_stride, second += 2 * second_stride) {
    __m256i upper = y[r], lower = y[r + 1];
    if constexpr (Add) {
      upper = _mm256_adds_epi16(LoadRowApart(first, second), upper);
      lower = _mm256_adds_epi16(LoadRowApart(first + first_stride, second + second_stride), lower);
    }
    StoreRowsApart(first, first_stride, second, second_stride, upper, lower);
  }
}

inline __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void Store32(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
inline __m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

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
  if (i < pairs) Sse2Kernels()->pack_yuy2(dst + 4 * i, y + 2 * i, cb + i, cr + i, pairs - i);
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
inline __m256i ChromaTerm(__m256i uv_lo, __m256i uv_hi, int32_t weights) {
  const __m256i w = _mm256_set1_epi32(weights);
  const __m256i rounding = _mm256_set1_epi32(4096);
  const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(uv_lo, w), rounding), 13);
  const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(uv_hi, w), rounding), 13);
  return _mm256_packs_epi32(lo, hi);
}

inline __m256i Colour32(__m256i y_a, __m256i y_b, __m256i term) {
  return _mm256_packus_epi16(_mm256_add_epi16(y_a, _mm256_unpacklo_epi16(term, term)),
                             _mm256_add_epi16(y_b, _mm256_unpackhi_epi16(term, term)));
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
    const __m256i uv_lo = _mm256_unpacklo_epi16(u, v), uv_hi = _mm256_unpackhi_epi16(u, v);
    const __m256i blue = ChromaTerm(uv_lo, uv_hi, 16525);
    const __m256i green = ChromaTerm(uv_lo, uv_hi, (-3209 & 0xFFFF) | (-6660 * 65536));
    const __m256i red = ChromaTerm(uv_lo, uv_hi, 13075 * 65536);
    // Luma of pixels 0-7 and 16-23, then 8-15 and 24-31, as the terms' pairs lie.
    const __m256i luma = Load32(y + x);
    const __m256i y_a = _mm256_sub_epi16(_mm256_unpacklo_epi8(luma, zero), sixteen);
    const __m256i y_b = _mm256_sub_epi16(_mm256_unpackhi_epi8(luma, zero), sixteen);
    const __m256i b = Colour32(y_a, y_b, blue), g = Colour32(y_a, y_b, green), r = Colour32(y_a, y_b, red);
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
    table.idct = &IdctAvx2;
    table.idct_put = &IdctPutAvx2;
    table.idct_add = &IdctAddAvx2;
    table.idct_put_pair = &IdctPutPairAvx2;
    table.idct_add_pair = &IdctAddPairAvx2;
    table.idct_put_two = &IdctTwoAvx2<false>;
    table.idct_add_two = &IdctTwoAvx2<true>;
    table.pack_yuy2 = &PackYuy2Avx2;
    table.filter121 = &Filter121Avx2;
    table.average2 = &Average2Avx2;
    table.rgb24 = &Rgb24Avx2;
    return table;
  }();
  return kernels;
}

bool Avx2KernelsBuilt() {
  return true;
}

}  // namespace zun::videodec

#else

namespace zun::videodec {
const PixelKernels& Avx2KernelTable() {
  return *Sse2Kernels();
}
bool Avx2KernelsBuilt() {
  return false;
}
}  // namespace zun::videodec

#endif
