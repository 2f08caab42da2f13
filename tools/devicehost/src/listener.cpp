#include "devicehost/listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "win/unix_socket.h"

namespace zun::devicehost {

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
