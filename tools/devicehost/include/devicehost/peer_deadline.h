// How long the device host waits on a peer: a peer has this long to send a whole request
// and to take a whole answer or frame. One that stops halfway, or stops reading, is
// dropped, so no client holds up the others.
#pragma once

#include <chrono>

#include "win/unix_socket.h"

namespace zun::devicehost {

inline constexpr std::chrono::seconds kPeerDeadline{2};

// The deadline of an exchange that starts now.
inline win::SocketDeadline PeerDeadline() {
  return std::chrono::steady_clock::now() + kPeerDeadline;
}

}  // namespace zun::devicehost
