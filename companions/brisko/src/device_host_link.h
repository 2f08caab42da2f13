// The device host's card is listed in the device enumerator while zun_ks is loaded; the tray
// program reaches the card only through ZunDTV, so it asks zun_ks itself whether the host
// runs, which keeps zun_ks loaded (kept apart from the window layer's headers, whose types
// the kernel's headers name otherwise).
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace zun::brisko {

// Whether the device host's socket is there.
bool DeviceHostRuns();

// Waits until the device host's socket is there, at most `bound` on the platform clock (a
// tray program started at log-on may come before the host). `notice` is told once, when
// the host is not there at first, what is waited for. Whether the host runs.
bool WaitForDeviceHost(std::chrono::milliseconds bound, const std::function<void(const std::string&)>& notice);

}  // namespace zun::brisko
