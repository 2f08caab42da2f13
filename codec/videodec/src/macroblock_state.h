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
  int flags = 0;                            // MacroblockFlags
  int motionType = kFrameMotionFrameBased;  // frame_motion_type in frame pictures, field_motion_type in field pictures
  int dctType = 0;                          // 1: field DCT in a frame picture
  int motionVectorCount = 1;
  bool fieldVectors = false;  // mv_format field
  bool dualPrime = false;
  int pmv[2][2][2] = {};       // predictors [r][s][t] as the standard keeps them
  int vector[2][2][2] = {};    // vectors used for prediction, half samples (field lines for field prediction)
  int fieldSelect[2][2] = {};  // motion_vertical_field_select[r][s]
  int dmvector[2] = {};
  int dcPredictor[3] = {};
  uint32_t codedMask = 0;     // bit i: block i carries coefficients
  uint32_t rowMask[12] = {};  // per block: rows that may hold non-zero coefficients
  // Zero between macroblocks: reconstruction clears the rows it used.
  alignas(16) int16_t blocks[12][64] = {};
};

}  // namespace zun::videodec
