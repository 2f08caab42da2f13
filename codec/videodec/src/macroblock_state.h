// The macroblock layer's state: the motion types of the standard and what one macroblock
// hands to the next and to reconstruction.
#pragma once

#include <cstdint>

namespace zun::videodec {

// frame_motion_type (ISO/IEC 13818-2, 6.3.17.1, Table 6-17): motion of a macroblock of a
// frame picture.
inline constexpr int kFrameMotionFieldBased = 1, kFrameMotionFrameBased = 2, kFrameMotionDualPrime = 3;
// field_motion_type (Table 6-18): motion of a macroblock of a field picture.
inline constexpr int kFieldMotionFieldBased = 1, kFieldMotion16x8 = 2, kFieldMotionDualPrime = 3;

// What the slice loop carries from one macroblock to the next, and the coefficient
// blocks of the macroblock being reconstructed.
struct MacroblockState {
  int flags = 0;                             // MacroblockFlags
  int motion_type = kFrameMotionFrameBased;  // frame_motion_type in frame pictures, field_motion_type in field pictures
  int dct_type = 0;                          // 1: field DCT in a frame picture
  int motion_vector_count = 1;
  bool field_vectors = false;  // mv_format field
  bool dual_prime = false;
  int pmv[2][2][2] = {};        // predictors [r][s][t] as the standard keeps them
  int vector[2][2][2] = {};     // vectors used for prediction, half samples (field lines for field prediction)
  int field_select[2][2] = {};  // motion_vertical_field_select[r][s]
  int dmvector[2] = {};
  int dc_predictor[3] = {};
  uint32_t coded_mask = 0;     // bit i: block i carries coefficients
  uint32_t row_mask[12] = {};  // per block: rows that may hold non-zero coefficients
  // Zero between macroblocks: reconstruction clears the rows it used.
  alignas(16) int16_t blocks[12][64] = {};
};

}  // namespace zun::videodec
