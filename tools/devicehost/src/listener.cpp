/*
 * Accepts connections from the host's own user and works out how many peers the descriptor limit
 * allows.
 */
#include "devicehost/listener.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "win/unix_socket.h"

namespace zun::devicehost {

std::size_t PeerCapacity() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  const std::size_t descriptors = static_cast<std::size_t>(limit.rlim_cur);
  // At exactly twice the reserve both forms would give the reserve, so the capacity has no jump
  // there; a smaller limit is split in half.
  return descriptors > 2 * kDescriptorReserve ? descriptors - kDescriptorReserve : descriptors / 2;
}

Accepted AcceptPeer(int listener) {
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return {-1, errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM};
  if (!win::PeerIsSameUser(fd)) {
    ::close(fd);
    return {};
  }
  return {fd, false};
}

}  // namespace zun::devicehost
