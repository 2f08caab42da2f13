// Portable forms of the pixel kernels. They define the results: the SSE2 forms must give
// the same bits, including saturation and 32-bit wrap-around in the transform.
#include <algorithm>
#include <cstring>

#include "idct_constants.h"
#include "kernels_avx2.h"
#include "kernels_avx512.h"
#include "videodec/pixel_kernels.h"

namespace zun::videodec {

namespace {

int16_t Saturate16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
}
int16_t Adds(int16_t a, int16_t b) {
  return Saturate16(int32_t{a} + b);
}
int16_t Subs(int16_t a, int16_t b) {
  return Saturate16(int32_t{a} - b);
}
// The shift floors rather than rounding toward zero, as the high half of a 16-bit SIMD multiply
// does: -1 times 1 gives -1, not 0.
int16_t MulHigh(int16_t a, int16_t k) {
  return static_cast<int16_t>((int32_t{a} * k) >> 16);
}
// The row sums are formed in 64 bits, where they cannot overflow, then cut to their low 32 bits,
// which is what wrapping 32-bit lanes hold: 2^31 becomes -2^31.
int32_t Wrap32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}
uint8_t Clip8(int v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Transforms in place, rows first and then columns. Each intermediate saturation and truncation is
// part of the defined result, so reordering additions that look equivalent can change the output
// bits.
void IdctScalar(int16_t* block) {
  using namespace idct;
  for (int r = 0; r < 8; ++r) {
    int16_t* x = block + 8 * r;
    const int32_t* c = kRowSets[kRowSetOfRow[r]];
    const int64_t c4 = c[0], c2 = c[1], c6 = c[2], c1 = c[3], c3 = c[4], c5 = c[5], c7 = c[6];
    const int64_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
    const int64_t rnd = kRowRounding[r];
    // The rounding term sits in the even half only, so both a + b and a - b below receive it
    // exactly once.
    const int64_t a[4] = {c4 * x0 + c4 * x4 + c2 * x2 + c6 * x6 + rnd, c4 * x0 - c4 * x4 + c6 * x2 - c2 * x6 + rnd,
                          c4 * x0 - c4 * x4 - c6 * x2 + c2 * x6 + rnd, c4 * x0 + c4 * x4 - c2 * x2 - c6 * x6 + rnd};
    const int64_t b[4] = {c1 * x1 + c3 * x3 + c5 * x5 + c7 * x7, c3 * x1 - c7 * x3 - c1 * x5 - c5 * x7,
                          c5 * x1 - c1 * x3 + c7 * x5 + c3 * x7, c7 * x1 - c5 * x3 + c3 * x5 - c1 * x7};
    for (int i = 0; i < 4; ++i) {
      // Wrapping has to come before the shift and saturation after it: the SIMD forms add in
      // 32-bit lanes, shift by 11 and only then pack to 16 bits.
      x[i] = Saturate16(Wrap32(a[i] + b[i]) >> 11);
      x[7 - i] = Saturate16(Wrap32(a[i] - b[i]) >> 11);
    }
  }
  for (int col = 0; col < 8; ++col) {
    int16_t x[8];
    // The column is copied out first because the results are written back over the same eight
    // places.
    for (int k = 0; k < 8; ++k) x[k] = block[8 * k + col];
    const int16_t tp17 = Adds(x[1], MulHigh(x[7], kTan1));
    const int16_t tm17 = Subs(MulHigh(x[1], kTan1), x[7]);
    // Adding x[5] back to its product gives a factor of (kTan3MinusOne + 65536) / 65536, which
    // allows factors of a half or more that a signed 16-bit multiplier cannot express alone.
    const int16_t tp35 = Adds(x[3], Adds(x[5], MulHigh(x[5], kTan3MinusOne)));
    const int16_t tm35 = Subs(Adds(x[3], MulHigh(x[3], kTan3MinusOne)), x[5]);
    const int16_t b0 = Adds(tp17, tp35);
    const int16_t b3 = Subs(tm17, tm35);
    const int16_t s = Subs(tp17, tp35);
    const int16_t d = Adds(tm17, tm35);
    const int16_t h1 = MulHigh(Adds(s, d), kCos4);
    const int16_t h2 = MulHigh(Subs(s, d), kCos4);
    // Doubling after the truncating multiply is part of the result: an exact product of 2.5 is cut
    // to 2 and doubled to 4, where a single doubled multiply would give 5.
    const int16_t b1 = Adds(h1, h1);
    const int16_t b2 = Adds(h2, h2);
    const int16_t tp26 = Adds(x[2], MulHigh(x[6], kTan2));
    const int16_t tm26 = Subs(MulHigh(x[2], kTan2), x[6]);
    const int16_t tp04 = Adds(x[0], x[4]);
    const int16_t tm04 = Subs(x[0], x[4]);
    const int16_t a0 = Adds(tp04, tp26);
    const int16_t a3 = Subs(tp04, tp26);
    const int16_t a1 = Adds(tm04, tm26);
    const int16_t a2 = Subs(tm04, tm26);
    const int16_t out[8] = {Adds(a0, b0), Adds(a1, b1), Adds(a2, b2), Adds(a3, b3),
                            Subs(a3, b3), Subs(a2, b2), Subs(a1, b1), Subs(a0, b0)};
    // This shift only floors, with no rounding term of its own, and it limits the results to
    // -512..511.
    for (int k = 0; k < 8; ++k) block[8 * k + col] = static_cast<int16_t>(out[k] >> 6);
  }
}

void PutBlockScalar(uint8_t* dst, ptrdiff_t stride, const int16_t* block) {
  for (int r = 0; r < 8; ++r, dst += stride, block += 8)
    for (int c = 0; c < 8; ++c) dst[c] = Clip8(block[c]);
}

// The sum is taken in int and clipped once, so 250 + 10 stores 255 and 5 - 9 stores 0.
void AddBlockScalar(uint8_t* dst, ptrdiff_t stride, const int16_t* block) {
  for (int r = 0; r < 8; ++r, dst += stride, block += 8)
    for (int c = 0; c < 8; ++c) dst[c] = Clip8(dst[c] + block[c]);
}

// The row mask is ignored and all eight rows are transformed. The SSE2 form treats rows outside
// the mask as zero, so the two agree only if the mask covers every nonzero row.
void IdctPutScalar(uint8_t* dst, ptrdiff_t stride, int16_t* block, uint32_t) {
  IdctScalar(block);
  PutBlockScalar(dst, stride, block);
  // The block now holds the transformed samples; it is handed back zeroed, ready to take the next
  // coefficients.
  std::memset(block, 0, 64 * sizeof(int16_t));
}

void IdctAddScalar(uint8_t* dst, ptrdiff_t stride, int16_t* block, uint32_t) {
  IdctScalar(block);
  AddBlockScalar(dst, stride, block);
  std::memset(block, 0, 64 * sizeof(int16_t));
}

// Bit 0 of Half interpolates horizontally and bit 1 vertically. Half 1 and 3 read one column
// beyond Width, and 2 and 3 read one row beyond `rows`, so the source must extend that far.
template <int Width, int Half, bool Average>
void PredictScalar(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows) {
  for (int r = 0; r < rows; ++r, dst += dst_stride, src += src_stride) {
    for (int c = 0; c < Width; ++c) {
      int p;
      if constexpr (Half == 0) {
        p = src[c];
      } else if constexpr (Half == 1) {
        p = (src[c] + src[c + 1] + 1) >> 1;
      } else if constexpr (Half == 2) {
        p = (src[c] + src[c + src_stride] + 1) >> 1;
      } else {
        // The four samples are rounded once. For 0, 0, 0, 1 this gives 3 >> 2 = 0, while averaging
        // two rounded means would give 1.
        p = (src[c] + src[c + 1] + src[c + src_stride] + src[c + src_stride + 1] + 2) >> 2;
      }
      dst[c] = static_cast<uint8_t>(Average ? (dst[c] + p + 1) >> 1 : p);
    }
  }
}

template <int Width, int First, int Second>
struct PredictBothScalar {
  static void Run(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* first, const uint8_t* second, ptrdiff_t src_stride,
                  int rows) {
    PredictScalar<Width, First, false>(dst, dst_stride, first, src_stride, rows);
    // The second pass averages with what the first one left in dst, so the put has to finish first
    // and dst must not overlap `second`.
    PredictScalar<Width, Second, true>(dst, dst_stride, second, src_stride, rows);
  }
};

template <int Luma, int Chroma>
struct PredictMacroblockScalar {
  // Source and destination share one stride per plane kind, so both pictures need the same layout.
  static void Run(const MacroblockPrediction& p) {
    PredictScalar<16, Luma, false>(p.dst_luma, p.luma_stride, p.src_luma, p.luma_stride, 16);
    PredictScalar<8, Chroma, false>(p.dst_cb, p.chroma_stride, p.src_cb, p.chroma_stride, 8);
    PredictScalar<8, Chroma, false>(p.dst_cr, p.chroma_stride, p.src_cr, p.chroma_stride, 8);
  }
};

void PackYuy2Scalar(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs) {
  for (int i = 0; i < pairs; ++i) {
    dst[4 * i] = y[2 * i];
    dst[4 * i + 1] = cb[i];
    dst[4 * i + 2] = y[2 * i + 1];
    dst[4 * i + 3] = cr[i];
  }
}

void Filter121Scalar(uint8_t* dst, const uint8_t* above, const uint8_t* line, const uint8_t* below, int count) {
  // The bias is 1, not 2, so an exact half rounds down: samples 0, 1, 0 sum to 2 and give 3 >> 2 =
  // 0.
  for (int i = 0; i < count; ++i) dst[i] = static_cast<uint8_t>((above[i] + 2 * line[i] + below[i] + 1) >> 2);
}

void Average2Scalar(uint8_t* dst, const uint8_t* a, const uint8_t* b, int count) {
  for (int i = 0; i < count; ++i) dst[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
}

// Writes blue, green, red for each pixel. Two pixels share a chroma sample, so an odd width reads
// (width + 1) / 2 of them, and a caller resuming within a row must start at an even pixel.
void Rgb24Scalar(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width) {
  for (int x = 0; x < width; ++x) {
    // Fixed point with 13 fraction bits, where 4096 is the half for rounding. With neutral chroma
    // (128), luma 16 gives 0 and 235 gives 219.
    const int t = 8192 * (y[x] - 16) + 4096;
    const int u = cb[x / 2] - 128;
    const int v = cr[x / 2] - 128;
    dst[3 * x] = Clip8((t + 16525 * u) >> 13);
    dst[3 * x + 1] = Clip8((t - 3209 * u - 6660 * v) >> 13);
    dst[3 * x + 2] = Clip8((t + 13075 * v) >> 13);
  }
}

// Index 0 is the 16-wide form and index 1 the 8-wide one.
template <bool Average, int Half>
constexpr PredictFn kPredictPair[2] = {&PredictScalar<16, Half, Average>, &PredictScalar<8, Half, Average>};

}  // namespace

const PixelKernels& ScalarKernels() {
  // The initialisers are positional, so their order must follow the members of PixelKernels. The
  // two-block entries are wrappers around the single-block functions.
  static const PixelKernels kernels{
      "scalar",
      &IdctScalar,
      &PutBlockScalar,
      &AddBlockScalar,
      &IdctPutScalar,
      &IdctAddScalar,
      &EachBlockOfThePair<&IdctPutScalar>,
      &EachBlockOfThePair<&IdctAddScalar>,
      &EachBlockInItsPlace<&IdctPutScalar>,
      &EachBlockInItsPlace<&IdctAddScalar>,
      {{{kPredictPair<false, 0>[0], kPredictPair<false, 0>[1]},
        {kPredictPair<false, 1>[0], kPredictPair<false, 1>[1]},
        {kPredictPair<false, 2>[0], kPredictPair<false, 2>[1]},
        {kPredictPair<false, 3>[0], kPredictPair<false, 3>[1]}},
       {{kPredictPair<true, 0>[0], kPredictPair<true, 0>[1]},
        {kPredictPair<true, 1>[0], kPredictPair<true, 1>[1]},
        {kPredictPair<true, 2>[0], kPredictPair<true, 2>[1]},
        {kPredictPair<true, 3>[0], kPredictPair<true, 3>[1]}}},
      MakePredictBothTable<PredictBothScalar>(),
      MakePredictMacroblockTable<PredictMacroblockScalar>(),
      &PackYuy2Scalar,
      &Filter121Scalar,
      &Average2Scalar,
      &Rgb24Scalar,
  };
  return kernels;
}

const PixelKernels* Avx2Kernels() {
#if defined(__x86_64__) || defined(__i386__)
  // The processor is tested before the table function is called, because that function is itself
  // compiled for AVX2.
  if (Avx2KernelsBuilt() && Sse2Kernels() != nullptr && __builtin_cpu_supports("avx2")) return &Avx2KernelTable();
#endif
  return nullptr;
}

const PixelKernels* Avx512Kernels() {
#if defined(__x86_64__) || defined(__i386__)
  // AVX2 must be usable too, since the AVX-512 table starts as a copy of the AVX2 one and replaces
  // only the transforms.
  if (Avx512KernelsBuilt() && Avx2Kernels() != nullptr && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni") &&
      __builtin_cpu_supports("avx512vbmi"))
    return &Avx512KernelTable();
#endif
  return nullptr;
}

// Tries the widest instruction set first; the scalar table needs no processor support, so there is
// always a result.
const PixelKernels& DefaultKernels() {
  if (const PixelKernels* avx512 = Avx512Kernels()) return *avx512;
  if (const PixelKernels* avx2 = Avx2Kernels()) return *avx2;
  if (const PixelKernels* sse2 = Sse2Kernels()) return *sse2;
  return ScalarKernels();
}

}  // namespace zun::videodec
