// Prediction and reconstruction of a macroblock: motion-compensated prediction from the
// reference pictures (ISO/IEC 13818-2, 7.6) and the inverse DCT of each coded block added
// to it or, for intra macroblocks, put in its place (7.5).
#include "decoder_core.h"
#include "macroblock_state.h"
#include "vlc.h"

namespace zun::videodec {

namespace {

// Asks for the reference samples the next macroblocks will likely read (the same vector
// 64 samples further right), a quarter of the rows per macroblock, so the loads of the
// prediction find them in the cache. A prefetch never faults, so the address may lie past
// the picture.
inline void PrefetchAhead(const uint8_t* src, ptrdiff_t stride, int x, int rows) {
  const uint8_t* ahead = src + 64 + ((x >> 4) & 3) * (rows / 4) * stride;
  for (int r = 0; r < rows / 4; ++r) __builtin_prefetch(ahead + r * stride);
}

}  // namespace

int DecoderCore::ForwardStoreForField(int fieldSelect) const {
  // The second field of a P frame refers to its own first field for the opposite parity.
  const int parity = state_.pictureStructure == kBottomField ? 1 : 0;
  if (state_.pictureCodingType == kPredictiveCoded && state_.secondField == 1 && fieldSelect != parity) return storeA_;
  return storeB_;
}

void DecoderCore::PredictPart(int refStore, int refField, int destField, int x, int y, int rows, int vx,
                                    int vy, bool average) {
  const int lumaWidth = state_.lumaWidth;
  const int fieldStep = refField >= 0 ? 2 : 1;
  const int destStep = destField >= 0 ? 2 : 1;
  const int lumaHeight = state_.lumaHeight / fieldStep;
  int ix = x + (vx >> 1), iy = y + (vy >> 1);
  // The whole block, with its interpolation partners, must lie inside the reference.
  if (ix < 0 || iy < 0 || ix + 16 + (vx & 1) > lumaWidth || iy + rows + (vy & 1) > lumaHeight) {
    vx = vy = 0;
    ix = x;
    iy = y;
  }
  const FrameStore& ref = stores_[refStore];
  FrameStore& cur = stores_[current_];
  {
    const ptrdiff_t srcStride = static_cast<ptrdiff_t>(lumaWidth) * fieldStep;
    const ptrdiff_t dstStride = static_cast<ptrdiff_t>(lumaWidth) * destStep;
    const uint8_t* src = ref.planes[0].samples.data() + (refField > 0 ? lumaWidth : 0) + iy * srcStride + ix;
    uint8_t* dst = cur.planes[0].samples.data() + (destField > 0 ? lumaWidth : 0) + y * dstStride + x;
    kernels_.predict[average][(vx & 1) | ((vy & 1) << 1)][0](dst, dstStride, src, srcStride, rows);
    PrefetchAhead(src, srcStride, x, rows);
  }
  const int shiftX = state_.chromaFormat == kChroma444 ? 0 : 1;
  const int shiftY = state_.chromaFormat == kChroma420 ? 1 : 0;
  const int chromaWidth = state_.chromaWidth;
  const int chromaHeight = state_.chromaHeight / fieldStep;
  int cvx = shiftX ? vx / 2 : vx;
  int cvy = shiftY ? vy / 2 : vy;
  const int cx = x >> shiftX, cy = y >> shiftY, cw = 16 >> shiftX, crows = rows >> shiftY;
  int icx = cx + (cvx >> 1), icy = cy + (cvy >> 1);
  if (icx < 0 || icy < 0 || icx + cw + (cvx & 1) > chromaWidth || icy + crows + (cvy & 1) > chromaHeight) {
    cvx = cvy = 0;
    icx = cx;
    icy = cy;
  }
  const ptrdiff_t srcStride = static_cast<ptrdiff_t>(chromaWidth) * fieldStep;
  const ptrdiff_t dstStride = static_cast<ptrdiff_t>(chromaWidth) * destStep;
  const PredictFn predict = kernels_.predict[average][(cvx & 1) | ((cvy & 1) << 1)][cw == 8 ? 1 : 0];
  for (int plane = 1; plane < 3; ++plane) {
    const uint8_t* src = ref.planes[plane].samples.data() + (refField > 0 ? chromaWidth : 0) + icy * srcStride + icx;
    uint8_t* dst = cur.planes[plane].samples.data() + (destField > 0 ? chromaWidth : 0) + cy * dstStride + cx;
    predict(dst, dstStride, src, srcStride, crows);
    PrefetchAhead(src, srcStride, x, crows);
  }
}

// The prediction of a macroblock by picture structure and motion type (7.6.1 to 7.6.3.6).
void DecoderCore::FormPredictions(int x, int y) {
  const MacroblockState& mb = *mb_;
  const int structure = state_.pictureStructure;
  bool predicted = false;
  for (int s = 0; s < 2; ++s) {
    if (!(mb.flags & (s == 0 ? kMbForward : kMbBackward))) continue;
    const int* v0 = mb.vector[0][s];
    const int* v1 = mb.vector[1][s];
    if (structure == kFramePicture) {
      const int ref = s == 0 ? storeB_ : storeA_;
      switch (mb.motionType) {
        case kFrameMotionFieldBased:  // each field of the macroblock from its selected field
          PredictPart(ref, mb.fieldSelect[0][s], 0, x, y / 2, 8, v0[0], v0[1], predicted);
          PredictPart(ref, mb.fieldSelect[1][s], 1, x, y / 2, 8, v1[0], v1[1], predicted);
          break;
        case kFrameMotionDualPrime: {
          const bool topFirst = state_.topFieldFirst != 0;
          const int m[2] = {topFirst ? 1 : 3, topFirst ? 3 : 1};
          int derived[2][2];
          for (int r = 0; r < 2; ++r) {
            derived[r][0] = ((v0[0] * m[r] + (v0[0] > 0 ? 1 : 0)) >> 1) + mb.dmvector[0];
            derived[r][1] = ((v0[1] * m[r] + (v0[1] > 0 ? 1 : 0)) >> 1) + mb.dmvector[1] + (r == 0 ? -1 : 1);
          }
          PredictPart(ref, 0, 0, x, y / 2, 8, v0[0], v0[1], false);
          PredictPart(ref, 1, 0, x, y / 2, 8, derived[0][0], derived[0][1], true);
          PredictPart(ref, 1, 1, x, y / 2, 8, v0[0], v0[1], false);
          PredictPart(ref, 0, 1, x, y / 2, 8, derived[1][0], derived[1][1], true);
          break;
        }
        default:  // kFrameMotionFrameBased
          PredictPart(ref, -1, -1, x, y, 16, v0[0], v0[1], predicted);
          break;
      }
    } else {
      const int parity = structure == kBottomField ? 1 : 0;
      auto refFor = [&](int select) { return s == 0 ? ForwardStoreForField(select) : storeA_; };
      switch (mb.motionType) {
        case kFieldMotion16x8:  // upper and lower halves each with its own field and vector
          PredictPart(refFor(mb.fieldSelect[0][s]), mb.fieldSelect[0][s], parity, x, y, 8, v0[0], v0[1], predicted);
          PredictPart(refFor(mb.fieldSelect[1][s]), mb.fieldSelect[1][s], parity, x, y + 8, 8, v1[0], v1[1], predicted);
          break;
        case kFieldMotionDualPrime: {  // same parity with the vector, opposite parity with the derived one
          const int dx = ((v0[0] + (v0[0] > 0 ? 1 : 0)) >> 1) + mb.dmvector[0];
          const int dy = ((v0[1] + (v0[1] > 0 ? 1 : 0)) >> 1) + mb.dmvector[1] + (parity == 0 ? -1 : 1);
          PredictPart(ForwardStoreForField(parity), parity, parity, x, y, 16, v0[0], v0[1], false);
          PredictPart(ForwardStoreForField(1 - parity), 1 - parity, parity, x, y, 16, dx, dy, true);
          break;
        }
        default:  // kFieldMotionFieldBased
          PredictPart(refFor(mb.fieldSelect[0][s]), mb.fieldSelect[0][s], parity, x, y, 16, v0[0], v0[1], predicted);
          break;
      }
    }
    predicted = true;
  }
}

void DecoderCore::ReconstructMacroblock(int column, int row) {
  MacroblockState& mb = *mb_;
  const int x = 16 * column;
  const int y = 16 * row;
  const int structure = state_.pictureStructure;
  const bool intra = (mb.flags & kMbIntra) != 0;
  if (!intra) FormPredictions(x, y);
  if (mb.codedMask == 0) return;

  FrameStore& cur = stores_[current_];
  const bool fieldPicture = structure != kFramePicture;
  const bool fieldDct = !fieldPicture && mb.dctType != 0;
  const auto place = intra ? kernels_.idctPut : kernels_.idctAdd;
  const auto placePair = intra ? kernels_.idctPutPair : kernels_.idctAddPair;
  // Luma.
  {
    const ptrdiff_t width = state_.lumaWidth;
    const ptrdiff_t lineStride = fieldPicture ? 2 * width : width;
    uint8_t* base = cur.planes[0].samples.data() + (structure == kBottomField ? width : 0) + y * lineStride + x;
    const ptrdiff_t blockStride = fieldDct ? 2 * width : lineStride;
    for (int k = 0; k < 4; k += 2) {
      const ptrdiff_t rowOffset = fieldDct ? (k >> 1) * width : 8 * (k >> 1) * lineStride;
      uint8_t* left = base + rowOffset;
      // The kernels clear the blocks they transform.
      switch ((mb.codedMask >> k) & 3) {
        case 1: place(left, blockStride, mb.blocks[k], mb.rowMask[k]); break;
        case 2: place(left + 8, blockStride, mb.blocks[k + 1], mb.rowMask[k + 1]); break;
        case 3: placePair(left, blockStride, mb.blocks[k], mb.rowMask[k] | mb.rowMask[k + 1]); break;
        default: break;
      }
    }
  }
  // Chroma: Cb and Cr blocks alternate; 4:2:2 and 4:4:4 add rows and columns of blocks.
  {
    const int shiftX = state_.chromaFormat == kChroma444 ? 0 : 1;
    const int shiftY = state_.chromaFormat == kChroma420 ? 1 : 0;
    const ptrdiff_t width = state_.chromaWidth;
    const ptrdiff_t lineStride = fieldPicture ? 2 * width : width;
    const bool chromaFieldDct = fieldDct && state_.chromaFormat != kChroma420;
    const ptrdiff_t blockStride = chromaFieldDct ? 2 * width : lineStride;
    for (int k = 4; k < state_.blocksPerMacroblock; ++k) {
      if (!(mb.codedMask & (1u << k))) continue;
      const int plane = 1 + ((k - 4) & 1);
      const int j = (k - 4) >> 1;
      const int column = j >> 1, row = j & 1;
      uint8_t* base = cur.planes[plane].samples.data() + (structure == kBottomField ? width : 0) +
                      (y >> shiftY) * lineStride + (x >> shiftX);
      const ptrdiff_t rowOffset = chromaFieldDct ? row * width : 8 * row * lineStride;
      place(base + rowOffset + 8 * column, blockStride, mb.blocks[k], mb.rowMask[k]);  // clears the block
    }
  }
}

}  // namespace zun::videodec
