#include "devicehost/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "devicehost/peer_deadline.h"
#include "ks/device_host.h"
#include "win/unix_socket.h"

namespace zun::devicehost {
namespace {

constexpr std::size_t kMaxControlLine = 256;
// After accept fails for want of descriptors, the listeners rest this long instead of
// waking the loop again at once.
constexpr int kDescriptorWaitMs = 100;

// The listeners' queue of connections not yet taken.
constexpr int kBacklog = 16;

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
  device_listener_ = win::ListenOwnerOnly(device_path_, kBacklog, error);
  if (device_listener_ < 0) return false;
  control_listener_ = win::ListenOwnerOnly(control_path_, kBacklog, error);
  if (control_listener_ < 0) return false;
  if (stream_path_.empty()) return true;
  stream_listener_ = win::ListenOwnerOnly(stream_path_, kBacklog, error);
  return stream_listener_ >= 0;
}

bool Server::ServeRequest(int fd) {
  const win::SocketDeadline deadline = PeerDeadline();
  std::array<std::uint8_t, ks::kRequestHeaderSize> raw{};
  ks::RequestHeader header;
  if (!win::ReceiveAll(fd, raw.data(), raw.size(), deadline) || !ks::DecodeRequestHeader(raw, &header)) return false;
  std::vector<UCHAR> property(header.property_length);
  std::vector<UCHAR> data(header.data_length);
  if (!win::ReceiveAll(fd, property.data(), property.size(), deadline) ||
      !win::ReceiveAll(fd, data.data(), data.size(), deadline)) {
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
  const ks::wire::Bytes answer = ks::EncodeReplyHeader({reply.status, reply.bytes, header.data_length});
  const win::SocketDeadline answer_deadline = PeerDeadline();
  return win::SendAll(fd, answer.data(), answer.size(), answer_deadline) &&
         win::SendAll(fd, data.data(), data.size(), answer_deadline);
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
    if (!win::SendAll(fd, answer.data(), answer.size(), PeerDeadline())) return false;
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
      if (!win::PeerIsSameUser(client)) {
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
