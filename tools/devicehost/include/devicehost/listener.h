// Taking connections from the device host's listening sockets: only peers of this user
// are served, and a listener that runs out of descriptors rests instead of spinning.
#pragma once

#include <chrono>
#include <cstddef>

namespace zun::devicehost {

// After accept fails for want of descriptors (or memory), the listener is left out of
// its loop's wait this long: the connection still pending would otherwise wake the loop
// at once, again and again, at the full speed of a core.
inline constexpr std::chrono::milliseconds kDescriptorRest{100};

// Descriptors the property and control peers leave to the rest of the host: its files,
// stream peers and capture connections.
inline constexpr std::size_t kDescriptorReserve = 32;

// How many property and control peers the host keeps at most: its descriptor limit
// (RLIMIT_NOFILE, read now) less the reserve.
std::size_t PeerCapacity();

struct Accepted {
  int fd = -1;                     // the connection, or -1
  bool descriptors_short = false;  // accept failed for want of descriptors or memory
};

// Takes one pending connection from `listener`. A peer of another user is closed unread.
Accepted AcceptPeer(int listener);

}  // namespace zun::devicehost
