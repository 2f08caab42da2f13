// SSE2 forms of the pixel kernels; each gives the same bits as its scalar form.
#include "videodec/pixel_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <array>

#include "idct_sse2_parts.h"

namespace zun::videodec {

namespace {

alignas(16) constexpr std::array<RowCoefficients, 8> kRows = MakeRowCoefficients();

inline __m128i RowPass(__m128i x, const RowCoefficients& k) {
  // Lanes (x0, x2, x1, x3, x4, x6, x5, x7).
  __m128i t = _mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
  t = _mm_shufflehi_epi16(t, _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i x02 = _mm_shuffle_epi32(t, 0x00);
  const __m128i x13 = _mm_shuffle_epi32(t, 0x55);
  const __m128i x46 = _mm_shuffle_epi32(t, 0xAA);
  const __m128i x57 = _mm_shuffle_epi32(t, 0xFF);
  __m128i a = _mm_add_epi32(_mm_madd_epi16(x02, _mm_load_si128(reinterpret_cast<const __m128i*>(k.even02))),
                            _mm_madd_epi16(x46, _mm_load_si128(reinterpret_cast<const __m128i*>(k.even46))));
  a = _mm_add_epi32(a, _mm_load_si128(reinterpret_cast<const __m128i*>(k.rounding)));
  const __m128i b = _mm_add_epi32(_mm_madd_epi16(x13, _mm_load_si128(reinterpret_cast<const __m128i*>(k.odd13))),
                                  _mm_madd_epi16(x57, _mm_load_si128(reinterpret_cast<const __m128i*>(k.odd57))));
  const __m128i low = _mm_srai_epi32(_mm_add_epi32(a, b), 11);   // y0 y1 y2 y3
  const __m128i high = _mm_srai_epi32(_mm_sub_epi32(a, b), 11);  // y7 y6 y5 y4
  return _mm_shufflehi_epi16(_mm_packs_epi32(low, high), _MM_SHUFFLE(0, 1, 2, 3));
}

// The inverse DCT of `block` into x[0..7] (one row each); rows outside `row_mask` are zero.
// With Clear, the rows read are zeroed.
template <bool Clear>
inline void IdctRows(int16_t* block, uint32_t row_mask, __m128i x[8]) {
  __m128i* rows = reinterpret_cast<__m128i*>(block);
  for (int r = 0; r < 8; ++r) {
    if ((row_mask >> r) & 1) {
      x[r] = RowPass(_mm_loadu_si128(rows + r), kRows[r]);
      if constexpr (Clear) _mm_storeu_si128(rows + r, _mm_setzero_si128());
    } else {
      x[r] = _mm_set1_epi16(ZeroRowResult(r));
    }
  }
  IdctColumns(x);
}

void IdctSse2(int16_t* block) {
  __m128i x[8];
  IdctRows<false>(block, 0xFF, x);
  __m128i* rows = reinterpret_cast<__m128i*>(block);
  for (int r = 0; r < 8; ++r) _mm_storeu_si128(rows + r, x[r]);
}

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

void PutBlockSse2(uint8_t* dst, ptrdiff_t stride, const int16_t* block) {
  const __m128i* rows = reinterpret_cast<const __m128i*>(block);
  for (int r = 0; r < 8; r += 2) {
    const __m128i packed = _mm_packus_epi16(_mm_loadu_si128(rows + r), _mm_loadu_si128(rows + r + 1));
    Store8(dst, packed);
    Store8(dst + stride, _mm_srli_si128(packed, 8));
    dst += 2 * stride;
  }
}

void AddBlockSse2(uint8_t* dst, ptrdiff_t stride, const int16_t* block) {
  const __m128i* rows = reinterpret_cast<const __m128i*>(block);
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    const __m128i p0 = _mm_unpacklo_epi8(Load8(dst), zero);
    const __m128i p1 = _mm_unpacklo_epi8(Load8(dst + stride), zero);
    const __m128i s0 = _mm_adds_epi16(p0, _mm_loadu_si128(rows + r));
    const __m128i s1 = _mm_adds_epi16(p1, _mm_loadu_si128(rows + r + 1));
    const __m128i packed = _mm_packus_epi16(s0, s1);
    Store8(dst, packed);
    Store8(dst + stride, _mm_srli_si128(packed, 8));
    dst += 2 * stride;
  }
}

void IdctPutSse2(uint8_t* dst, ptrdiff_t stride, int16_t* block, uint32_t row_mask) {
  __m128i x[8];
  IdctRows<true>(block, row_mask, x);
  for (int r = 0; r < 8; r += 2) {
    const __m128i packed = _mm_packus_epi16(x[r], x[r + 1]);
    Store8(dst, packed);
    Store8(dst + stride, _mm_srli_si128(packed, 8));
    dst += 2 * stride;
  }
}

void IdctAddSse2(uint8_t* dst, ptrdiff_t stride, int16_t* block, uint32_t row_mask) {
  __m128i x[8];
  IdctRows<true>(block, row_mask, x);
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

// Two blocks at once, each with its own row results: the rows either block uses are
// transformed in both under one test, and the two column passes run side by side. Both
// blocks are left zero.
inline void IdctBlockPair(int16_t* left, int16_t* right, uint32_t row_mask, __m128i x[8], __m128i y[8]) {
  __m128i* left_rows = reinterpret_cast<__m128i*>(left);
  __m128i* right_rows = reinterpret_cast<__m128i*>(right);
  for (int r = 0; r < 8; ++r) {
    if ((row_mask >> r) & 1) {
      x[r] = RowPass(_mm_loadu_si128(left_rows + r), kRows[r]);
      y[r] = RowPass(_mm_loadu_si128(right_rows + r), kRows[r]);
      _mm_storeu_si128(left_rows + r, _mm_setzero_si128());
      _mm_storeu_si128(right_rows + r, _mm_setzero_si128());
    } else {
      x[r] = y[r] = _mm_set1_epi16(ZeroRowResult(r));
    }
  }
  IdctColumns(x);
  IdctColumns(y);
}

// Two blocks side by side: each row of the pair is one 16-byte store.
void IdctPutPairSse2(uint8_t* dst, ptrdiff_t stride, int16_t* blocks, uint32_t row_mask) {
  __m128i x[8], y[8];
  IdctBlockPair(blocks, blocks + 64, row_mask, x, y);
  for (int r = 0; r < 8; ++r, dst += stride) Store16(dst, _mm_packus_epi16(x[r], y[r]));
}

void IdctAddPairSse2(uint8_t* dst, ptrdiff_t stride, int16_t* blocks, uint32_t row_mask) {
  __m128i x[8], y[8];
  IdctBlockPair(blocks, blocks + 64, row_mask, x, y);
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r, dst += stride) {
    const __m128i samples = Load16(dst);
    const __m128i left = _mm_adds_epi16(_mm_unpacklo_epi8(samples, zero), x[r]);
    const __m128i right = _mm_adds_epi16(_mm_unpackhi_epi8(samples, zero), y[r]);
    Store16(dst, _mm_packus_epi16(left, right));
  }
}

// Two blocks in their own places: row r of both packed together, then each half stored.
template <bool Add>
void IdctTwoSse2(const BlockPlace* places) {
  __m128i x[8], y[8];
  IdctBlockPair(places[0].block, places[1].block, places[0].rows | places[1].rows, x, y);
  uint8_t* first = places[0].dst;
  uint8_t* second = places[1].dst;
  const ptrdiff_t first_stride = places[0].stride, second_stride = places[1].stride;
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r, first += first_stride, second += second_stride) {
    __m128i left = x[r], right = y[r];
    if constexpr (Add) {
      left = _mm_adds_epi16(_mm_unpacklo_epi8(Load8(first), zero), left);
      right = _mm_adds_epi16(_mm_unpacklo_epi8(Load8(second), zero), right);
    }
    const __m128i packed = _mm_packus_epi16(left, right);
    Store8(first, packed);
    _mm_storeh_pd(reinterpret_cast<double*>(second), _mm_castsi128_pd(packed));
  }
}

// The horizontal half of a both-ways interpolation in 8 bits: the rounded mean of the
// pair and the pair's lowest differing bit, which Average4 needs for exact rounding.
struct HalfPair {
  __m128i mean, odd;
};
inline HalfPair Pair(__m128i a, __m128i b) {
  return {_mm_avg_epu8(a, b), _mm_xor_si128(a, b)};
}

// Exact (a + b + c + d + 2) >> 2 from the rounded means of (a, b) and (c, d): their own
// rounded mean is one too high exactly when a pair's sum was odd (its mean rounded up) and
// the two means differ in their lowest bit.
inline __m128i Average4(const HalfPair& top, const HalfPair& bottom) {
  const __m128i one = _mm_set1_epi8(1);
  const __m128i up = _mm_and_si128(_mm_or_si128(top.odd, bottom.odd), _mm_xor_si128(top.mean, bottom.mean));
  return _mm_sub_epi8(_mm_avg_epu8(top.mean, bottom.mean), _mm_and_si128(up, one));
}

template <int Width>
inline __m128i LoadW(const uint8_t* p) {
  if constexpr (Width == 16)
    return Load16(p);
  else
    return Load8(p);
}
template <int Width>
inline void StoreW(uint8_t* p, __m128i v) {
  if constexpr (Width == 16)
    Store16(p, v);
  else
    Store8(p, v);
}

// The rows of a prediction at interpolation Half, one per Next(). A vertical
// interpolation keeps the lower row of its pair (or the lower pair's means) for the next
// row, which reads it as its upper one, so each source row is loaded and paired once.
template <int Width, int Half>
struct PredictionRows {
  const uint8_t* src;
  ptrdiff_t stride;
  PredictionRows(const uint8_t* source, ptrdiff_t source_stride) : src(source), stride(source_stride) {}
  __m128i Next() {
    __m128i p;
    if constexpr (Half == 0) {
      p = LoadW<Width>(src);
    } else {
      p = _mm_avg_epu8(LoadW<Width>(src), LoadW<Width>(src + 1));
    }
    src += stride;
    return p;
  }
};
template <int Width>
struct PredictionRows<Width, 2> {
  const uint8_t* src;
  ptrdiff_t stride;
  __m128i upper;
  PredictionRows(const uint8_t* source, ptrdiff_t source_stride)
      : src(source + source_stride), stride(source_stride), upper(LoadW<Width>(source)) {}
  __m128i Next() {
    const __m128i lower = LoadW<Width>(src);
    const __m128i p = _mm_avg_epu8(upper, lower);
    upper = lower;
    src += stride;
    return p;
  }
};
template <int Width>
struct PredictionRows<Width, 3> {
  const uint8_t* src;
  ptrdiff_t stride;
  HalfPair upper;
  PredictionRows(const uint8_t* source, ptrdiff_t source_stride)
      : src(source + source_stride),
        stride(source_stride),
        upper(Pair(LoadW<Width>(source), LoadW<Width>(source + 1))) {}
  __m128i Next() {
    const HalfPair lower = Pair(LoadW<Width>(src), LoadW<Width>(src + 1));
    const __m128i p = Average4(upper, lower);
    upper = lower;
    src += stride;
    return p;
  }
};

template <int Width, int Half, bool Average>
[[gnu::always_inline]] inline void PredictRowsSse2(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                                                   ptrdiff_t src_stride, int rows) {
  PredictionRows<Width, Half> source(src, src_stride);
  for (int r = 0; r < rows; ++r, dst += dst_stride) {
    __m128i p = source.Next();
    if constexpr (Average) p = _mm_avg_epu8(p, LoadW<Width>(dst));
    StoreW<Width>(dst, p);
  }
}

template <int Width, int Half, bool Average>
void PredictSse2(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows) {
  PredictRowsSse2<Width, Half, Average>(dst, dst_stride, src, src_stride, rows);
}

// A whole 4:2:0 macroblock from one reference: one call, whose target the processor
// foresees about as well as the luma kernel's alone, instead of one for the luma and two
// for the chroma.
template <int Luma, int Chroma>
struct PredictMacroblockSse2 {
  static void Run(const MacroblockPrediction& p) {
    PredictRowsSse2<16, Luma, false>(p.dst_luma, p.luma_stride, p.src_luma, p.luma_stride, 16);
    PredictRowsSse2<8, Chroma, false>(p.dst_cb, p.chroma_stride, p.src_cb, p.chroma_stride, 8);
    PredictRowsSse2<8, Chroma, false>(p.dst_cr, p.chroma_stride, p.src_cr, p.chroma_stride, 8);
  }
};

// Both predictions and their mean per row; the mean is symmetric, so this is the put of
// the first followed by the average of the second.
template <int Width, int First, int Second>
struct PredictBothSse2 {
  static void Run(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* first, const uint8_t* second, ptrdiff_t src_stride,
                  int rows) {
    PredictionRows<Width, First> a(first, src_stride);
    PredictionRows<Width, Second> b(second, src_stride);
    for (int r = 0; r < rows; ++r, dst += dst_stride) StoreW<Width>(dst, _mm_avg_epu8(a.Next(), b.Next()));
  }
};

void PackYuy2Sse2(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs) {
  int i = 0;
  for (; i + 8 <= pairs; i += 8) {
    const __m128i luma = Load16(y + 2 * i);
    const __m128i chroma = _mm_unpacklo_epi8(Load8(cb + i), Load8(cr + i));
    Store16(dst + 4 * i, _mm_unpacklo_epi8(luma, chroma));
    Store16(dst + 4 * i + 16, _mm_unpackhi_epi8(luma, chroma));
  }
  for (; i < pairs; ++i) {
    dst[4 * i] = y[2 * i];
    dst[4 * i + 1] = cb[i];
    dst[4 * i + 2] = y[2 * i + 1];
    dst[4 * i + 3] = cr[i];
  }
}

void Filter121Sse2(uint8_t* dst, const uint8_t* above, const uint8_t* line, const uint8_t* below, int count) {
  const __m128i zero = _mm_setzero_si128();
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
  for (; i + 16 <= count; i += 16) Store16(dst + i, _mm_avg_epu8(Load16(a + i), Load16(b + i)));
  for (; i < count; ++i) dst[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
}

// The colour terms of 8 chroma samples, one 16-bit value per pixel pair: the chroma part
// of (8192 (Y - 16) + 4096 + weights . (u, v)) >> 13, which splits off exactly because
// the luma part is a multiple of 8192.
struct ChromaTerms {
  __m128i blue, green, red;
};
inline ChromaTerms ChromaTermsOf(__m128i cb8, __m128i cr8) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i offset = _mm_set1_epi16(128);
  const __m128i u = _mm_sub_epi16(_mm_unpacklo_epi8(cb8, zero), offset);
  const __m128i v = _mm_sub_epi16(_mm_unpacklo_epi8(cr8, zero), offset);
  const __m128i uv_lo = _mm_unpacklo_epi16(u, v), uv_hi = _mm_unpackhi_epi16(u, v);
  const __m128i rounding = _mm_set1_epi32(4096);
  auto term = [&](__m128i weights) {
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(uv_lo, weights), rounding), 13);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(uv_hi, weights), rounding), 13);
    return _mm_packs_epi32(lo, hi);
  };
  return {term(_mm_set1_epi32(16525)), term(_mm_set1_epi32((-3209 & 0xFFFF) | (-6660 * 65536))),
          term(_mm_set1_epi32(13075 * 65536))};
}

// 16 samples of one colour: clip(Y - 16 + term) with each term serving a pixel pair.
inline __m128i Colour16(__m128i y_lo, __m128i y_hi, __m128i term) {
  return _mm_packus_epi16(_mm_add_epi16(y_lo, _mm_unpacklo_epi16(term, term)),
                          _mm_add_epi16(y_hi, _mm_unpackhi_epi16(term, term)));
}

// Four 32-bit pixels (blue, green, red, 0) as 12 bytes at the start of the register.
inline __m128i Pack3(__m128i pixels) {
  const __m128i low = _mm_set1_epi64x(0xFFFFFF);
  const __m128i high = _mm_set1_epi64x(0xFFFFFF000000);
  const __m128i pairs = _mm_or_si128(_mm_and_si128(pixels, low), _mm_and_si128(_mm_srli_epi64(pixels, 8), high));
  return _mm_or_si128(_mm_move_epi64(pairs), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
}

// 16 pixels: 48 bytes of blue, green, red from the three colour registers.
inline void StoreBgr16(uint8_t* dst, __m128i b, __m128i g, __m128i r) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bg_lo = _mm_unpacklo_epi8(b, g), bg_hi = _mm_unpackhi_epi8(b, g);
  const __m128i r0_lo = _mm_unpacklo_epi8(r, zero), r0_hi = _mm_unpackhi_epi8(r, zero);
  const __m128i d0 = Pack3(_mm_unpacklo_epi16(bg_lo, r0_lo));
  const __m128i d1 = Pack3(_mm_unpackhi_epi16(bg_lo, r0_lo));
  const __m128i d2 = Pack3(_mm_unpacklo_epi16(bg_hi, r0_hi));
  const __m128i d3 = Pack3(_mm_unpackhi_epi16(bg_hi, r0_hi));
  Store16(dst, _mm_or_si128(d0, _mm_slli_si128(d1, 12)));
  Store16(dst + 16, _mm_or_si128(_mm_srli_si128(d1, 4), _mm_slli_si128(d2, 8)));
  Store16(dst + 32, _mm_or_si128(_mm_srli_si128(d2, 8), _mm_slli_si128(d3, 4)));
}

// Sixteen pixels a step, in 16-bit lanes throughout.
void Rgb24Sse2(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i sixteen = _mm_set1_epi16(16);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const ChromaTerms terms = ChromaTermsOf(Load8(cb + x / 2), Load8(cr + x / 2));
    const __m128i luma = Load16(y + x);
    const __m128i y_lo = _mm_sub_epi16(_mm_unpacklo_epi8(luma, zero), sixteen);
    const __m128i y_hi = _mm_sub_epi16(_mm_unpackhi_epi8(luma, zero), sixteen);
    StoreBgr16(dst + 3 * x, Colour16(y_lo, y_hi, terms.blue), Colour16(y_lo, y_hi, terms.green),
               Colour16(y_lo, y_hi, terms.red));
  }
  if (x < width) ScalarKernels().rgb24(dst + 3 * x, y + x, cb + x / 2, cr + x / 2, width - x);
}

template <bool Average, int Half>
constexpr PredictFn kPredictPair[2] = {&PredictSse2<16, Half, Average>, &PredictSse2<8, Half, Average>};

}  // namespace

const PixelKernels* Sse2Kernels() {
  static const PixelKernels kernels{
      "sse2",
      &IdctSse2,
      &PutBlockSse2,
      &AddBlockSse2,
      &IdctPutSse2,
      &IdctAddSse2,
      &IdctPutPairSse2,
      &IdctAddPairSse2,
      &IdctTwoSse2<false>,
      &IdctTwoSse2<true>,
      {{{kPredictPair<false, 0>[0], kPredictPair<false, 0>[1]},
        {kPredictPair<false, 1>[0], kPredictPair<false, 1>[1]},
        {kPredictPair<false, 2>[0], kPredictPair<false, 2>[1]},
        {kPredictPair<false, 3>[0], kPredictPair<false, 3>[1]}},
       {{kPredictPair<true, 0>[0], kPredictPair<true, 0>[1]},
        {kPredictPair<true, 1>[0], kPredictPair<true, 1>[1]},
        {kPredictPair<true, 2>[0], kPredictPair<true, 2>[1]},
        {kPredictPair<true, 3>[0], kPredictPair<true, 3>[1]}}},
      MakePredictBothTable<PredictBothSse2>(),
      MakePredictMacroblockTable<PredictMacroblockSse2>(),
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
const PixelKernels* Sse2Kernels() {
  return nullptr;
}
}  // namespace zun::videodec

#endif
