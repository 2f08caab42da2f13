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

int DecoderCore::ForwardStoreForField(int field_select) const {
  // The second field of a P frame refers to its own first field for the opposite parity.
  const int parity = state_.pictureStructure == kBottomField ? 1 : 0;
  if (state_.pictureCodingType == kPredictiveCoded && state_.secondField == 1 && field_select != parity) return storeA_;
  return storeB_;
}

inline DecoderCore::ReferenceArea DecoderCore::Locate(const PredictionPart& part) const {
  const int lumaWidth = state_.lumaWidth;
  const int field_step = part.ref_field >= 0 ? 2 : 1;
  const int lumaHeight = state_.lumaHeight / field_step;
  const int x = part.x, y = part.y, rows = part.rows;
  int vx = part.vx, vy = part.vy;
  int ix = x + (vx >> 1), iy = y + (vy >> 1);
  // The whole block, with its interpolation partners, must lie inside the reference.
  if (ix < 0 || iy < 0 || ix + 16 + (vx & 1) > lumaWidth || iy + rows + (vy & 1) > lumaHeight) {
    vx = vy = 0;
    ix = x;
    iy = y;
  }
  const FrameStore& ref = stores_[part.ref_store];
  ReferenceArea area;
  const ptrdiff_t luma_stride = static_cast<ptrdiff_t>(lumaWidth) * field_step;
  area.planes[0] = ref.planes[0].samples.data() + (part.ref_field > 0 ? lumaWidth : 0) + iy * luma_stride + ix;
  area.luma_half = (vx & 1) | ((vy & 1) << 1);

  const int shift_x = state_.chromaFormat == kChroma444 ? 0 : 1;
  const int shift_y = state_.chromaFormat == kChroma420 ? 1 : 0;
  const int chromaWidth = state_.chromaWidth;
  const int chromaHeight = state_.chromaHeight / field_step;
  int cvx = shift_x ? vx / 2 : vx;
  int cvy = shift_y ? vy / 2 : vy;
  const int cx = x >> shift_x, cy = y >> shift_y, cw = 16 >> shift_x, crows = rows >> shift_y;
  int icx = cx + (cvx >> 1), icy = cy + (cvy >> 1);
  if (icx < 0 || icy < 0 || icx + cw + (cvx & 1) > chromaWidth || icy + crows + (cvy & 1) > chromaHeight) {
    cvx = cvy = 0;
    icx = cx;
    icy = cy;
  }
  const ptrdiff_t chroma_stride = static_cast<ptrdiff_t>(chromaWidth) * field_step;
  for (int plane = 1; plane < 3; ++plane)
    area.planes[plane] =
        ref.planes[plane].samples.data() + (part.ref_field > 0 ? chromaWidth : 0) + icy * chroma_stride + icx;
  area.chroma_half = (cvx & 1) | ((cvy & 1) << 1);
  return area;
}

// Runs `predict(plane, dst, dst_stride, src_stride, rows, width_index)` for the luma and
// both chroma planes of the part's destination.
template <typename Predict>
inline void ForEachPlane(const DecoderState& state, uint8_t* const* planes, int ref_field, int dest_field, int x, int y,
                         int rows, Predict&& predict) {
  const int field_step = ref_field >= 0 ? 2 : 1;
  const int dest_step = dest_field >= 0 ? 2 : 1;
  const int shift_x = state.chromaFormat == kChroma444 ? 0 : 1;
  const int shift_y = state.chromaFormat == kChroma420 ? 1 : 0;
  for (int plane = 0; plane < 3; ++plane) {
    const int width = plane == 0 ? state.lumaWidth : state.chromaWidth;
    const int px = plane == 0 ? x : x >> shift_x, py = plane == 0 ? y : y >> shift_y;
    const int prows = plane == 0 ? rows : rows >> shift_y;
    const int width_index = plane == 0 || shift_x == 0 ? 0 : 1;
    const ptrdiff_t dst_stride = static_cast<ptrdiff_t>(width) * dest_step;
    uint8_t* dst = planes[plane] + (dest_field > 0 ? width : 0) + py * dst_stride + px;
    predict(plane, dst, dst_stride, static_cast<ptrdiff_t>(width) * field_step, prows, width_index);
  }
}

void DecoderCore::PredictPart(int ref_store, int ref_field, int dest_field, int x, int y, int rows, int vx, int vy,
                              bool average) {
  const ReferenceArea area = Locate(PredictionPart{ref_store, ref_field, dest_field, x, y, rows, vx, vy});
  FrameStore& cur = stores_[current_];
  uint8_t* const planes[3] = {cur.planes[0].samples.data(), cur.planes[1].samples.data(), cur.planes[2].samples.data()};
  ForEachPlane(state_, planes, ref_field, dest_field, x, y, rows,
               [&](int plane, uint8_t* dst, ptrdiff_t dst_stride, ptrdiff_t src_stride, int prows, int width_index) {
                 const int half = plane == 0 ? area.luma_half : area.chroma_half;
                 kernels_.predict[average][half][width_index](dst, dst_stride, area.planes[plane], src_stride, prows);
                 PrefetchAhead(area.planes[plane], src_stride, x, prows);
               });
}

void DecoderCore::PredictBoth(const PredictionPart& first, const PredictionPart& second) {
  const ReferenceArea a = Locate(first);
  const ReferenceArea b = Locate(second);
  FrameStore& cur = stores_[current_];
  uint8_t* const planes[3] = {cur.planes[0].samples.data(), cur.planes[1].samples.data(), cur.planes[2].samples.data()};
  ForEachPlane(state_, planes, first.ref_field, first.dest_field, first.x, first.y, first.rows,
               [&](int plane, uint8_t* dst, ptrdiff_t dst_stride, ptrdiff_t src_stride, int prows, int width_index) {
                 const int half_a = plane == 0 ? a.luma_half : a.chroma_half;
                 const int half_b = plane == 0 ? b.luma_half : b.chroma_half;
                 kernels_.predict_both.kernels[half_a][half_b][width_index](dst, dst_stride, a.planes[plane],
                                                                            b.planes[plane], src_stride, prows);
                 PrefetchAhead(a.planes[plane], src_stride, first.x, prows);
                 PrefetchAhead(b.planes[plane], src_stride, first.x, prows);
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
    if (mb.motion_type == kFrameMotionFieldBased) {  // each field of the macroblock from its selected field
      parts[0] = {ref, mb.field_select[0][s], 0, x, y / 2, 8, v0[0], v0[1]};
      parts[1] = {ref, mb.field_select[1][s], 1, x, y / 2, 8, v1[0], v1[1]};
      return 2;
    }
    parts[0] = {ref, -1, -1, x, y, 16, v0[0], v0[1]};
    return 1;
  }
  const int parity = state_.pictureStructure == kBottomField ? 1 : 0;
  auto ref_for = [&](int select) { return s == 0 ? ForwardStoreForField(select) : storeA_; };
  if (mb.motion_type == kFieldMotion16x8) {  // upper and lower halves each with its own field and vector
    parts[0] = {ref_for(mb.field_select[0][s]), mb.field_select[0][s], parity, x, y, 8, v0[0], v0[1]};
    parts[1] = {ref_for(mb.field_select[1][s]), mb.field_select[1][s], parity, x, y + 8, 8, v1[0], v1[1]};
    return 2;
  }
  parts[0] = {ref_for(mb.field_select[0][s]), mb.field_select[0][s], parity, x, y, 16, v0[0], v0[1]};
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
  source.luma_half = (vx & 1) | ((vy & 1) << 1);
  const int cvx = vx / 2, cvy = vy / 2;
  source.chroma = static_cast<ptrdiff_t>((y >> 1) + (cvy >> 1)) * state_.chromaWidth + (x >> 1) + (cvx >> 1);
  source.chroma_half = (cvx & 1) | ((cvy & 1) << 1);
  return source;
}

void DecoderCore::PrefetchPrediction(int flags) {
  const MacroblockState& mb = *mb_;
  const ptrdiff_t luma_width = state_.lumaWidth, chroma_width = state_.chromaWidth;
  // `rows` rows of 17 luma samples at most, which may cross a cache line, and their chroma's
  // half as many and one more of 9 samples.
  auto prefetch = [](const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, ptrdiff_t luma_stride,
                     ptrdiff_t chroma_stride, int rows) {
    for (int r = 0; r <= rows; ++r, luma += luma_stride) {
      __builtin_prefetch(luma);
      __builtin_prefetch(luma + 16);
    }
    for (int r = 0; r <= rows / 2; ++r, cb += chroma_stride, cr += chroma_stride) {
      __builtin_prefetch(cb);
      __builtin_prefetch(cb + 8);
      __builtin_prefetch(cr);
      __builtin_prefetch(cr + 8);
    }
  };
  for (int s = 0; s < 2; ++s) {
    if ((flags & (s == 0 ? kMbForward : kMbBackward)) == 0) continue;
    if (state_.pictureStructure == kFramePicture && !mb.field_vectors) {
      const FrameSource source = LocateFrame420(parsed_x_, parsed_y_, mb.vector[0][s]);
      const FrameStore& ref = stores_[s == 0 ? storeB_ : storeA_];
      prefetch(ref.planes[0].samples.data() + source.luma, ref.planes[1].samples.data() + source.chroma,
               ref.planes[2].samples.data() + source.chroma, luma_width, chroma_width, 16);
      continue;
    }
    PredictionPart parts[2];
    const int count = MotionParts(s, parsed_x_, parsed_y_, parts);
    for (int i = 0; i < count; ++i) {
      const ReferenceArea area = Locate(parts[i]);
      const ptrdiff_t field_step = parts[i].ref_field >= 0 ? 2 : 1;
      prefetch(area.planes[0], area.planes[1], area.planes[2], luma_width * field_step, chroma_width * field_step,
               parts[i].rows);
    }
  }
}

inline void DecoderCore::PredictFrame420(int x, int y, const MacroblockPlaces& dst) {
  const MacroblockState& mb = *mb_;
  const bool forward = (mb.flags & kMbForward) != 0, backward = (mb.flags & kMbBackward) != 0;
  const ptrdiff_t luma_stride = state_.lumaWidth, chroma_stride = state_.chromaWidth;
  uint8_t* const dst_y = dst.luma;
  uint8_t* const dst_cb = dst.cb;
  uint8_t* const dst_cr = dst.cr;
  if (forward && backward) {
    const FrameSource a = LocateFrame420(x, y, mb.vector[0][0]);
    const FrameSource b = LocateFrame420(x, y, mb.vector[0][1]);
    const FrameStore& ref_a = stores_[storeB_];
    const FrameStore& ref_b = stores_[storeA_];
    kernels_.predict_both.kernels[a.luma_half][b.luma_half][0](
        dst_y, luma_stride, ref_a.planes[0].samples.data() + a.luma, ref_b.planes[0].samples.data() + b.luma,
        luma_stride, 16);
    const PredictBothFn chroma = kernels_.predict_both.kernels[a.chroma_half][b.chroma_half][1];
    chroma(dst_cb, chroma_stride, ref_a.planes[1].samples.data() + a.chroma, ref_b.planes[1].samples.data() + b.chroma,
           chroma_stride, 8);
    chroma(dst_cr, chroma_stride, ref_a.planes[2].samples.data() + a.chroma, ref_b.planes[2].samples.data() + b.chroma,
           chroma_stride, 8);
    PrefetchAhead(ref_a.planes[0].samples.data() + a.luma, luma_stride, x, 16);
    PrefetchAhead(ref_b.planes[0].samples.data() + b.luma, luma_stride, x, 16);
    return;
  }
  if (!forward && !backward) return;
  const FrameSource a = LocateFrame420(x, y, mb.vector[0][forward ? 0 : 1]);
  const FrameStore& ref = stores_[forward ? storeB_ : storeA_];
  const MacroblockPrediction prediction{dst_y,
                                        dst_cb,
                                        dst_cr,
                                        ref.planes[0].samples.data() + a.luma,
                                        ref.planes[1].samples.data() + a.chroma,
                                        ref.planes[2].samples.data() + a.chroma,
                                        luma_stride,
                                        chroma_stride};
  kernels_.predict_macroblock.kernels[a.luma_half][a.chroma_half](prediction);
  PrefetchAhead(prediction.src_luma, luma_stride, x, 16);
}

// The prediction of a macroblock (7.6): dual prime, or the parts of one direction, or of
// both in one pass.
void DecoderCore::FormPredictions(int x, int y) {
  const MacroblockState& mb = *mb_;
  const int structure = state_.pictureStructure;
  const bool forward = (mb.flags & kMbForward) != 0, backward = (mb.flags & kMbBackward) != 0;
  static_assert(kFrameMotionDualPrime == kFieldMotionDualPrime, "one test for dual prime in both structures");
  if (mb.motion_type == kFrameMotionDualPrime && forward) {  // dual prime: only forward, in P pictures
    const int* v0 = mb.vector[0][0];
    if (structure == kFramePicture) {
      const int ref = storeB_;
      const bool top_first = state_.topFieldFirst != 0;
      const int m[2] = {top_first ? 1 : 3, top_first ? 3 : 1};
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
      PredictPart(p.ref_store, p.ref_field, p.dest_field, p.x, p.y, p.rows, p.vx, p.vy, false);
    }
  }
}

// A frame picture in 4:2:0: prediction and blocks with their places worked out once.
void DecoderCore::ReconstructFrame420(int x, int y) {
  MacroblockState& mb = *mb_;
  const bool intra = (mb.flags & kMbIntra) != 0;
  FrameStore& cur = stores_[current_];
  const ptrdiff_t luma_stride = state_.lumaWidth, chroma_stride = state_.chromaWidth;
  const ptrdiff_t chroma_at = (y >> 1) * chroma_stride + (x >> 1);
  const MacroblockPlaces dst{cur.planes[0].samples.data() + y * luma_stride + x,
                             cur.planes[1].samples.data() + chroma_at, cur.planes[2].samples.data() + chroma_at};
  // The lines the next macroblocks write: in a wide picture each row of a macroblock starts a
  // line of its own, which would otherwise be read in when the prediction first writes it.
  PrefetchAhead(dst.luma, luma_stride, x, 16);
  PrefetchAhead(dst.cb, chroma_stride, x, 8);
  PrefetchAhead(dst.cr, chroma_stride, x, 8);
  if (!intra) {
    if (mb.motion_type == kFrameMotionFrameBased)
      PredictFrame420(x, y, dst);
    else
      FormPredictions(x, y);
  }
  const uint32_t coded = mb.coded_mask;
  if (coded == 0) return;

  // Field DCT: the upper blocks hold the top field's lines, the lower ones the bottom's.
  const bool field_dct = mb.dct_type != 0;
  const ptrdiff_t block_stride = field_dct ? 2 * luma_stride : luma_stride;
  uint8_t* const rows[2] = {dst.luma, dst.luma + (field_dct ? luma_stride : 8 * luma_stride)};
  const auto place_pair = intra ? kernels_.idct_put_pair : kernels_.idct_add_pair;
  BlockPlace apart[6];
  int waiting = 0;
  for (int k = 0; k < 4; k += 2) {
    uint8_t* const left = rows[k >> 1];
    switch ((coded >> k) & 3) {
      case 1:
        apart[waiting++] = {left, block_stride, mb.blocks[k], mb.row_mask[k]};
        break;
      case 2:
        apart[waiting++] = {left + 8, block_stride, mb.blocks[k + 1], mb.row_mask[k + 1]};
        break;
      case 3:
        place_pair(left, block_stride, mb.blocks[k], mb.row_mask[k] | mb.row_mask[k + 1]);
        break;
      default:
        break;
    }
  }
  if (coded & 0x10) apart[waiting++] = {dst.cb, chroma_stride, mb.blocks[4], mb.row_mask[4]};
  if (coded & 0x20) apart[waiting++] = {dst.cr, chroma_stride, mb.blocks[5], mb.row_mask[5]};
  PlaceApart(apart, waiting, intra);
}

void DecoderCore::PlaceApart(const BlockPlace* apart, int waiting, bool intra) {
  const auto place_two = intra ? kernels_.idct_put_two : kernels_.idct_add_two;
  int i = 0;
  for (; i + 1 < waiting; i += 2) place_two(apart + i);
  if (i < waiting) {
    const BlockPlace& last = apart[i];
    (intra ? kernels_.idct_put : kernels_.idct_add)(last.dst, last.stride, last.block, last.rows);
  }
}

void DecoderCore::ReconstructAnyMacroblock(int x, int y) {
  const int structure = state_.pictureStructure;
  MacroblockState& mb = *mb_;
  const bool intra = (mb.flags & kMbIntra) != 0;
  if (!intra) FormPredictions(x, y);
  if (mb.coded_mask == 0) return;

  // Luma blocks side by side go to the pair kernels; every other block waits in `apart`
  // and goes with the next one to the two-place kernels. The kernels clear the blocks
  // they transform.
  FrameStore& cur = stores_[current_];
  const bool field_picture = structure != kFramePicture;
  const bool field_dct = !field_picture && mb.dct_type != 0;
  BlockPlace apart[12];
  int waiting = 0;
  // Luma.
  {
    const ptrdiff_t width = state_.lumaWidth;
    const ptrdiff_t line_stride = field_picture ? 2 * width : width;
    uint8_t* base = cur.planes[0].samples.data() + (structure == kBottomField ? width : 0) + y * line_stride + x;
    const ptrdiff_t block_stride = field_dct ? 2 * width : line_stride;
    const auto place_pair = intra ? kernels_.idct_put_pair : kernels_.idct_add_pair;
    for (int k = 0; k < 4; k += 2) {
      uint8_t* left = base + (field_dct ? (k >> 1) * width : 8 * (k >> 1) * line_stride);
      switch ((mb.coded_mask >> k) & 3) {
        case 1:
          apart[waiting++] = {left, block_stride, mb.blocks[k], mb.row_mask[k]};
          break;
        case 2:
          apart[waiting++] = {left + 8, block_stride, mb.blocks[k + 1], mb.row_mask[k + 1]};
          break;
        case 3:
          place_pair(left, block_stride, mb.blocks[k], mb.row_mask[k] | mb.row_mask[k + 1]);
          break;
        default:
          break;
      }
    }
  }
  // Chroma: Cb and Cr blocks alternate; 4:2:2 and 4:4:4 add rows and columns of blocks.
  {
    const int shift_x = state_.chromaFormat == kChroma444 ? 0 : 1;
    const int shift_y = state_.chromaFormat == kChroma420 ? 1 : 0;
    const ptrdiff_t width = state_.chromaWidth;
    const ptrdiff_t line_stride = field_picture ? 2 * width : width;
    const bool chroma_field_dct = field_dct && state_.chromaFormat != kChroma420;
    const ptrdiff_t block_stride = chroma_field_dct ? 2 * width : line_stride;
    const ptrdiff_t at = (structure == kBottomField ? width : 0) + (y >> shift_y) * line_stride + (x >> shift_x);
    for (uint32_t chroma = mb.coded_mask >> 4; chroma != 0; chroma &= chroma - 1) {
      const int k = 4 + __builtin_ctz(chroma);
      const int plane = 1 + ((k - 4) & 1);
      const int j = (k - 4) >> 1;
      const int block_column = j >> 1, block_row = j & 1;
      const ptrdiff_t row_offset = chroma_field_dct ? block_row * width : 8 * block_row * line_stride;
      apart[waiting++] = {cur.planes[plane].samples.data() + at + row_offset + 8 * block_column, block_stride,
                          mb.blocks[k], mb.row_mask[k]};
    }
  }
  PlaceApart(apart, waiting, intra);
}

}  // namespace zun::videodec
