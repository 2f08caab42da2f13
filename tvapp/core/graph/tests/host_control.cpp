// The device host's control socket and the tuner through Tunelink, apart from the graph
// headers (the kernel-streaming layer's types and the window layer's cannot meet in one
// source).
#include "host_control.h"

#include "devicehost/testing/host_process.h"
#include "tunelink/tune_and_lock.h"
#include "tunelink/tunelink.h"

namespace zun::tvcore::testing {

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
  return zun::tunelink::TuneAndWaitForLock(frequency_khz);
}

}  // namespace zun::tvcore::testing
