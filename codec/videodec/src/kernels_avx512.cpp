// AVX-512 forms of the inverse DCT kernels (BW, VL, VNNI and VBMI, in 256-bit registers, so the
// clock stays where the 256-bit kernels keep it). The rest of the table is the AVX2 one.
// This file alone is compiled for AVX-512; the table is only handed out once the processor
// is known to have it.
//
// The row pass takes each pair of coefficients (x2p, x2p+1) of a row straight from memory,
// repeated over a whole register, and multiplies and accumulates it into the eight 32-bit
// sums of the row's results at once: no shuffling of the coefficients. The sums are the
// same integers modulo 2^32 as those of the other forms (every product is exact and the
// additions wrap), so the results are the same bits.
#include "kernels_avx512.h"

#if defined(__AVX512BW__) && defined(__AVX512VL__) && defined(__AVX512VNNI__) && defined(__AVX512VBMI__)
#include <immintrin.h>

#include <array>

#include "idct_sse2_parts.h"
#include "kernels_avx2.h"

namespace zun::videodec {

namespace {

// Per set of row multipliers (rows 0 and 4, 1 and 7, 2 and 6, 3 and 5 share one), per
// pair p of coefficients (x2p, x2p+1): the two multipliers of each of the eight results
// y0..y7, result i in 32-bit lane i.
struct RowSums {
  alignas(32) int16_t pair[4][16];
};

constexpr std::array<RowSums, 4> MakeRowSums() {
  std::array<RowSums, 4> sets{};
  for (size_t set = 0; set < 4; ++set) {
    const int32_t* c = idct::kRowSets[set];
    const int32_t c4 = c[0], c2 = c[1], c6 = c[2], c1 = c[3], c3 = c[4], c5 = c[5], c7 = c[6];
    // a0..a3 over x0, x2, x4, x6 and b0..b3 over x1, x3, x5, x7; yi = ai + bi and
    // y7-i = ai - bi for i < 4.
    const int32_t even[4][4] = {{c4, c2, c4, c6}, {c4, c6, -c4, -c2}, {c4, -c6, -c4, c2}, {c4, -c2, c4, -c6}};
    const int32_t odd[4][4] = {{c1, c3, c5, c7}, {c3, -c7, -c1, -c5}, {c5, -c1, c7, c3}, {c7, -c5, c3, -c1}};
    for (int i = 0; i < 8; ++i) {
      const int j = i < 4 ? i : 7 - i;
      const int32_t sign = i < 4 ? 1 : -1;
      for (int p = 0; p < 4; ++p) {
        sets[set].pair[p][2 * i] = static_cast<int16_t>(even[j][p]);
        sets[set].pair[p][2 * i + 1] = static_cast<int16_t>(sign * odd[j][p]);
      }
    }
  }
  return sets;
}

alignas(32) constexpr std::array<RowSums, 4> kRowSums = MakeRowSums();

// The rows of each set of multipliers.
constexpr size_t kRowsOfSet[4][2] = {{0, 4}, {1, 7}, {2, 6}, {3, 5}};

// The column pass's multipliers in every 16-bit lane, taken from memory.
struct ColumnMultipliers {
  alignas(32) int16_t tan1[16], tan2[16], tan3[16], cos4[16];
};
constexpr ColumnMultipliers MakeColumnMultipliers() {
  ColumnMultipliers m{};
  for (int i = 0; i < 16; ++i) {
    m.tan1[i] = idct::kTan1;
    m.tan2[i] = idct::kTan2;
    m.tan3[i] = idct::kTan3MinusOne;
    m.cos4[i] = idct::kCos4;
  }
  return m;
}
alignas(32) constexpr ColumnMultipliers kColumn = MakeColumnMultipliers();

inline __m256i LoadConstant(const void* p) {
  return _mm256_load_si256(static_cast<const __m256i*>(p));
}
inline __m128i LoadConstant128(const void* p) {
  return _mm_load_si128(static_cast<const __m128i*>(p));
}

inline void Columns(__m256i y[8]) {
  IdctColumns(y, LoadConstant(kColumn.tan1), LoadConstant(kColumn.tan2), LoadConstant(kColumn.tan3),
              LoadConstant(kColumn.cos4));
}
inline void Columns(__m128i x[8]) {
  IdctColumns(x, LoadConstant128(kColumn.tan1), LoadConstant128(kColumn.tan2), LoadConstant128(kColumn.tan3),
              LoadConstant128(kColumn.cos4));
}

// sum + the products of each pair of 16-bit lanes of `k` with coefficients x2p and x2p+1
// of the row, taken straight from memory into every 32-bit lane (an operand the compiler
// does not form by itself).
using CoefficientPair = int32_t __attribute__((may_alias));
inline __m256i AddPairProducts(__m256i sum, __m256i k, const int16_t* row, int p) {
  __asm__("vpdpwssd %2%{1to8%}, %1, %0"
          : "+v"(sum)
          : "v"(k), "m"(*reinterpret_cast<const CoefficientPair*>(row + 2 * p)));
  return sum;
}

struct SetMultipliers {
  __m256i pair[4];
};
inline SetMultipliers LoadSet(size_t set) {
  const RowSums& k = kRowSums[set];
  return {{LoadConstant(k.pair[0]), LoadConstant(k.pair[1]), LoadConstant(k.pair[2]), LoadConstant(k.pair[3])}};
}

// The row pass of row r: y0..y7 in 32-bit lanes 0..7, before packing to 16 bits.
inline __m256i RowPass(const int16_t* row, size_t r, const SetMultipliers& k) {
  __m256i sum = _mm256_set1_epi32(idct::kRowRounding[r]);
  for (int p = 0; p < 4; ++p) sum = AddPairProducts(sum, k.pair[p], row, p);
  return _mm256_srai_epi32(sum, 11);
}

// Zeroes the whole block: four stores cost less than a test per pair of rows.
inline void ClearBlock(int16_t* block) {
  for (int p = 0; p < 4; ++p) _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 16 * p), _mm256_setzero_si256());
}

// Two blocks at once: row r of both in y[r], columns 0-3 of the left block, 0-3 of the
// right, 4-7 of the left, 4-7 of the right; the column pass works on each lane alone, so
// the order of the columns is free. The two rows of a set of multipliers go together.
// Both blocks are left zero.
inline void IdctBlockPair(int16_t* left, int16_t* right, uint32_t row_mask, __m256i y[8]) {
#pragma GCC unroll 4
  for (size_t set = 0; set < 4; ++set) {
    const size_t r = kRowsOfSet[set][0], s = kRowsOfSet[set][1];
    if ((row_mask >> r) & 1 || (row_mask >> s) & 1) {
      const SetMultipliers k = LoadSet(set);
      y[r] = _mm256_packs_epi32(RowPass(left + 8 * r, r, k), RowPass(right + 8 * r, r, k));
      y[s] = _mm256_packs_epi32(RowPass(left + 8 * s, s, k), RowPass(right + 8 * s, s, k));
    } else {
      y[r] = _mm256_set1_epi16(ZeroRowResult(static_cast<int>(r)));
      y[s] = _mm256_set1_epi16(ZeroRowResult(static_cast<int>(s)));
    }
  }
  ClearBlock(left);
  ClearBlock(right);
  Columns(y);
}

// Byte indices that widen 16 samples, the left block's 8 then the right one's, to the
// 16-bit lanes of the pair's column order (the odd bytes zeroed by a mask); the right
// block's samples start at byte `second` of the source.
struct WidenIndex {
  alignas(32) int8_t index[32];
};
constexpr WidenIndex MakeWidenIndex(int second) {
  WidenIndex w{};
  for (int lane = 0; lane < 16; ++lane) {
    const int half = lane / 8, block = (lane % 8) / 4, column = 4 * half + lane % 4;
    w.index[2 * lane] = static_cast<int8_t>(block * second + column);
  }
  return w;
}
alignas(32) constexpr WidenIndex kWidenSideBySide = MakeWidenIndex(8);
alignas(32) constexpr WidenIndex kWidenApart = MakeWidenIndex(32);
constexpr __mmask32 kEvenBytes = 0x55555555;

inline __m128i Load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline void Store8(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store16(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Rows r and r + 1 of the pair, 16 samples each, from their 16-bit results.
inline void StorePairRows(uint8_t* dst, ptrdiff_t stride, __m256i upper, __m256i lower) {
  // Packing gives 4 samples each of: left r, right r, left r + 1, right r + 1 | the same
  // for columns 4-7.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i rows = _mm256_permutexvar_epi32(order, _mm256_packus_epi16(upper, lower));
  Store16(dst, _mm256_castsi256_si128(rows));
  Store16(dst + stride, _mm256_extracti128_si256(rows, 1));
}

// Row r of the pair's place widened to 16 bits in the pair's column order.
inline __m256i LoadPairRow(const uint8_t* p) {
  return _mm256_maskz_permutexvar_epi8(kEvenBytes, LoadConstant(kWidenSideBySide.index),
                                       _mm256_castsi128_si256(Load16(p)));
}

void IdctPutPairAvx512(uint8_t* dst, ptrdiff_t stride, int16_t* blocks, uint32_t row_mask) {
  __m256i y[8];
  IdctBlockPair(blocks, blocks + 64, row_mask, y);
  for (int r = 0; r < 8; r += 2, dst += 2 * stride) StorePairRows(dst, stride, y[r], y[r + 1]);
}

void IdctAddPairAvx512(uint8_t* dst, ptrdiff_t stride, int16_t* blocks, uint32_t row_mask) {
  __m256i y[8];
  IdctBlockPair(blocks, blocks + 64, row_mask, y);
  for (int r = 0; r < 8; r += 2, dst += 2 * stride) {
    const __m256i upper = _mm256_adds_epi16(LoadPairRow(dst), y[r]);
    const __m256i lower = _mm256_adds_epi16(LoadPairRow(dst + stride), y[r + 1]);
    StorePairRows(dst, stride, upper, lower);
  }
}

// Rows r and r + 1 of two blocks in their own places, 8 samples each: the left block's at
// `first`, the right one's at `second`.
inline void StoreRowsApart(uint8_t* first, ptrdiff_t first_stride, uint8_t* second, ptrdiff_t second_stride,
                           __m256i upper, __m256i lower) {
  // Left r, left r + 1 | right r, right r + 1.
  const __m256i order = _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7);
  const __m256i rows = _mm256_permutexvar_epi32(order, _mm256_packus_epi16(upper, lower));
  const __m256d both = _mm256_castsi256_pd(rows);
  const __m128d left = _mm256_castpd256_pd128(both);
  __m128d right = _mm256_extractf128_pd(both, 1);
  // Keeps the compiler from taking the upper half twice for the two stores.
  __asm__("" : "+v"(right));
  _mm_storel_pd(reinterpret_cast<double*>(first), left);
  _mm_storeh_pd(reinterpret_cast<double*>(first + first_stride), left);
  _mm_storel_pd(reinterpret_cast<double*>(second), right);
  _mm_storeh_pd(reinterpret_cast<double*>(second + second_stride), right);
}

// Row r of both places widened to 16 bits in the pair's column order.
inline __m256i LoadRowApart(const uint8_t* first, const uint8_t* second) {
  return _mm256_maskz_permutex2var_epi8(kEvenBytes, _mm256_castsi128_si256(Load8(first)),
                                        LoadConstant(kWidenApart.index), _mm256_castsi128_si256(Load8(second)));
}

// The transform of two blocks put (Add false) or added into their own places.
template <bool Add>
void IdctTwoAvx512(const BlockPlace* places) {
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

// The inverse DCT of one block into x[0..7] (one row each). With Clear, the block is left
// zero.
template <bool Clear>
inline void IdctOneBlock(int16_t* block, uint32_t row_mask, __m128i x[8]) {
#pragma GCC unroll 4
  for (size_t set = 0; set < 4; ++set) {
    const size_t r = kRowsOfSet[set][0], s = kRowsOfSet[set][1];
    if ((row_mask >> r) & 1 || (row_mask >> s) & 1) {
      // Columns 0-3 of row r, of row s, 4-7 of row r, of row s; then each row whole.
      const SetMultipliers k = LoadSet(set);
      const __m256i packed = _mm256_packs_epi32(RowPass(block + 8 * r, r, k), RowPass(block + 8 * s, s, k));
      const __m256i rows = _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
      x[r] = _mm256_castsi256_si128(rows);
      x[s] = _mm256_extracti128_si256(rows, 1);
    } else {
      x[r] = _mm_set1_epi16(ZeroRowResult(static_cast<int>(r)));
      x[s] = _mm_set1_epi16(ZeroRowResult(static_cast<int>(s)));
    }
  }
  if constexpr (Clear) ClearBlock(block);
  Columns(x);
}

void IdctAvx512(int16_t* block) {
  __m128i x[8];
  IdctOneBlock<false>(block, 0xFF, x);
  for (int r = 0; r < 8; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(block) + r, x[r]);
}

void IdctPutAvx512(uint8_t* dst, ptrdiff_t stride, int16_t* block, uint32_t row_mask) {
  __m128i x[8];
  IdctOneBlock<true>(block, row_mask, x);
  for (int r = 0; r < 8; r += 2) {
    const __m128i packed = _mm_packus_epi16(x[r], x[r + 1]);
    Store8(dst, packed);
    _mm_storeh_pd(reinterpret_cast<double*>(dst + stride), _mm_castsi128_pd(packed));
    dst += 2 * stride;
  }
}

void IdctAddAvx512(uint8_t* dst, ptrdiff_t stride, int16_t* block, uint32_t row_mask) {
  __m128i x[8];
  IdctOneBlock<true>(block, row_mask, x);
  for (int r = 0; r < 8; r += 2) {
    const __m128i s0 = _mm_adds_epi16(_mm_cvtepu8_epi16(Load8(dst)), x[r]);
    const __m128i s1 = _mm_adds_epi16(_mm_cvtepu8_epi16(Load8(dst + stride)), x[r + 1]);
    const __m128i packed = _mm_packus_epi16(s0, s1);
    Store8(dst, packed);
    _mm_storeh_pd(reinterpret_cast<double*>(dst + stride), _mm_castsi128_pd(packed));
    dst += 2 * stride;
  }
}

}  // namespace

const PixelKernels& Avx512KernelTable() {
  static const PixelKernels kernels = [] {
    PixelKernels table = Avx2KernelTable();
    table.name = "avx512";
    table.idct = &IdctAvx512;
    table.idct_put = &IdctPutAvx512;
    table.idct_add = &IdctAddAvx512;
    table.idct_put_pair = &IdctPutPairAvx512;
    table.idct_add_pair = &IdctAddPairAvx512;
    table.idct_put_two = &IdctTwoAvx512<false>;
    table.idct_add_two = &IdctTwoAvx512<true>;
    return table;
  }();
  return kernels;
}

bool Avx512KernelsBuilt() {
  return true;
}

}  // namespace zun::videodec

#else

#include "kernels_avx2.h"

namespace zun::videodec {
const PixelKernels& Avx512KernelTable() {
  return Avx2KernelTable();
}
bool Avx512KernelsBuilt() {
  return false;
}
}  // namespace zun::videodec

#endif
