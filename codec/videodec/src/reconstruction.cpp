// Prediction and reconstruction of a macroblock: motion-compensated prediction from the
// reference pictures (ISO/IEC 13818-2, 7.6) and the inverse DCT of each coded block added
// to it or, for intra macroblocks, put in its place (7.5).
#include "decoder_core.h"
#include "macroblock_state.h"
#include "videodec/vlc.h"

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

inline DecoderCore::ReferenceArea DecoderCore::Locate(const PredictionPart& part) const {
  const int lumaWidth = state_.lumaWidth;
  const int fieldStep = part.refField >= 0 ? 2 : 1;
  const int lumaHeight = state_.lumaHeight / fieldStep;
  const int x = part.x, y = part.y, rows = part.rows;
  int vx = part.vx, vy = part.vy;
  int ix = x + (vx >> 1), iy = y + (vy >> 1);
  // The whole block, with its interpolation partners, must lie inside the reference.
  if (ix < 0 || iy < 0 || ix + 16 + (vx & 1) > lumaWidth || iy + rows + (vy & 1) > lumaHeight) {
    vx = vy = 0;
    ix = x;
    iy = y;
  }
  const FrameStore& ref = stores_[part.refStore];
  ReferenceArea area;
  const ptrdiff_t lumaStride = static_cast<ptrdiff_t>(lumaWidth) * fieldStep;
  area.planes[0] = ref.planes[0].samples.data() + (part.refField > 0 ? lumaWidth : 0) + iy * lumaStride + ix;
  area.lumaHalf = (vx & 1) | ((vy & 1) << 1);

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
  const ptrdiff_t chromaStride = static_cast<ptrdiff_t>(chromaWidth) * fieldStep;
  for (int plane = 1; plane < 3; ++plane)
    area.planes[plane] =
        ref.planes[plane].samples.data() + (part.refField > 0 ? chromaWidth : 0) + icy * chromaStride + icx;
  area.chromaHalf = (cvx & 1) | ((cvy & 1) << 1);
  return area;
}

// Runs `predict(plane, dst, dstStride, srcStride, rows, widthIndex)` for the luma and
// both chroma planes of the part's destination.
template <typename Predict>
inline void ForEachPlane(const DecoderState& state, uint8_t* const* planes, int refField, int destField, int x, int y,
                         int rows, Predict&& predict) {
  const int fieldStep = refField >= 0 ? 2 : 1;
  const int destStep = destField >= 0 ? 2 : 1;
  const int shiftX = state.chromaFormat == kChroma444 ? 0 : 1;
  const int shiftY = state.chromaFormat == kChroma420 ? 1 : 0;
  for (int plane = 0; plane < 3; ++plane) {
    const int width = plane == 0 ? state.lumaWidth : state.chromaWidth;
    const int px = plane == 0 ? x : x >> shiftX, py = plane == 0 ? y : y >> shiftY;
    const int prows = plane == 0 ? rows : rows >> shiftY;
    const int widthIndex = plane == 0 || shiftX == 0 ? 0 : 1;
    const ptrdiff_t dstStride = static_cast<ptrdiff_t>(width) * destStep;
    uint8_t* dst = planes[plane] + (destField > 0 ? width : 0) + py * dstStride + px;
    predict(plane, dst, dstStride, static_cast<ptrdiff_t>(width) * fieldStep, prows, widthIndex);
  }
}

void DecoderCore::PredictPart(int refStore, int refField, int destField, int x, int y, int rows, int vx, int vy,
                              bool average) {
  const ReferenceArea area = Locate(PredictionPart{refStore, refField, destField, x, y, rows, vx, vy});
  FrameStore& cur = stores_[current_];
  uint8_t* const planes[3] = {cur.planes[0].samples.data(), cur.planes[1].samples.data(), cur.planes[2].samples.data()};
  ForEachPlane(state_, planes, refField, destField, x, y, rows,
               [&](int plane, uint8_t* dst, ptrdiff_t dstStride, ptrdiff_t srcStride, int prows, int widthIndex) {
                 const int half = plane == 0 ? area.lumaHalf : area.chromaHalf;
                 kernels_.predict[average][half][widthIndex](dst, dstStride, area.planes[plane], srcStride, prows);
                 PrefetchAhead(area.planes[plane], srcStride, x, prows);
               });
}

void DecoderCore::PredictBoth(const PredictionPart& first, const PredictionPart& second) {
  const ReferenceArea a = Locate(first);
  const ReferenceArea b = Locate(second);
  FrameStore& cur = stores_[current_];
  uint8_t* const planes[3] = {cur.planes[0].samples.data(), cur.planes[1].samples.data(), cur.planes[2].samples.data()};
  ForEachPlane(state_, planes, first.refField, first.destField, first.x, first.y, first.rows,
               [&](int plane, uint8_t* dst, ptrdiff_t dstStride, ptrdiff_t srcStride, int prows, int widthIndex) {
                 const int halfA = plane == 0 ? a.lumaHalf : a.chromaHalf;
                 const int halfB = plane == 0 ? b.lumaHalf : b.chromaHalf;
                 kernels_.predictBoth.kernels[halfA][halfB][widthIndex](dst, dstStride, a.planes[plane],
                                                                        b.planes[plane], srcStride, prows);
                 PrefetchAhead(a.planes[plane], srcStride, first.x, prows);
                 PrefetchAhead(b.planes[plane], srcStride, first.x, prows);
               });
}

// The parts of a macroblock's prediction in one direction (0 forward, 1 backward) by
// picture structure and motion type, dual prime aside (7.6.1 to 7.6.3.5).
int DecoderCore::MotionParts(int s, int x, int y, PredictionPart parts[2]) const {
  const MacroblockState& mb = *mb_;
  const int* v0 = mb.vector[0][s];
  const int* v1 = mb.vector[1][s];
  if (state_.pictureStructure == kFramePicture) {
    const int ref = s == 0 ? storeB_ : storeA_;
    if (mb.motionType == kFrameMotionFieldBased) {  // each field of the macroblock from its selected field
      parts[0] = {ref, mb.fieldSelect[0][s], 0, x, y / 2, 8, v0[0], v0[1]};
      parts[1] = {ref, mb.fieldSelect[1][s], 1, x, y / 2, 8, v1[0], v1[1]};
      return 2;
    }
    parts[0] = {ref, -1, -1, x, y, 16, v0[0], v0[1]};
    return 1;
  }
  const int parity = state_.pictureStructure == kBottomField ? 1 : 0;
  auto refFor = [&](int select) { return s == 0 ? ForwardStoreForField(select) : storeA_; };
  if (mb.motionType == kFieldMotion16x8) {  // upper and lower halves each with its own field and vector
    parts[0] = {refFor(mb.fieldSelect[0][s]), mb.fieldSelect[0][s], parity, x, y, 8, v0[0], v0[1]};
    parts[1] = {refFor(mb.fieldSelect[1][s]), mb.fieldSelect[1][s], parity, x, y + 8, 8, v1[0], v1[1]};
    return 2;
  }
  parts[0] = {refFor(mb.fieldSelect[0][s]), mb.fieldSelect[0][s], parity, x, y, 16, v0[0], v0[1]};
  return 1;
}

// Locate for a 16x16 frame part of a 4:2:0 frame picture. The chroma needs no check of
// its own: with planes of half the luma size and a macroblock on even positions, a luma
// area inside the picture has its chroma area (at half the vector, rounded towards zero)
// inside too.
inline DecoderCore::FrameSource DecoderCore::LocateFrame420(int x, int y, const int* vector) const {
  const int lumaWidth = state_.lumaWidth;
  int vx = vector[0], vy = vector[1];
  const int ix = x + (vx >> 1), iy = y + (vy >> 1);
  // One comparison per direction also catches a negative position, which turns into a
  // value of 2^31 or more. It is made in 64 bits with the half-sample partner added to the
  // position: in a picture one macroblock wide or high the limit for a half-sample vector
  // would be -1, which as a 32-bit unsigned limit lets every position pass.
  const bool inside =
      static_cast<int64_t>(static_cast<uint32_t>(ix)) + (vx & 1) <= static_cast<int64_t>(lumaWidth) - 16 &&
      static_cast<int64_t>(static_cast<uint32_t>(iy)) + (vy & 1) <= static_cast<int64_t>(state_.lumaHeight) - 16;
  if (!inside) vx = vy = 0;
  FrameSource source;
  source.luma = static_cast<ptrdiff_t>(y + (vy >> 1)) * lumaWidth + x + (vx >> 1);
  source.lumaHalf = (vx & 1) | ((vy & 1) << 1);
  const int cvx = vx / 2, cvy = vy / 2;
  source.chroma = static_cast<ptrdiff_t>((y >> 1) + (cvy >> 1)) * state_.chromaWidth + (x >> 1) + (cvx >> 1);
  source.chromaHalf = (cvx & 1) | ((cvy & 1) << 1);
  return source;
}

inline void DecoderCore::PredictFrame420(int x, int y, const MacroblockPlaces& dst) {
  const MacroblockState& mb = *mb_;
  const bool forward = (mb.flags & kMbForward) != 0, backward = (mb.flags & kMbBackward) != 0;
  const ptrdiff_t lumaStride = state_.lumaWidth, chromaStride = state_.chromaWidth;
  uint8_t* const dstY = dst.luma;
  uint8_t* const dstCb = dst.cb;
  uint8_t* const dstCr = dst.cr;
  if (forward && backward) {
    const FrameSource a = LocateFrame420(x, y, mb.vector[0][0]);
    const FrameSource b = LocateFrame420(x, y, mb.vector[0][1]);
    const FrameStore& refA = stores_[storeB_];
    const FrameStore& refB = stores_[storeA_];
    kernels_.predictBoth.kernels[a.lumaHalf][b.lumaHalf][0](dstY, lumaStride, refA.planes[0].samples.data() + a.luma,
                                                            refB.planes[0].samples.data() + b.luma, lumaStride, 16);
    const PredictBothFn chroma = kernels_.predictBoth.kernels[a.chromaHalf][b.chromaHalf][1];
    chroma(dstCb, chromaStride, refA.planes[1].samples.data() + a.chroma, refB.planes[1].samples.data() + b.chroma,
           chromaStride, 8);
    chroma(dstCr, chromaStride, refA.planes[2].samples.data() + a.chroma, refB.planes[2].samples.data() + b.chroma,
           chromaStride, 8);
    return;
  }
  if (!forward && !backward) return;
  const FrameSource a = LocateFrame420(x, y, mb.vector[0][forward ? 0 : 1]);
  const FrameStore& ref = stores_[forward ? storeB_ : storeA_];
  const MacroblockPrediction prediction{dstY,
                                        dstCb,
                                        dstCr,
                                        ref.planes[0].samples.data() + a.luma,
                                        ref.planes[1].samples.data() + a.chroma,
                                        ref.planes[2].samples.data() + a.chroma,
                                        lumaStride,
                                        chromaStride};
  kernels_.predictMacroblock.kernels[a.lumaHalf][a.chromaHalf](prediction);
}

// The prediction of a macroblock (7.6): dual prime, or the parts of one direction, or of
// both in one pass.
void DecoderCore::FormPredictions(int x, int y) {
  const MacroblockState& mb = *mb_;
  const int structure = state_.pictureStructure;
  const bool forward = (mb.flags & kMbForward) != 0, backward = (mb.flags & kMbBackward) != 0;
  static_assert(kFrameMotionDualPrime == kFieldMotionDualPrime, "one test for dual prime in both structures");
  if (mb.motionType == kFrameMotionDualPrime && forward) {  // dual prime: only forward, in P pictures
    const int* v0 = mb.vector[0][0];
    if (structure == kFramePicture) {
      const int ref = storeB_;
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
    } else {  // same parity with the vector, opposite parity with the derived one
      const int parity = structure == kBottomField ? 1 : 0;
      const int dx = ((v0[0] + (v0[0] > 0 ? 1 : 0)) >> 1) + mb.dmvector[0];
      const int dy = ((v0[1] + (v0[1] > 0 ? 1 : 0)) >> 1) + mb.dmvector[1] + (parity == 0 ? -1 : 1);
      PredictPart(ForwardStoreForField(parity), parity, parity, x, y, 16, v0[0], v0[1], false);
      PredictPart(ForwardStoreForField(1 - parity), 1 - parity, parity, x, y, 16, dx, dy, true);
    }
    return;
  }
  PredictionPart first[2], second[2];
  int count = 0;
  if (forward) count = MotionParts(0, x, y, first);
  if (backward) count = MotionParts(1, x, y, forward ? second : first);
  for (int i = 0; i < count; ++i) {
    const PredictionPart& p = first[i];
    if (forward && backward) {
      PredictBoth(first[i], second[i]);
    } else {
      PredictPart(p.refStore, p.refField, p.destField, p.x, p.y, p.rows, p.vx, p.vy, false);
    }
  }
}

// A frame picture in 4:2:0: prediction and blocks with their places worked out once.
void DecoderCore::ReconstructFrame420(int x, int y) {
  MacroblockState& mb = *mb_;
  const bool intra = (mb.flags & kMbIntra) != 0;
  FrameStore& cur = stores_[current_];
  const ptrdiff_t lumaStride = state_.lumaWidth, chromaStride = state_.chromaWidth;
  const ptrdiff_t chromaAt = (y >> 1) * chromaStride + (x >> 1);
  const MacroblockPlaces dst{cur.planes[0].samples.data() + y * lumaStride + x, cur.planes[1].samples.data() + chromaAt,
                             cur.planes[2].samples.data() + chromaAt};
  if (!intra) {
    if (mb.motionType == kFrameMotionFrameBased)
      PredictFrame420(x, y, dst);
    else
      FormPredictions(x, y);
  }
  const uint32_t coded = mb.codedMask;
  if (coded == 0) return;

  // Field DCT: the upper blocks hold the top field's lines, the lower ones the bottom's.
  const bool fieldDct = mb.dctType != 0;
  const ptrdiff_t blockStride = fieldDct ? 2 * lumaStride : lumaStride;
  uint8_t* const rows[2] = {dst.luma, dst.luma + (fieldDct ? lumaStride : 8 * lumaStride)};
  const auto placePair = intra ? kernels_.idctPutPair : kernels_.idctAddPair;
  BlockPlace apart[6];
  int waiting = 0;
  for (int k = 0; k < 4; k += 2) {
    uint8_t* const left = rows[k >> 1];
    switch ((coded >> k) & 3) {
      case 1:
        apart[waiting++] = {left, blockStride, mb.blocks[k], mb.rowMask[k]};
        break;
      case 2:
        apart[waiting++] = {left + 8, blockStride, mb.blocks[k + 1], mb.rowMask[k + 1]};
        break;
      case 3:
        placePair(left, blockStride, mb.blocks[k], mb.rowMask[k] | mb.rowMask[k + 1]);
        break;
      default:
        break;
    }
  }
  if (coded & 0x10) apart[waiting++] = {dst.cb, chromaStride, mb.blocks[4], mb.rowMask[4]};
  if (coded & 0x20) apart[waiting++] = {dst.cr, chromaStride, mb.blocks[5], mb.rowMask[5]};
  PlaceApart(apart, waiting, intra);
}

void DecoderCore::PlaceApart(const BlockPlace* apart, int waiting, bool intra) {
  const auto placeTwo = intra ? kernels_.idctPutTwo : kernels_.idctAddTwo;
  int i = 0;
  for (; i + 1 < waiting; i += 2) placeTwo(apart + i);
  if (i < waiting) {
    const BlockPlace& last = apart[i];
    (intra ? kernels_.idctPut : kernels_.idctAdd)(last.dst, last.stride, last.block, last.rows);
  }
}

void DecoderCore::ReconstructAnyMacroblock(int x, int y) {
  const int structure = state_.pictureStructure;
  MacroblockState& mb = *mb_;
  const bool intra = (mb.flags & kMbIntra) != 0;
  if (!intra) FormPredictions(x, y);
  if (mb.codedMask == 0) return;

  // Luma blocks side by side go to the pair kernels; every other block waits in `apart`
  // and goes with the next one to the two-place kernels. The kernels clear the blocks
  // they transform.
  FrameStore& cur = stores_[current_];
  const bool fieldPicture = structure != kFramePicture;
  const bool fieldDct = !fieldPicture && mb.dctType != 0;
  BlockPlace apart[12];
  int waiting = 0;
  // Luma.
  {
    const ptrdiff_t width = state_.lumaWidth;
    const ptrdiff_t lineStride = fieldPicture ? 2 * width : width;
    uint8_t* base = cur.planes[0].samples.data() + (structure == kBottomField ? width : 0) + y * lineStride + x;
    const ptrdiff_t blockStride = fieldDct ? 2 * width : lineStride;
    const auto placePair = intra ? kernels_.idctPutPair : kernels_.idctAddPair;
    for (int k = 0; k < 4; k += 2) {
      uint8_t* left = base + (fieldDct ? (k >> 1) * width : 8 * (k >> 1) * lineStride);
      switch ((mb.codedMask >> k) & 3) {
        case 1:
          apart[waiting++] = {left, blockStride, mb.blocks[k], mb.rowMask[k]};
          break;
        case 2:
          apart[waiting++] = {left + 8, blockStride, mb.blocks[k + 1], mb.rowMask[k + 1]};
          break;
        case 3:
          placePair(left, blockStride, mb.blocks[k], mb.rowMask[k] | mb.rowMask[k + 1]);
          break;
        default:
          break;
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
    const ptrdiff_t at = (structure == kBottomField ? width : 0) + (y >> shiftY) * lineStride + (x >> shiftX);
    for (uint32_t chroma = mb.codedMask >> 4; chroma != 0; chroma &= chroma - 1) {
      const int k = 4 + __builtin_ctz(chroma);
      const int plane = 1 + ((k - 4) & 1);
      const int j = (k - 4) >> 1;
      const int blockColumn = j >> 1, blockRow = j & 1;
      const ptrdiff_t rowOffset = chromaFieldDct ? blockRow * width : 8 * blockRow * lineStride;
      apart[waiting++] = {cur.planes[plane].samples.data() + at + rowOffset + 8 * blockColumn, blockStride,
                          mb.blocks[k], mb.rowMask[k]};
    }
  }
  PlaceApart(apart, waiting, intra);
}

}  // namespace zun::videodec
