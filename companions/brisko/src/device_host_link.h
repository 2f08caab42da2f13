// The device host's card is listed in the device enumerator while zun_ks is loaded; the tray
// program reaches the card only through ZunDTV, so it asks zun_ks itself whether the host
// runs, which keeps zun_ks loaded (kept apart from the window layer's headers, whose types
// the kernel's headers name otherwise).
#pragma once

namespace zun::brisko {

// Whether the device host's socket is there.
bool DeviceHostRuns();

}  // namespace zun::brisko
