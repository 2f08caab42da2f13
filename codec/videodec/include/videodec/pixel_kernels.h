// The pixel kernels of the video decoder (prediction, inverse DCT, adding and output
// conversion) as one table, with the choice of the widest the processor runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zun::videodec {

// The pixel work of the decoder in one table of functions. Every kernel exists in a
// portable scalar form and an SSE2 form, some also in an AVX2 form, the transforms also in
// an AVX-512 form; all give the same bits for every input.
//
// Prediction kernels copy (put) or average into (avg) a block of 16 or 8 columns and
// `rows` rows from a reference, at full or half sample positions: index 0 full, 1 half
// horizontal, 2 half vertical, 3 half in both directions. Averaging is the rounded mean
// of the existing samples and the interpolated prediction.
using PredictFn = void (*)(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int rows);

// Bidirectional prediction in one pass: the rounded mean of a prediction from `first` and
// one from `second` (both with stride `src_stride`), the same bits as a put from the first
// followed by an average from the second.
using PredictBothFn = void (*)(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* first, const uint8_t* second,
                               ptrdiff_t src_stride, int rows);
// [interpolation of the first][interpolation of the second][width 16 = 0, width 8 = 1]
struct PredictBothTable {
  PredictBothFn kernels[4][4][2];
};
// The table of a kernel template Kernel<Width, FirstHalf, SecondHalf>::Run.
template <template <int, int, int> class Kernel, int First, int Second>
constexpr void SetPredictBoth(PredictBothTable& table) {
  table.kernels[First][Second][0] = &Kernel<16, First, Second>::Run;
  table.kernels[First][Second][1] = &Kernel<8, First, Second>::Run;
  if constexpr (Second < 3)
    SetPredictBoth<Kernel, First, Second + 1>(table);
  else if constexpr (First < 3)
    SetPredictBoth<Kernel, First + 1, 0>(table);
}
template <template <int, int, int> class Kernel>
constexpr PredictBothTable MakePredictBothTable() {
  PredictBothTable table{};
  SetPredictBoth<Kernel, 0, 0>(table);
  return table;
}

// The prediction of a 4:2:0 frame macroblock from one reference in one call: the 16x16
// luma at one interpolation and both 8x8 chroma blocks at another, the same bits as the
// three puts of `predict`.
struct MacroblockPrediction {
  uint8_t *dst_luma, *dst_cb, *dst_cr;
  const uint8_t *src_luma, *src_cb, *src_cr;
  ptrdiff_t luma_stride, chroma_stride;
};
using PredictMacroblockFn = void (*)(const MacroblockPrediction& prediction);
// [interpolation of the luma][interpolation of the chroma]
struct PredictMacroblockTable {
  PredictMacroblockFn kernels[4][4];
};
// The table of a kernel template Kernel<LumaHalf, ChromaHalf>::Run.
template <template <int, int> class Kernel, int Luma = 0, int Chroma = 0>
constexpr void SetPredictMacroblock(PredictMacroblockTable& table) {
  table.kernels[Luma][Chroma] = &Kernel<Luma, Chroma>::Run;
  if constexpr (Chroma < 3)
    SetPredictMacroblock<Kernel, Luma, Chroma + 1>(table);
  else if constexpr (Luma < 3)
    SetPredictMacroblock<Kernel, Luma + 1, 0>(table);
}
template <template <int, int> class Kernel>
constexpr PredictMacroblockTable MakePredictMacroblockTable() {
  PredictMacroblockTable table{};
  SetPredictMacroblock<Kernel>(table);
  return table;
}

// A block of coefficients and where its transform goes: `rows` as the row mask of the
// transform kernels.
struct BlockPlace {
  uint8_t* dst;
  ptrdiff_t stride;
  int16_t* block;
  uint32_t rows;
};

struct PixelKernels {
  const char* name;

  // 8x8 inverse DCT in place; 64 coefficients in raster order (row = vertical frequency).
  void (*idct)(int16_t* block);

  // dst = clip(block) and dst = clip(dst + block) over an 8x8 area.
  void (*put_block)(uint8_t* dst, ptrdiff_t stride, const int16_t* block);
  void (*add_block)(uint8_t* dst, ptrdiff_t stride, const int16_t* block);

  // The inverse DCT of `block` put or added into an 8x8 area, with the results of idct
  // followed by put_block or add_block. Rows of the block outside `row_mask` (bit r for row
  // r) must be zero: their transform is known. The kernel zeroes the rows it reads, so the
  // block is all zero afterwards, ready for the next coefficients.
  void (*idct_put)(uint8_t* dst, ptrdiff_t stride, int16_t* block, uint32_t row_mask);
  void (*idct_add)(uint8_t* dst, ptrdiff_t stride, int16_t* block, uint32_t row_mask);
  // The same for two blocks side by side: `blocks` holds the left block's 64 coefficients
  // and then the right one's, which goes 8 samples right of the left; `row_mask` holds the
  // rows either block may use.
  void (*idct_put_pair)(uint8_t* dst, ptrdiff_t stride, int16_t* blocks, uint32_t row_mask);
  void (*idct_add_pair)(uint8_t* dst, ptrdiff_t stride, int16_t* blocks, uint32_t row_mask);
  // The same for any two blocks, each going to its own place, with the rows either uses.
  void (*idct_put_two)(const BlockPlace* places);
  void (*idct_add_two)(const BlockPlace* places);

  // [average][interpolation][width 16 = 0, width 8 = 1]
  PredictFn predict[2][4][2];
  PredictBothTable predict_both;
  PredictMacroblockTable predict_macroblock;

  // One YUY2 line from a luma line and one chroma line each: Y0 Cb Y1 Cr per pixel pair;
  // `pairs` pixel pairs.
  void (*pack_yuy2)(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs);

  // Vertical filters of the "Video" treatment: (a + 2b + c + 1) >> 2 and (a + b + 1) >> 1.
  void (*filter121)(uint8_t* dst, const uint8_t* above, const uint8_t* line, const uint8_t* below, int count);
  void (*average2)(uint8_t* dst, const uint8_t* a, const uint8_t* b, int count);

  // One RGB24 line (blue, green, red per pixel) from a luma line and chroma lines at half
  // horizontal resolution; `width` pixels.
  void (*rgb24)(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width);
};

// A pair kernel made of a one-block kernel, for the forms that gain nothing from pairs.
template <void (*OneBlock)(uint8_t*, ptrdiff_t, int16_t*, uint32_t)>
void EachBlockOfThePair(uint8_t* dst, ptrdiff_t stride, int16_t* blocks, uint32_t row_mask) {
  OneBlock(dst, stride, blocks, row_mask);
  OneBlock(dst + 8, stride, blocks + 64, row_mask);
}

// A kernel for two blocks in two places made of a one-block kernel.
template <void (*OneBlock)(uint8_t*, ptrdiff_t, int16_t*, uint32_t)>
void EachBlockInItsPlace(const BlockPlace* places) {
  OneBlock(places[0].dst, places[0].stride, places[0].block, places[0].rows);
  OneBlock(places[1].dst, places[1].stride, places[1].block, places[1].rows);
}

const PixelKernels& ScalarKernels();
// The SSE2 kernels, or null where the processor lacks SSE2.
const PixelKernels* Sse2Kernels();
// The SSE2 kernels with the AVX2 forms where they pay, or null where the processor lacks
// AVX2.
const PixelKernels* Avx2Kernels();
// The AVX2 table with the AVX-512 transform kernels, or null where the processor (or the
// system) lacks AVX-512 BW, VL, VNNI or VBMI.
const PixelKernels* Avx512Kernels();
// The widest the processor has: AVX-512, else AVX2, else SSE2, else scalar.
const PixelKernels& DefaultKernels();

}  // namespace zun::videodec
