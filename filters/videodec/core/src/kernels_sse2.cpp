// SSE2 forms of the pixel kernels; each gives the same bits as its scalar form.
#include "videodec/pixel_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <array>

#include "idct_constants.h"

namespace zun::videodec {

namespace {

// Multiplier vectors of the row pass, per row: the even part against (x0, x2) and
// (x4, x6), the odd part against (x1, x3) and (x5, x7); each 32-bit lane yields one of
// a0..a3 or b0..b3.
struct RowCoefficients {
  // RowPass reads these arrays with aligned loads, which fault on an address that is not a
  // multiple of 16, so the alignment must stay on each member.
  alignas(16) int16_t even02[8];
  alignas(16) int16_t even46[8];
  alignas(16) int16_t odd13[8];
  alignas(16) int16_t odd57[8];
  // Holds the same value four times, one for each 32-bit sum of the even part.
  alignas(16) int32_t rounding[4];
};

// Lays the seven factors of each row out as signed word pairs, so that one multiply-add per
// register forms two terms of four sums at once. Rows may share a factor set through kRowSetOfRow
// while each still takes its own rounding.
constexpr std::array<RowCoefficients, 8> MakeRowCoefficients() {
  std::array<RowCoefficients, 8> rows{};
  for (int r = 0; r < 8; ++r) {
    const int32_t* c = idct::kRowSets[idct::kRowSetOfRow[r]];
    // The set is stored in the order c4, c2, c6, c1, c3, c5, c7, not by index. Each factor and its
    // negative must fit in 16 bits, because the multiply-add takes signed words and the casts
    // would wrap silently.
    const int16_t c4 = static_cast<int16_t>(c[0]), c2 = static_cast<int16_t>(c[1]),
                  c6 = static_cast<int16_t>(c[2]), c1 = static_cast<int16_t>(c[3]),
                  c3 = static_cast<int16_t>(c[4]), c5 = static_cast<int16_t>(c[5]),
                  c7 = static_cast<int16_t>(c[6]);
    // Read in pairs: a0 takes c4*x0 + c2*x2, a1 takes c4*x0 + c6*x2, a2 takes c4*x0 - c6*x2 and a3
    // takes c4*x0 - c2*x2. The next array adds the x4 and x6 terms in the same lane order.
    const int16_t even02[8] = {c4, c2, c4, c6, c4, static_cast<int16_t>(-c6), c4, static_cast<int16_t>(-c2)};
    const int16_t even46[8] = {c4, c6, static_cast<int16_t>(-c4), static_cast<int16_t>(-c2),
                               static_cast<int16_t>(-c4), c2, c4, static_cast<int16_t>(-c6)};
    // Together with odd57, lane 0 gives b0 = c1*x1 + c3*x3 + c5*x5 + c7*x7, and lane 1 gives b1 =
    // c3*x1 - c7*x3 - c1*x5 - c5*x7. The pairs must keep the lane order of the even part, since
    // RowPass adds and subtracts a and b lane by lane.
    const int16_t odd13[8] = {c1, c3, c3, static_cast<int16_t>(-c7), c5, static_cast<int16_t>(-c1), c7, static_cast<int16_t>(-c5)};
    const int16_t odd57[8] = {c5, c7, static_cast<int16_t>(-c1), static_cast<int16_t>(-c5), c7, c3, c3, static_cast<int16_t>(-c1)};
    for (int i = 0; i < 8; ++i) {
      rows[r].even02[i] = even02[i];
      rows[r].even46[i] = even46[i];
      rows[r].odd13[i] = odd13[i];
      rows[r].odd57[i] = odd57[i];
    }
    for (int i = 0; i < 4; ++i) rows[r].rounding[i] = idct::kRowRounding[r];
  }
  return rows;
}

// Built at compile time, so the transform has no set-up step or initialisation order to respect.
alignas(16) constexpr std::array<RowCoefficients, 8> kRows = MakeRowCoefficients();

// One-dimensional transform of a single row. It splits the row into an even part a and an odd part
// b, then gets outputs 0 to 3 from a + b and outputs 7 to 4 from a - b. With x0 alone nonzero, b
// is 0 and all eight outputs equal (c4*x0 + rounding) >> 11.
inline __m128i RowPass(__m128i x, const RowCoefficients& k) {
  // Lanes (x0, x2, x1, x3, x4, x6, x5, x7).
  __m128i t = _mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
  t = _mm_shufflehi_epi16(t, _MM_SHUFFLE(3, 1, 2, 0));
  // Each shuffle repeats one 32-bit pair across the register, so the four lanes of a multiply-add
  // see the same two inputs with different factors.
  const __m128i x02 = _mm_shuffle_epi32(t, 0x00);
  const __m128i x13 = _mm_shuffle_epi32(t, 0x55);
  const __m128i x46 = _mm_shuffle_epi32(t, 0xAA);
  const __m128i x57 = _mm_shuffle_epi32(t, 0xFF);
  __m128i a = _mm_add_epi32(_mm_madd_epi16(x02, _mm_load_si128(reinterpret_cast<const __m128i*>(k.even02))),
                            _mm_madd_epi16(x46, _mm_load_si128(reinterpret_cast<const __m128i*>(k.even46))));
  // Added to the even part only, so it enters both a + b and a - b with the same sign. In the odd
  // part it would be subtracted from the second half.
  a = _mm_add_epi32(a, _mm_load_si128(reinterpret_cast<const __m128i*>(k.rounding)));
  const __m128i b = _mm_add_epi32(_mm_madd_epi16(x13, _mm_load_si128(reinterpret_cast<const __m128i*>(k.odd13))),
                                  _mm_madd_epi16(x57, _mm_load_si128(reinterpret_cast<const __m128i*>(k.odd57))));
  const __m128i low = _mm_srai_epi32(_mm_add_epi32(a, b), 11);   // y0 y1 y2 y3
  const __m128i high = _mm_srai_epi32(_mm_sub_epi32(a, b), 11);  // y7 y6 y5 y4
  // Packing saturates to 16 bits and leaves y0 y1 y2 y3 y7 y6 y5 y4; the shuffle reverses the
  // upper four words into natural order.
  return _mm_shufflehi_epi16(_mm_packs_epi32(low, high), _MM_SHUFFLE(0, 1, 2, 3));
}

// Transforms 64 consecutive coefficients in place: rows first, then columns. After the row pass
// each register holds one row, so every vertical operation works on eight columns at once and no
// transpose is needed. The loads and stores accept an unaligned block.
void IdctSse2(int16_t* block) {
  __m128i* rows = reinterpret_cast<__m128i*>(block);
  __m128i x[8];
  // Row r must go with kRows[r], as factors and rounding are chosen per row.
  for (int r = 0; r < 8; ++r) x[r] = RowPass(_mm_loadu_si128(rows + r), kRows[r]);

  const __m128i tan1 = _mm_set1_epi16(idct::kTan1);
  const __m128i tan2 = _mm_set1_epi16(idct::kTan2);
  const __m128i tan3 = _mm_set1_epi16(idct::kTan3MinusOne);
  const __m128i cos4 = _mm_set1_epi16(idct::kCos4);

  // The high-word multiply yields (a * b) >> 16 and drops the fraction at each step. Reordering
  // these expressions into algebraically equal ones can change the low bits, and with them the
  // match with the scalar form.
  const __m128i tp17 = _mm_adds_epi16(x[1], _mm_mulhi_epi16(x[7], tan1));
  const __m128i tm17 = _mm_subs_epi16(_mm_mulhi_epi16(x[1], tan1), x[7]);
  // The multiplier is the tangent less one, so the input is added back after the multiply: x +
  // x*(t - 1) = x*t. This keeps the constant within a signed word.
  const __m128i tp35 = _mm_adds_epi16(x[3], _mm_adds_epi16(x[5], _mm_mulhi_epi16(x[5], tan3)));
  const __m128i tm35 = _mm_subs_epi16(_mm_adds_epi16(x[3], _mm_mulhi_epi16(x[3], tan3)), x[5]);
  const __m128i b0 = _mm_adds_epi16(tp17, tp35);
  const __m128i b3 = _mm_subs_epi16(tm17, tm35);
  const __m128i s = _mm_subs_epi16(tp17, tp35);
  const __m128i d = _mm_adds_epi16(tm17, tm35);
  const __m128i h1 = _mm_mulhi_epi16(_mm_adds_epi16(s, d), cos4);
  const __m128i h2 = _mm_mulhi_epi16(_mm_subs_epi16(s, d), cos4);
  // The high-word multiply divides by 65536, so doubling the result makes cos4 count in units of
  // 1/32768. The doubling has to follow the multiply to give the same truncation.
  const __m128i b1 = _mm_adds_epi16(h1, h1);
  const __m128i b2 = _mm_adds_epi16(h2, h2);
  const __m128i tp26 = _mm_adds_epi16(x[2], _mm_mulhi_epi16(x[6], tan2));
  const __m128i tm26 = _mm_subs_epi16(_mm_mulhi_epi16(x[2], tan2), x[6]);
  const __m128i tp04 = _mm_adds_epi16(x[0], x[4]);
  const __m128i tm04 = _mm_subs_epi16(x[0], x[4]);
  const __m128i a0 = _mm_adds_epi16(tp04, tp26);
  const __m128i a3 = _mm_subs_epi16(tp04, tp26);
  const __m128i a1 = _mm_adds_epi16(tm04, tm26);
  const __m128i a2 = _mm_subs_epi16(tm04, tm26);
  // The shift rounds down and no bias is added here; the only rounding terms are those the row
  // pass put in. Rows 0 to 3 take the sums and rows 7 to 4 the matching differences.
  _mm_storeu_si128(rows + 0, _mm_srai_epi16(_mm_adds_epi16(a0, b0), 6));
  _mm_storeu_si128(rows + 1, _mm_srai_epi16(_mm_adds_epi16(a1, b1), 6));
  _mm_storeu_si128(rows + 2, _mm_srai_epi16(_mm_adds_epi16(a2, b2), 6));
  _mm_storeu_si128(rows + 3, _mm_srai_epi16(_mm_adds_epi16(a3, b3), 6));
  _mm_storeu_si128(rows + 4, _mm_srai_epi16(_mm_subs_epi16(a3, b3), 6));
  _mm_storeu_si128(rows + 5, _mm_srai_epi16(_mm_subs_epi16(a2, b2), 6));
  _mm_storeu_si128(rows + 6, _mm_srai_epi16(_mm_subs_epi16(a1, b1), 6));
  _mm_storeu_si128(rows + 7, _mm_srai_epi16(_mm_subs_epi16(a0, b0), 6));
}

// Reads exactly eight bytes and clears the upper half of the register.
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Writes an 8x8 block over the destination, two rows a step. Packing clamps each value to a byte,
// so -5 becomes 0 and 300 becomes 255. A stride of twice the line width writes to alternate lines.
void PutBlockSse2(uint8_t* dst, ptrdiff_t stride, const int16_t* block) {
  const __m128i* rows = reinterpret_cast<const __m128i*>(block);
  for (int r = 0; r < 8; r += 2) {
    const __m128i packed = _mm_packus_epi16(_mm_loadu_si128(rows + r), _mm_loadu_si128(rows + r + 1));
    Store8(dst, packed);
    // The second row sits in the upper eight bytes, which the store cannot reach without the
    // shift.
    Store8(dst + stride, _mm_srli_si128(packed, 8));
    dst += 2 * stride;
  }
}

// Adds a signed residual to the 8x8 prediction already in the destination, so the prediction must
// be written first. The sum is clamped to a byte: 250 + 10 gives 255 and 3 - 8 gives 0.
void AddBlockSse2(uint8_t* dst, ptrdiff_t stride, const int16_t* block) {
  const __m128i* rows = reinterpret_cast<const __m128i*>(block);
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    const __m128i p0 = _mm_unpacklo_epi8(Load8(dst), zero);
    const __m128i p1 = _mm_unpacklo_epi8(Load8(dst + stride), zero);
    // The add saturates because a large residual plus a sample could otherwise wrap to a negative
    // word, which packing would turn into 0 instead of 255.
    const __m128i s0 = _mm_adds_epi16(p0, _mm_loadu_si128(rows + r));
    const __m128i s1 = _mm_adds_epi16(p1, _mm_loadu_si128(rows + r + 1));
    const __m128i packed = _mm_packus_epi16(s0, s1);
    Store8(dst, packed);
    Store8(dst + stride, _mm_srli_si128(packed, 8));
    dst += 2 * stride;
  }
}

// Exact (a + b + c + d + 2) >> 2 on 16 samples.
inline __m128i Average4(__m128i a, __m128i b, __m128i c, __m128i d) {
  // Nested byte averages would round twice: for 0, 1, 0, 0 they give 1, while the exact result is
  // (1 + 2) >> 2 = 0. The sums are therefore formed in 16 bits, where the largest, 4 * 255 + 2 =
  // 1022, fits.
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                             _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
  __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                             _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
  lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
  hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
  return _mm_packus_epi16(lo, hi);
}

// Any width other than 16 is handled as 8. The narrow forms touch only eight bytes, so a chroma
// prediction does not overwrite its right-hand neighbour.
template <int Width>
inline __m128i LoadW(const uint8_t* p) {
  if constexpr (Width == 16) return Load16(p);
  else return Load8(p);
}
template <int Width>
inline void StoreW(uint8_t* p, __m128i v) {
  if constexpr (Width == 16) Store16(p, v);
  else Store8(p, v);
}

// Half is a bit pair: bit 0 asks for horizontal and bit 1 for vertical half-sample interpolation,
// matching the index PredictPart builds from the vector's low bits. Horizontal interpolation reads
// one column beyond Width and vertical one line beyond rows, which the caller must have available.
template <int Width, int Half, bool Average>
void PredictSse2(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int rows) {
  for (int r = 0; r < rows; ++r, dst += dstStride, src += srcStride) {
    __m128i p;
    if constexpr (Half == 0) {
      p = LoadW<Width>(src);
    } else if constexpr (Half == 1) {
      p = _mm_avg_epu8(LoadW<Width>(src), LoadW<Width>(src + 1));
    } else if constexpr (Half == 2) {
      p = _mm_avg_epu8(LoadW<Width>(src), LoadW<Width>(src + srcStride));
    } else {
      p = Average4(LoadW<Width>(src), LoadW<Width>(src + 1), LoadW<Width>(src + srcStride),
                   LoadW<Width>(src + srcStride + 1));
    }
    // Blends with the prediction already in the destination, after interpolation and with its own
    // upward rounding. Source samples 10 and 11 give 11, and with 20 in the destination the result
    // is (11 + 20 + 1) >> 1 = 16.
    if constexpr (Average) p = _mm_avg_epu8(p, LoadW<Width>(dst));
    StoreW<Width>(dst, p);
  }
}

// Each pair takes two luma samples and one of each chroma, and becomes four bytes in the order Y,
// Cb, Y, Cr. A step of eight pairs reads 16 luma samples and writes 32 bytes.
void PackYuy2Sse2(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs) {
  int i = 0;
  for (; i + 8 <= pairs; i += 8) {
    const __m128i luma = Load16(y + 2 * i);
    const __m128i chroma = _mm_unpacklo_epi8(Load8(cb + i), Load8(cr + i));
    Store16(dst + 4 * i, _mm_unpacklo_epi8(luma, chroma));
    Store16(dst + 4 * i + 16, _mm_unpackhi_epi8(luma, chroma));
  }
  // Finishes the pairs that do not fill a step, so nothing is read or written past the given
  // count. The AVX2 form also hands its remainder to this function.
  for (; i < pairs; ++i) {
    dst[4 * i] = y[2 * i];
    dst[4 * i + 1] = cb[i];
    dst[4 * i + 2] = y[2 * i + 1];
    dst[4 * i + 3] = cr[i];
  }
}

// Vertical filter with weights 1, 2, 1 over three lines. Lines of 10, 20 and 31 give (10 + 40 + 31
// + 1) >> 2 = 20. Sums reach at most 1021, so 16-bit lanes suffice.
void Filter121Sse2(uint8_t* dst, const uint8_t* above, const uint8_t* line, const uint8_t* below, int count) {
  const __m128i zero = _mm_setzero_si128();
  // The bias is 1, not half the divisor: 1, 0, 1 gives 3 >> 2 = 0, where a bias of 2 would give 1.
  // The tail loop uses the same bias, so a sample does not depend on which loop handles it.
  const __m128i one = _mm_set1_epi16(1);
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = Load16(above + i), b = Load16(line + i), c = Load16(below + i);
    __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(c, zero));
    __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(c, zero));
    lo = _mm_add_epi16(lo, _mm_slli_epi16(_mm_unpacklo_epi8(b, zero), 1));
    hi = _mm_add_epi16(hi, _mm_slli_epi16(_mm_unpackhi_epi8(b, zero), 1));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, one), 2);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, one), 2);
    Store16(dst + i, _mm_packus_epi16(lo, hi));
  }
  for (; i < count; ++i) dst[i] = static_cast<uint8_t>((above[i] + 2 * line[i] + below[i] + 1) >> 2);
}

void Average2Sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int count) {
  int i = 0;
  // The byte average rounds up, the same as the explicit + 1 in the tail.
  for (; i + 16 <= count; i += 16) Store16(dst + i, _mm_avg_epu8(Load16(a + i), Load16(b + i)));
  for (; i < count; ++i) dst[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
}

// Four pixels at a time: 32-bit sums as the scalar form, packed with saturation.
void Rgb24Sse2(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width) {
  const __m128i zero = _mm_setzero_si128();
  // The constant 1 in each pair times 4096 adds half of 8192, so the rounding for the final shift
  // by 13 is already in the luma term and must not be added again.
  const __m128i luma = _mm_set1_epi32(8192 | (4096 << 16));  // pairs (Y - 16, 1) x (8192, 4096)
  const __m128i blueWeights = _mm_set1_epi32(16525);              // (u, v) x (16525, 0)
  // The mask keeps the sign bits of the lower weight out of the upper word, which would otherwise
  // overwrite the second weight.
  const __m128i greenWeights = _mm_set1_epi32((-3209 & 0xFFFF) | (-6660 << 16));
  const __m128i redWeights = _mm_set1_epi32(13075 << 16);         // (u, v) x (0, 13075)
  const __m128i offset16 = _mm_set1_epi32(16 | (-1 << 16));       // subtracts 16, leaves 1
  const __m128i offset128 = _mm_set1_epi16(128);
  int x = 0;
  alignas(16) int32_t b[4], g[4], r[4];
  for (; x + 4 <= width; x += 4) {
    // (Y, 0) pairs minus (16, -1) gives (Y - 16, 1).
    uint32_t yy;
    // Copies just four bytes, with no demand on alignment.
    __builtin_memcpy(&yy, y + x, 4);
    const __m128i yWords = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(yy)), zero), zero);
    const __m128i yPairs = _mm_sub_epi16(yWords, offset16);
    const __m128i t = _mm_madd_epi16(yPairs, luma);
    const int c0 = cb[x / 2], c1 = cb[x / 2 + 1], v0 = cr[x / 2], v1 = cr[x / 2 + 1];
    // Each chroma pair appears twice because two neighbouring pixels share it.
    const __m128i uv = _mm_sub_epi16(_mm_setr_epi16(static_cast<int16_t>(c0), static_cast<int16_t>(v0),
                                                    static_cast<int16_t>(c0), static_cast<int16_t>(v0),
                                                    static_cast<int16_t>(c1), static_cast<int16_t>(v1),
                                                    static_cast<int16_t>(c1), static_cast<int16_t>(v1)),
                                     offset128);
    // For Y = 100, Cb = 138, Cr = 128, the luma term is 84 * 8192 + 4096 = 692224. Blue adds 10 *
    // 16525 and shifts to 104, green subtracts 32090 and shifts to 80, and red stays at 84.
    _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm_srai_epi32(_mm_add_epi32(t, _mm_madd_epi16(uv, blueWeights)), 13));
    _mm_store_si128(reinterpret_cast<__m128i*>(g), _mm_srai_epi32(_mm_add_epi32(t, _mm_madd_epi16(uv, greenWeights)), 13));
    _mm_store_si128(reinterpret_cast<__m128i*>(r), _mm_srai_epi32(_mm_add_epi32(t, _mm_madd_epi16(uv, redWeights)), 13));
    for (int i = 0; i < 4; ++i) {
      uint8_t* out = dst + 3 * (x + i);
      // Bytes go out in the order blue, green, red. Sums can leave the byte range: Y = 16 with Cb
      // = 0 gives a blue of -258, stored as 0.
      out[0] = static_cast<uint8_t>(b[i] < 0 ? 0 : b[i] > 255 ? 255 : b[i]);
      out[1] = static_cast<uint8_t>(g[i] < 0 ? 0 : g[i] > 255 ? 255 : g[i]);
      out[2] = static_cast<uint8_t>(r[i] < 0 ? 0 : r[i] > 255 ? 255 : r[i]);
    }
  }
  // At most three pixels remain, and x is a multiple of four, so x / 2 falls exactly on the chroma
  // sample of the next pixel.
  if (x < width) ScalarKernels().rgb24(dst + 3 * x, y + x, cb + x / 2, cr + x / 2, width - x);
}

// Index 0 is the 16-wide form and index 1 the 8-wide one, the order PredictPart relies on when it
// picks by chroma width.
template <bool Average, int Half>
constexpr PredictFn kPredictPair[2] = {&PredictSse2<16, Half, Average>, &PredictSse2<8, Half, Average>};

}  // namespace

// The table is built on the first call and lives until the program ends, so the pointer can be
// kept. Its entries are positional and must follow the member order of PixelKernels; the
// prediction entries are indexed by averaging, then half-sample mode, then width. Avx2KernelTable
// starts from a copy of it.
const PixelKernels* Sse2Kernels() {
  static const PixelKernels kernels{
      "sse2",
      &IdctSse2,
      &PutBlockSse2,
      &AddBlockSse2,
      {{{kPredictPair<false, 0>[0], kPredictPair<false, 0>[1]},
        {kPredictPair<false, 1>[0], kPredictPair<false, 1>[1]},
        {kPredictPair<false, 2>[0], kPredictPair<false, 2>[1]},
        {kPredictPair<false, 3>[0], kPredictPair<false, 3>[1]}},
       {{kPredictPair<true, 0>[0], kPredictPair<true, 0>[1]},
        {kPredictPair<true, 1>[0], kPredictPair<true, 1>[1]},
        {kPredictPair<true, 2>[0], kPredictPair<true, 2>[1]},
        {kPredictPair<true, 3>[0], kPredictPair<true, 3>[1]}}},
      &PackYuy2Sse2,
      &Filter121Sse2,
      &Average2Sse2,
      &Rgb24Sse2,
  };
  return &kernels;
}

}  // namespace zun::videodec

#else

namespace zun::videodec {
// A build without SSE2 has no such table, and null reports that to the caller.
const PixelKernels* Sse2Kernels() { return nullptr; }
}  // namespace zun::videodec

#endif
