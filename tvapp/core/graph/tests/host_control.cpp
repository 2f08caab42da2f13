// The device host's control socket and the tuner through Tunelink, apart from the graph
// headers (the kernel-streaming layer's types and the window layer's cannot meet in one
// source).
#include "host_control.h"

#include "devicehost/testing/host_process.h"
#include "tunelink/tunelink.h"
#include "win/clock.h"

namespace zun::tvcore::testing {
namespace {

// Lock polls 10 ms apart.
constexpr int kLockPolls = 200;
constexpr DWORD kLockPollMs = 10;

}  // namespace

std::string HostControl(const std::string& line) {
  return zun::devicehost::testing::Control(line);
}

bool OpenTunelink() {
  return DVBT_InitialTunelink() == 1 && DVBT_INIT_IO() == 1;
}

void CloseTunelink() {
  DVBT_FREE_IO();
  DVBT_FreeLibrary(0);
  DVBT_FreeLibrary(1);
}

bool TuneAndLock(ULONG frequency_khz) {
  DVBT_ResetTuner();
  DVBT_SetChannelParams(0, 0, TUNELINK_BANDWIDTH_8MHZ, TUNELINK_INVERSION_AUTOMATIC);
  if (DVBT_SetTuningValue(frequency_khz) == 0) return false;
  for (int poll = 0; poll < kLockPolls; ++poll) {
    if (DVBT_AcquisitionTask() == 1) return true;
    Sleep(kLockPollMs);
  }
  return false;
}

}  // namespace zun::tvcore::testing
