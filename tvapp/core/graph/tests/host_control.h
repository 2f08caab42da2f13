// The simulated card for tests that run the device host as a process of its own
// (devicehost/testing/host_process.h starts it): a line on its control socket, and the
// tuner reached through Tunelink as the TV program reaches it. Apart from the graph headers
// (the kernel-streaming layer's types and the window layer's cannot meet in one source).
#pragma once

#include <string>

#include "win/types.h"

namespace zun::tvcore::testing {

// One line on the device host's control socket; its answer, or "no host".
std::string HostControl(const std::string& line);

// Tunelink's library and its board I/O opened on the card, as the TV program opens them
// before it tunes; whether both opened. CloseTunelink frees them again.
bool OpenTunelink();
void CloseTunelink();

// Tunes to `frequency_khz` (8 MHz bandwidth, the tuner choosing the inversion) and polls the
// demodulator until it locks; whether it locked within two seconds of polls.
bool TuneAndLock(ULONG frequency_khz);

}  // namespace zun::tvcore::testing
