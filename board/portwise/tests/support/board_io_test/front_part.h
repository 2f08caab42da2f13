#pragma once

// Helpers for tests that drive a card through the Tunelink front part.
#include "tunelink/tunelink.h"
#include "win/clock.h"

namespace zun::board_io_test {

// Polls the acquisition as the TV program's tuning thread does: at most `polls` times,
// 10 ms apart on the process clock. True once the demodulator reports lock.
inline bool PollsToLock(int polls) {
  for (int poll = 0; poll < polls; ++poll) {
    if (DVBT_AcquisitionTask() == 1) return true;
    Sleep(10);
  }
  return false;
}

// Frees the card and unloads whichever back end the front part loaded.
inline void ReleaseFrontPart() {
  DVBT_FREE_IO();
  DVBT_FreeLibrary(0);
  DVBT_FreeLibrary(1);
}

}  // namespace zun::board_io_test
