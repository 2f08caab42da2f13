// The all-channel scan's frequency plan: its step for the scan mode and bandwidth, the
// progress range, and the frequencies it tries in turn.
#pragma once

namespace zun::channels {

// The all-channel scan modes of the channel page.
inline constexpr int kScanExactitude = 0;
inline constexpr int kScanStandard = 1;
// After a frequency with services the scan goes on this far above it (kHz).
inline constexpr int kFoundStepKHz = 4000;

// 1000 kHz in Exactitude mode; in Standard mode the page's bandwidth (6, 7, else 8 MHz).
int AllChannelStepKHz(int mode, int bandwidth_mhz);
// The progress bar's upper end: (end - start) / step, one more when a remainder is left.
int AllChannelProgressRange(int start_khz, int end_khz, int step_khz);
// The frequency tried after `frequency_khz`: 4000 kHz higher after services were found
// there, else one step higher.
inline int NextScanFrequency(int frequency_khz, int step_khz, bool found) {
  return frequency_khz + (found ? kFoundStepKHz : step_khz);
}

}  // namespace zun::channels
