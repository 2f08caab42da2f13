/*
 * Works out how far an all-channel scan moves per try and how many steps its frequency range
 * takes, a partial last step counted whole.
 */
#include "channelsettings/scan_plan.h"

namespace zun::channels {

int AllChannelStepKHz(int mode, int bandwidth_mhz) {
  if (mode == kScanExactitude) return 1000;
  if (bandwidth_mhz == 6) return 6000;
  if (bandwidth_mhz == 7) return 7000;
  return 8000;
}

int AllChannelProgressRange(int start_khz, int end_khz, int step_khz) {
  if (step_khz <= 0) return 0;
  const int span = end_khz - start_khz;
  return span / step_khz + (span % step_khz != 0 ? 1 : 0);
}

}  // namespace zun::channels
