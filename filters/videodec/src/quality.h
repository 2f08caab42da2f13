// How the video decoder follows the renderer's lateness: after 25 late reports it drops B
// pictures (over 50 ms late) or decodes I pictures only (over 200 ms late); being on time
// again steps back to I and P pictures and then to the full picture mask.
#pragma once

#include <cstdint>

#include "media/format.h"
#include "win/types.h"

namespace zun::videodec {

inline constexpr int32_t kMaskIOnly = 1;
inline constexpr int32_t kMaskIAndP = 3;
inline constexpr int32_t kLateReportsBeforeDropping = 25;
inline constexpr REFERENCE_TIME kVeryLate = 2'000'000;      // 0.2 s
inline constexpr REFERENCE_TIME kLate = 500'000;            // 50 ms
inline constexpr REFERENCE_TIME kPassUpstream = 1'000'000;  // 0.1 s either way

struct QualityState {
  int32_t lateCount = 0;
  int32_t pictureMask = 7;
};

// Applies one quality report of `late` (100 ns, negative when early) and returns S_FALSE
// when the report should also go upstream, else S_OK.
inline HRESULT ApplyLateness(REFERENCE_TIME late, int32_t framesDecodedMask, QualityState& state) {
  if (late > kVeryLate || late > kLate) {
    if (state.lateCount < kLateReportsBeforeDropping) {
      ++state.lateCount;
    } else {
      state.pictureMask = late > kVeryLate ? kMaskIOnly : kMaskIAndP;
    }
  } else if (late > 0) {
    if (state.pictureMask == kMaskIOnly) state.pictureMask = kMaskIAndP;
  } else if (state.pictureMask == kMaskIOnly) {
    state.pictureMask = kMaskIAndP;
  } else {
    state.pictureMask = framesDecodedMask;
    state.lateCount = 0;
  }
  return late > kPassUpstream || late < -kPassUpstream ? S_FALSE : S_OK;
}

}  // namespace zun::videodec
