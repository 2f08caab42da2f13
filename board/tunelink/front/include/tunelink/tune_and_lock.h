// A multiplex tuned and its lock waited for through the Tunelink exports, for the programs
// that watch the card without the TV program's tune thread (zunwatch, the card tests).
#pragma once

#include "tunelink/tunelink.h"
#include "win/clock.h"

namespace zun::tunelink {

// The demodulator's lock is polled this often, this far apart: two seconds in all.
inline constexpr int kLockPolls = 200;
inline constexpr DWORD kLockPollMs = 10;

// Resets the tuner, asks for 8 MHz with automatic inversion, tunes `frequency_khz` and
// polls DVBT_AcquisitionTask until the demodulator locks. False when the tuner takes no
// frequency or no lock comes within the polls. Tunelink must be open (DVBT_INIT_IO).
inline bool TuneAndWaitForLock(ULONG frequency_khz) {
  DVBT_ResetTuner();
  DVBT_SetChannelParams(0, 0, TUNELINK_BANDWIDTH_8MHZ, TUNELINK_INVERSION_AUTOMATIC);
  if (DVBT_SetTuningValue(frequency_khz) == 0) return false;
  for (int poll = 0; poll < kLockPolls; ++poll) {
    if (DVBT_AcquisitionTask() == 1) return true;
    Sleep(kLockPollMs);
  }
  return false;
}

}  // namespace zun::tunelink
