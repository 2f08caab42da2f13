#include "ui/x_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "win/unix_socket.h"

namespace zun::ui {
namespace {

using Clock = std::chrono::steady_clock;

// Display N of a server listens on TCP port kXTcpPort + N.
constexpr int kXTcpPort = 6000;
// X Window System Protocol, "Connection Setup": the client's first request is the byte
// order ('l' little-endian, 'B' big-endian), an unused byte, the protocol's major and minor
// version, the lengths of the authorisation protocol's name and data, and two unused bytes.
// The probe asks for a version no server speaks (the protocol is 11.0): the server refuses
// it at once with a Failed reply and never counts the probe among its clients. A probe that
// became a client would, on leaving as the server's only one, make the server reset, which
// closes the connection a program makes just then.
constexpr std::uint16_t kProbeProtocolMajor = 0;
constexpr std::uint16_t kProbeProtocolMinor = 0;
constexpr std::size_t kSetupRequestSize = 12;

// Where a display name points: the server's host (empty: this machine), the protocol named
// before a '/' (empty when none is), and the display number.
struct DisplayAddress {
  std::string protocol;
  std::string host;
  int number = 0;
};

// DISPLAY as the X library reads it: [protocol/][host]:number[.screen].
std::optional<DisplayAddress> ParseDisplay(const std::string& display) {
  DisplayAddress address;
  std::string rest = display;
  const auto colon = rest.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto slash = rest.find('/');
  std::size_t host_start = 0;
  if (slash != std::string::npos && slash < colon) {
    address.protocol = rest.substr(0, slash);
    host_start = slash + 1;
  }
  address.host = rest.substr(host_start, colon - host_start);
  // "host::N" names a DECnet node, which no server of this machine speaks.
  if (!address.host.empty() && address.host.back() == ':') return std::nullopt;
  if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']') {
    address.host = address.host.substr(1, address.host.size() - 2);
  }
  const std::string number = rest.substr(colon + 1);
  const auto dot = number.find('.');
  const std::string digits = number.substr(0, dot);
  const std::string screen = dot == std::string::npos ? std::string("0") : number.substr(dot + 1);
  const auto all_digits = [](const std::string& text) {
    return !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!all_digits(digits) || !all_digits(screen)) return std::nullopt;
  address.number = std::stoi(digits);
  if (address.number > 65535 - kXTcpPort) return std::nullopt;
  return address;
}

bool Local(const DisplayAddress& address) {
  return address.host.empty() || address.host == "unix" || address.protocol == "unix";
}

// A TCP connection to the server's port, made within `until`; -1 with errno set (ETIMEDOUT
// when no address took the connection in time).
int ConnectTcp(const DisplayAddress& address, Clock::time_point until, std::string* unknown_host) {
  addrinfo hints{};
  hints.ai_family = address.protocol == "inet" ? AF_INET : address.protocol == "inet6" ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  const std::string host = Local(address) ? std::string("localhost") : address.host;
  addrinfo* found = nullptr;
  if (const int error = ::getaddrinfo(host.c_str(), std::to_string(kXTcpPort + address.number).c_str(), &hints, &found);
      error != 0) {
    *unknown_host = ::gai_strerror(error);
    errno = EHOSTUNREACH;
    return -1;
  }
  int error = ECONNREFUSED;
  int fd = -1;
  for (const addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
    fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) continue;
    int result = ::connect(fd, at->ai_addr, at->ai_addrlen);
    if (result != 0 && errno == EINPROGRESS) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      pollfd writable{fd, POLLOUT, 0};
      int ready = 0;
      do {
        ready = left > 0 ? ::poll(&writable, 1, static_cast<int>(left)) : 0;
      } while (ready < 0 && errno == EINTR);
      socklen_t size = sizeof error;
      if (ready <= 0) {
        error = ETIMEDOUT;
      } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
        result = 0;
      }
    } else if (result != 0) {
      error = errno;
    }
    if (result != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) errno = error;
  return fd;
}

// A connection to the server as the X library makes it: on this machine its socket in the
// abstract namespace, then its socket file, then (with neither a host nor a protocol named)
// its TCP port on localhost; elsewhere its TCP port.
int ConnectToServer(const DisplayAddress& address, Clock::time_point until, std::string* unknown_host) {
  if (Local(address)) {
    const std::string file = "/tmp/.X11-unix/X" + std::to_string(address.number);
    int fd = win::ConnectAnyUser("@" + file, until);
    if (fd >= 0 || (errno != ENOENT && errno != ECONNREFUSED)) return fd;
    fd = win::ConnectAnyUser(file, until);
    if (fd >= 0 || !address.protocol.empty() || !address.host.empty()) return fd;
  }
  return ConnectTcp(address, until, unknown_host);
}

std::string InWords(std::chrono::milliseconds span) {
  return span.count() % 1000 == 0 ? std::to_string(span.count() / 1000) + " s" : std::to_string(span.count()) + " ms";
}

}  // namespace

std::optional<std::string> XServerProblem(const std::string& display, std::chrono::milliseconds deadline) {
  const std::optional<DisplayAddress> address = ParseDisplay(display);
  if (!address) return "DISPLAY \"" + display + "\" names no X display";
  const std::string on = "DISPLAY " + display;
  std::string unknown_host;
  const int fd = ConnectToServer(*address, Clock::now() + deadline, &unknown_host);
  if (fd < 0) {
    if (errno == ETIMEDOUT) return "the X server on " + on + " takes no connection within " + InWords(deadline);
    if (!unknown_host.empty()) return "the host of " + on + " is not found: " + unknown_host;
    return "no X server answers on " + on;
  }
  std::uint8_t request[kSetupRequestSize] = {};
  request[0] = std::endian::native == std::endian::little ? 'l' : 'B';
  std::memcpy(request + 2, &kProbeProtocolMajor, sizeof kProbeProtocolMajor);
  std::memcpy(request + 4, &kProbeProtocolMinor, sizeof kProbeProtocolMinor);
  const auto until = Clock::now() + deadline;
  std::uint8_t first = 0;
  const bool answered = win::SendAll(fd, request, sizeof request, until) && win::ReceiveAll(fd, &first, 1, until);
  ::close(fd);
  // A connection closed without a reply is an answer too: the server (or a forwarder that
  // wanted the user's authorisation) refused it, and the X library's wait would end as well.
  // (The socket layer gives up once less than a millisecond is left.)
  if (!answered && Clock::now() >= until - std::chrono::milliseconds(1)) {
    return "the X server on " + on + " accepts connections but does not answer within " + InWords(deadline);
  }
  return std::nullopt;
}

}  // namespace zun::ui
