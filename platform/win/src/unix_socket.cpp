/*
 * Creates, connects and uses local stream sockets, with waits bounded by an absolute deadline.
 * Both connect functions go through ConnectAddress; ConnectSocket then also requires the peer to
 * have the same user id, which ConnectAnyUser does not check. Transfers loop until every byte has
 * moved, and use poll with non-blocking calls once a deadline or a stop descriptor is given.
 * Returned descriptors belong to the caller.
 */
#include "win/unix_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

namespace zun::win {
namespace {

bool FillAddress(const std::filesystem::path& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  const std::string text = path.string();
  // The comparison includes equality to leave room for the terminating zero copied below.
  if (text.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, text.c_str(), text.size() + 1);
  return true;
}

// The poll time-out left before `deadline`: -1 for none, 0 once it has passed.
int MillisecondsLeft(SocketDeadline deadline) {
  if (deadline == kNoDeadline) return -1;
  // The cast drops fractions, so 0.6 milliseconds left already counts as passed.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Waits until `fd` is ready for `events`; false at the deadline or when `stop_fd` wakes.
bool WaitReady(int fd, short events, SocketDeadline deadline, int stop_fd) {
  for (;;) {
    // Worked out anew in each round, so interruptions do not extend the wait, and a deadline cut
    // to INT_MAX is simply waited for again.
    const int timeout = MillisecondsLeft(deadline);
    if (timeout == 0) return false;
    pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    const int ready = ::poll(fds, stop_fd >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    // The stop descriptor is checked first and wins when both are ready. Nothing is read from it,
    // so it stays ready for later waits.
    if (stop_fd >= 0 && fds[1].revents != 0) return false;
    // This includes errors and hang-ups, which poll reports unasked; the recv or send that follows
    // brings them to light.
    if (fds[0].revents != 0) return true;
  }
}

// A stream socket connected to `address` of `length` bytes, or -1 with errno set
// (ETIMEDOUT when the listener took no connection before `deadline`).
int ConnectAddress(const sockaddr_un& address, socklen_t length, SocketDeadline deadline) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int result = -1;
  int error = 0;
  do {
    // On a local socket the send time-out bounds connect()'s wait for room in the
    // listener's queue; a wait that runs out fails with EAGAIN.
    if (deadline != kNoDeadline) {
      const int left = MillisecondsLeft(deadline);
      // This case must not reach setsockopt, where a zero time-out means waiting without limit.
      if (left == 0) {
        error = ETIMEDOUT;
        break;
      }
      // Seconds and microseconds: 2500 milliseconds become {2, 500000}.
      const timeval timeout{left / 1000, (left % 1000) * 1000};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    }
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    error = result == 0 ? 0 : errno;
  } while (error == EINTR);
  if (error == EAGAIN) error = ETIMEDOUT;
  if (error != 0) {
    ::close(fd);
    // Set after close(), which could have changed it.
    errno = error;
    return -1;
  }
  // Zero removes the time-out again, so that it does not affect later sends on this socket.
  const timeval none{};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  return fd;
}

}  // namespace

int ListenOwnerOnly(const std::filesystem::path& path, int backlog, std::string* error) {
  const auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return -1;
  };
  sockaddr_un address{};
  if (!FillAddress(path, &address)) return fail("socket path too long: " + path.string());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
  ::unlink(path.c_str());
  // The mask makes bind create the socket file with no access for others from the start, rather
  // than only after chmod. It applies to the whole process, so it is put back right after bind.
  const mode_t old_mask = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::umask(old_mask);
  if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, backlog) != 0) {
    // The text is built before close() can change errno.
    const std::string why = path.string() + ": " + std::strerror(errno);
    ::close(fd);
    return fail(why);
  }
  return fd;
}

int ConnectSocket(const std::filesystem::path& path, SocketDeadline deadline) {
  sockaddr_un address{};
  if (!FillAddress(path, &address)) return -1;
  const int fd = ConnectAddress(address, sizeof address, deadline);
  if (fd >= 0 && !PeerIsSameUser(fd)) {
    ::close(fd);
    errno = ECONNREFUSED;
    return -1;
  }
  return fd;
}

int ConnectAnyUser(const std::string& name, SocketDeadline deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const bool abstract = !name.empty() && name.front() == '@';
  // An abstract name is the bytes after the leading zero, as long as the address says; a
  // path ends at its terminating zero.
  const std::size_t length = abstract ? name.size() : name.size() + 1;
  // Refuses an empty name and a lone '@'. "@ab" has length 3 and becomes a zero byte followed by
  // "ab"; "/tmp/s" has length 7 with its terminator.
  if (name.size() <= (abstract ? 1u : 0u) || length > sizeof address.sun_path) {
    errno = EINVAL;
    return -1;
  }
  std::memcpy(address.sun_path, name.data(), name.size());
  if (abstract) address.sun_path[0] = '\0';
  // The exact length matters for abstract names, where trailing zero bytes would count as part of
  // the name.
  return ConnectAddress(address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length), deadline);
}

bool PeerIsSameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

pid_t PeerProcess(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : -1;
}

// On false, part of the buffer may already be filled and those bytes are gone from the socket. A
// peer that closes early also gives false; a length of zero succeeds at once.
bool ReceiveAll(int fd, void* buffer, std::size_t length, SocketDeadline deadline, int stop_fd) {
  auto* bytes = static_cast<char*>(buffer);
  const bool bounded = deadline != kNoDeadline || stop_fd >= 0;
  while (length > 0) {
    if (bounded && !WaitReady(fd, POLLIN, deadline, stop_fd)) return false;
    // Readiness from poll is no promise, so a bounded call must not block here; EAGAIN leads back
    // to the wait.
    const ssize_t received = ::recv(fd, bytes, length, bounded ? MSG_DONTWAIT : 0);
    if (received < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (received <= 0) return false;
    bytes += received;
    length -= static_cast<std::size_t>(received);
  }
  return true;
}

bool SendAll(int fd, const void* buffer, std::size_t length, SocketDeadline deadline) {
  const auto* bytes = static_cast<const char*>(buffer);
  const bool bounded = deadline != kNoDeadline;
  while (length > 0) {
    if (bounded && !WaitReady(fd, POLLOUT, deadline, -1)) return false;
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE, which would by
    // default end the process.
    const ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL | (bounded ? MSG_DONTWAIT : 0));
    if (sent < 0 && (errno == EINTR || (bounded && errno == EAGAIN))) continue;
    if (sent <= 0) return false;
    bytes += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace zun::win
