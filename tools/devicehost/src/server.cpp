#include "devicehost/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "devicehost/sockets.h"
#include "ks/device_host.h"

namespace zun::devicehost {

int ListenOn(const std::filesystem::path& path, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path)) {
    *error = "socket path too long: " + text;
    return -1;
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);  // a socket left by a host that died
  // The socket is made owner-only from the start: no other user may connect.
  const mode_t old_mask = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  ::umask(old_mask);
  if (bound != 0 || ::chmod(text.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    *error = text + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// Only peers of the host's own user are served.
bool PeerIsOwner(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::getuid();
}

namespace {

constexpr std::size_t kMaxControlLine = 256;
// A peer has this long to send a whole request or take a whole answer: one that stops
// halfway, or stops reading its answers, is dropped, so it holds up no other client.
constexpr auto kPeerDeadline = std::chrono::seconds(2);
// After accept fails for want of descriptors, the listeners rest this long instead of
// waking the loop again at once.
constexpr int kDescriptorWaitMs = 100;

using SteadyClock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or the deadline passes; false at the deadline.
bool WaitReady(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return false;
    pollfd watch{fd, events, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool ReceiveBefore(int fd, void* buffer, std::size_t length, SteadyClock::time_point deadline) {
  auto* bytes = static_cast<char*>(buffer);
  while (length > 0) {
    if (!WaitReady(fd, POLLIN, deadline)) return false;
    const ssize_t received = ::recv(fd, bytes, length, MSG_DONTWAIT);
    if (received < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (received <= 0) return false;
    bytes += received;
    length -= static_cast<std::size_t>(received);
  }
  return true;
}

bool SendBefore(int fd, const void* buffer, std::size_t length, SteadyClock::time_point deadline) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (length > 0) {
    if (!WaitReady(fd, POLLOUT, deadline)) return false;
    const ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent <= 0) return false;
    bytes += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value) {
  const char* end = text.data() + text.size();
  auto [pointer, error] = std::from_chars(text.data(), end, *value);
  return error == std::errc() && pointer == end && *value <= max;
}

}  // namespace

Server::Server(SimulatedCard& card, std::filesystem::path device_socket, std::filesystem::path control_socket,
               std::filesystem::path stream_socket)
    : card_(card),
      device_path_(std::move(device_socket)),
      control_path_(std::move(control_socket)),
      stream_path_(std::move(stream_socket)),
      ts_port_(card) {}

Server::~Server() {
  ts_port_.StopAll();
  std::error_code ignored;
  if (stream_listener_ >= 0) {
    ::close(stream_listener_);
    std::filesystem::remove(stream_path_, ignored);
  }
  if (device_listener_ >= 0) {
    ::close(device_listener_);
    std::filesystem::remove(device_path_, ignored);
  }
  if (control_listener_ >= 0) {
    ::close(control_listener_);
    std::filesystem::remove(control_path_, ignored);
  }
}

bool Server::Listen(std::string* error) {
  // The card has one host: a second one would take the running host's socket away.
  if (ks::DeviceHostChannel::HostAnswers(device_path_)) {
    *error = "another device host answers on " + device_path_.string();
    return false;
  }
  device_listener_ = ListenOn(device_path_, error);
  if (device_listener_ < 0) return false;
  control_listener_ = ListenOn(control_path_, error);
  if (control_listener_ < 0) return false;
  if (stream_path_.empty()) return true;
  stream_listener_ = ListenOn(stream_path_, error);
  return stream_listener_ >= 0;
}

bool Server::ServeRequest(int fd) {
  const auto deadline = SteadyClock::now() + kPeerDeadline;
  ks::RequestHeader header{};
  if (!ReceiveBefore(fd, &header, sizeof(header), deadline)) return false;
  if (header.magic != ks::kRequestMagic || header.property_length > ks::kMaxBufferLength ||
      header.data_length > ks::kMaxBufferLength) {
    return false;
  }
  std::vector<UCHAR> property(header.property_length);
  std::vector<UCHAR> data(header.data_length);
  if (!ReceiveBefore(fd, property.data(), property.size(), deadline) ||
      !ReceiveBefore(fd, data.data(), data.size(), deadline)) {
    return false;
  }
  ks::PropertyReply reply{ks::STATUS_DEVICE_NOT_CONNECTED, 0};
  std::unique_lock card_lock(card_.mutex());
  if (!card_.Started()) {
    // A disabled card answers nothing: the reply keeps "not connected".
  } else if (header.device == static_cast<ULONG>(ks::HostDevice::kCapture)) {
    reply = card_.CaptureChannel().Property(property.data(), header.property_length, data.data(), header.data_length);
  } else if (header.device == static_cast<ULONG>(ks::HostDevice::kTransportStream)) {
    reply = card_.TransportStreamChannel().Property(property.data(), header.property_length, data.data(),
                                                    header.data_length);
  }
  card_lock.unlock();
  const ks::ReplyHeader answer{ks::kReplyMagic, reply.status, reply.bytes, header.data_length};
  const auto answer_deadline = SteadyClock::now() + kPeerDeadline;
  return SendBefore(fd, &answer, sizeof(answer), answer_deadline) &&
         SendBefore(fd, data.data(), data.size(), answer_deadline);
}

std::string Server::MultiplexControl(const std::string& frequency, const std::string& what, const std::string& value) {
  constexpr unsigned long kMaxKhz = 2000000;
  constexpr unsigned long kMaxCodeRate = 4;
  unsigned long khz = 0;
  unsigned long number = 0;
  if (!ParseNumber(frequency, kMaxKhz, &khz)) return "error frequency in kHz expected";
  sim::Multiplex* multiplex = card_.transmitter().Find(static_cast<int>(khz));
  if (multiplex == nullptr) return "error no multiplex on " + frequency + " kHz";
  if (what == "off" || what == "on") {
    multiplex->on_air = what == "on";
  } else if (what == "quality" && ParseNumber(value, 0xFFFF, &number)) {
    multiplex->quality_tenths[0] = static_cast<std::uint16_t>(number);
  } else if (what == "uncorrected" && ParseNumber(value, 0xFFFFFF, &number)) {
    multiplex->uncorrected = static_cast<std::uint32_t>(number);
  } else if (what == "code-rate" && ParseNumber(value, kMaxCodeRate, &number)) {
    multiplex->params.code_rate = static_cast<int>(number);
  } else {
    return "error unknown multiplex setting";
  }
  return "ok";
}

std::string Server::Control(const std::string& line) {
  std::istringstream words(line);
  std::string command, first, second, third;
  words >> command >> first >> second >> third;
  unsigned long value = 0;
  std::lock_guard card_lock(card_.mutex());
  if (command == "multiplex") return MultiplexControl(first, second, third);
  if (command == "key" && ParseNumber(first, 255, &value)) {
    card_.PressRemoteKey(static_cast<std::uint8_t>(value));
    return "ok";
  }
  if (command == "signal" && ParseNumber(first, 1, &value)) {
    unsigned long lines = 525;
    if (!second.empty() && (!ParseNumber(second, 625, &lines) || (lines != 525 && lines != 625))) {
      return "error line count must be 525 or 625";
    }
    card_.SetVideoSignal(value == 1, lines == 625);
    return "ok";
  }
  if (command == "fault" && first == "i2c-clock" && ParseNumber(second, 1, &value)) {
    card_.HoldI2cClock(value == 1);
    return "ok";
  }
  if (command == "device" && (first == "disable" || first == "enable")) {
    // The card's PCI function taken away and given back, as a device tool does.
    if (first == "disable") {
      card_.Stop();
      return "ok";
    }
    if (card_.Started()) return "ok";
    return NT_SUCCESS(card_.Start()) ? "ok" : "error the capture driver did not start";
  }
  if (command == "quit") {
    Quit();
    return "ok";
  }
  return "error unknown command";
}

bool Server::ServeControl(int fd, std::string& pending) {
  char buffer[128];
  const ssize_t received = ::recv(fd, buffer, sizeof(buffer), 0);
  if (received <= 0) return false;
  pending.append(buffer, static_cast<std::size_t>(received));
  std::size_t end;
  while ((end = pending.find('\n')) != std::string::npos) {
    const std::string answer = Control(pending.substr(0, end)) + "\n";
    pending.erase(0, end + 1);
    if (!SendBefore(fd, answer.data(), answer.size(), SteadyClock::now() + kPeerDeadline)) return false;
  }
  return pending.size() <= kMaxControlLine;
}

void Server::Run() {
  struct Connection {
    bool control;
    std::string pending;
  };
  std::map<int, Connection> connections;
  bool descriptors_short = false;
  while (!quit_.load()) {
    // While descriptors are short the listeners are left out of the wait for a moment:
    // a pending connection would otherwise wake the loop at once, again and again.
    const short listen_events = descriptors_short ? 0 : POLLIN;
    std::vector<pollfd> fds{{device_listener_, listen_events, 0},
                            {control_listener_, listen_events, 0},
                            {stream_listener_, listen_events, 0}};
    for (const auto& [fd, connection] : connections) fds.push_back({fd, POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), descriptors_short ? kDescriptorWaitMs : 200);
    descriptors_short = false;
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    constexpr std::size_t kListeners = 3;
    for (std::size_t i = 0; i < kListeners; ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) descriptors_short = true;
        continue;
      }
      if (!PeerIsOwner(client)) {
        ::close(client);
        continue;
      }
      if (i == 2) {
        ts_port_.Serve(client);
      } else {
        connections[client] = Connection{i == 1, {}};
      }
    }
    for (std::size_t i = kListeners; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Connection& connection = connections[fds[i].fd];
      const bool keep = (fds[i].revents & POLLIN) != 0 &&
                        (connection.control ? ServeControl(fds[i].fd, connection.pending) : ServeRequest(fds[i].fd));
      if (!keep) {
        ::close(fds[i].fd);
        connections.erase(fds[i].fd);
      }
    }
  }
  for (const auto& [fd, connection] : connections) ::close(fd);
}

}  // namespace zun::devicehost
