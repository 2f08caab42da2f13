#include "devicehost/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "devicehost/listener.h"
#include "devicehost/peer_deadline.h"
#include "ks/device_host.h"
#include "win/unix_socket.h"

namespace zun::devicehost {
namespace {

constexpr std::size_t kMaxControlLine = 256;
constexpr std::size_t kControlChunk = 128;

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
  for (const int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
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
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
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

void Server::Quit() {
  quit_.store(true);
  if (wake_[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
  }
}

int Server::ReceivingKhz() const {
  const std::optional<sim::Multiplex> multiplex = card_.Receiving();
  return multiplex ? multiplex->frequency_khz : 0;
}

ks::wire::Bytes Server::Answer(RequestFrame& frame) {
  const ks::RequestHeader& header = frame.header();
  ks::PropertyReply reply{ks::STATUS_DEVICE_NOT_CONNECTED, 0};
  std::unique_lock card_lock(card_.mutex());
  const int receiving_before = ReceivingKhz();
  if (!card_.Started()) {
    // A disabled card answers nothing: the reply keeps "not connected".
  } else if (header.device == static_cast<ULONG>(ks::HostDevice::kCapture)) {
    reply = card_.CaptureChannel().Property(frame.property(), header.property_length, frame.data(), header.data_length);
  } else if (header.device == static_cast<ULONG>(ks::HostDevice::kTransportStream)) {
    reply = card_.TransportStreamChannel().Property(frame.property(), header.property_length, frame.data(),
                                                    header.data_length);
  }
  const int receiving = ReceivingKhz();
  card_lock.unlock();
  if (receiving != 0 && receiving != receiving_before) ts_port_.ReceptionChanged();
  ks::wire::Bytes answer = ks::EncodeReplyHeader({reply.status, reply.bytes, header.data_length});
  const std::size_t header_size = answer.size();
  answer.resize(header_size + header.data_length);
  if (header.data_length > 0) std::memcpy(answer.data() + header_size, frame.data(), header.data_length);
  return answer;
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
  if (command == "multiplex") {
    const int receiving_before = ReceivingKhz();
    std::string answer = MultiplexControl(first, second, third);
    const int receiving = ReceivingKhz();
    if (receiving != 0 && receiving != receiving_before) ts_port_.ReceptionChanged();
    return answer;
  }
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
  if (command == "procamp" && first.empty()) {
    const sim::ProcAmpRegisters amp = card_.chip().ProcAmp();
    return "ok brightness " + std::to_string(amp.brightness) + " contrast " + std::to_string(amp.contrast) +
           " saturation-u " + std::to_string(amp.saturation_u) + " saturation-v " + std::to_string(amp.saturation_v) +
           " hue " + std::to_string(amp.hue);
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

// One connection of the server's loop: what the peer has sent of its next request, and
// what it has still to take of its last answer. While an answer is owed nothing more is
// read, so a connection's requests run in turn.
struct Server::Peer {
  bool control = false;
  // When the peer last sent or took anything: one with nothing under way is dropped
  // ks::kHostIdleTime after it, and when descriptors run short the one silent longest goes
  // first.
  win::SocketDeadline last_activity = std::chrono::steady_clock::now();
  RequestFrame frame;  // a property peer's request
  std::string line;    // a control peer's text after its last whole line
  ks::wire::Bytes answer;
  std::size_t sent = 0;
  // When the request under way must have arrived whole, and the answer been taken.
  std::optional<win::SocketDeadline> request_deadline;
  std::optional<win::SocketDeadline> answer_deadline;

  bool Answering() const { return sent < answer.size(); }
  win::SocketDeadline Deadline() const {
    if (request_deadline && answer_deadline) return std::min(*request_deadline, *answer_deadline);
    if (request_deadline || answer_deadline) return request_deadline ? *request_deadline : *answer_deadline;
    return last_activity + ks::kHostIdleTime;
  }
  // Starts the peer's deadline for the request under way, or ends it once none is.
  void RequestUnderWay(bool under_way) {
    if (!under_way) {
      request_deadline.reset();
    } else if (!request_deadline) {
      request_deadline = PeerDeadline();
    }
  }
  // Queues `bytes` for the peer to take by the deadline.
  void Owe(const void* bytes, std::size_t length) {
    if (!Answering()) {
      answer.clear();
      sent = 0;
      answer_deadline = PeerDeadline();
    }
    const std::size_t end = answer.size();
    answer.resize(end + length);
    std::memcpy(answer.data() + end, bytes, length);
  }
  // Sends what the peer takes now; false when it went away.
  bool SendOwed(int fd) {
    while (Answering()) {
      const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
      last_activity = std::chrono::steady_clock::now();
    }
    answer_deadline.reset();
    return true;
  }
};

bool Server::ReceiveRequest(int fd, Peer& peer) {
  // Only the rest of this request is read: the next stays in the socket until the answer
  // has gone. The header and the buffers it announces are read in one turn as far as they
  // have come, so a request sent whole is answered at its first wake.
  while (!peer.frame.Whole()) {
    const ssize_t received = ::recv(fd, peer.frame.Next(), peer.frame.Missing(), MSG_DONTWAIT);
    if (received < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (received == 0 || !peer.frame.Received(static_cast<std::size_t>(received))) return false;
    peer.last_activity = std::chrono::steady_clock::now();
    peer.RequestUnderWay(peer.frame.Begun());
  }
  const ks::wire::Bytes answer = Answer(peer.frame);
  peer.frame.Clear();
  peer.RequestUnderWay(false);
  peer.Owe(answer.data(), answer.size());
  return peer.SendOwed(fd);
}

bool Server::ReceiveControl(int fd, Peer& peer) {
  char buffer[kControlChunk];
  const ssize_t received = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
  if (received < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  if (received == 0) return false;
  peer.last_activity = std::chrono::steady_clock::now();
  peer.line.append(buffer, static_cast<std::size_t>(received));
  std::size_t end;
  while ((end = peer.line.find('\n')) != std::string::npos) {
    const std::string answer = Control(peer.line.substr(0, end)) + "\n";
    peer.line.erase(0, end + 1);
    peer.Owe(answer.data(), answer.size());
  }
  peer.RequestUnderWay(!peer.line.empty());
  return peer.line.size() <= kMaxControlLine && peer.SendOwed(fd);
}

bool Server::ServePeer(int fd, Peer& peer) {
  if (peer.Answering()) return peer.SendOwed(fd);
  return peer.control ? ReceiveControl(fd, peer) : ReceiveRequest(fd, peer);
}

void Server::DropQuietest(std::map<int, Peer>& peers) {
  const auto quietest = std::min_element(peers.begin(), peers.end(), [](const auto& a, const auto& b) {
    return a.second.last_activity < b.second.last_activity;
  });
  if (quietest == peers.end()) return;
  ::close(quietest->first);
  peers.erase(quietest);
}

void Server::Run() {
  std::map<int, Peer> peers;
  bool descriptors_short = false;
  constexpr std::size_t kListeners = 3;
  while (!quit_.load()) {
    // While descriptors are short the listeners are left out of the wait for a moment:
    // a pending connection would otherwise wake the loop at once, again and again.
    const short listen_events = descriptors_short ? 0 : POLLIN;
    std::vector<pollfd> fds{{device_listener_, listen_events, 0},
                            {control_listener_, listen_events, 0},
                            {stream_listener_, listen_events, 0},
                            {wake_[0], POLLIN, 0}};
    std::optional<win::SocketDeadline> next_deadline;
    for (const auto& [fd, peer] : peers) {
      fds.push_back({fd, static_cast<short>(peer.Answering() ? POLLOUT : POLLIN), 0});
      const win::SocketDeadline deadline = peer.Deadline();
      if (!next_deadline || deadline < *next_deadline) next_deadline = deadline;
    }
    int timeout = descriptors_short ? static_cast<int>(kDescriptorRest.count()) : -1;
    if (next_deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next_deadline - std::chrono::steady_clock::now());
      const int until_deadline = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
      timeout = timeout < 0 ? until_deadline : std::min(timeout, until_deadline);
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    descriptors_short = false;
    if (ready < 0 && errno != EINTR) break;
    for (std::size_t i = 0; ready > 0 && i < kListeners; ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      const bool stream = fds[i].fd == stream_listener_;
      // A new property or control client is always taken: at the host's share of
      // descriptors, or when none is left, the peer silent longest makes room for it.
      if (!stream && peers.size() >= PeerCapacity()) DropQuietest(peers);
      Accepted accepted = AcceptPeer(fds[i].fd);
      if (!stream && accepted.descriptors_short && !peers.empty()) {
        DropQuietest(peers);
        accepted = AcceptPeer(fds[i].fd);
      }
      descriptors_short = descriptors_short || accepted.descriptors_short;
      if (accepted.fd < 0) continue;
      if (stream) {
        ts_port_.Serve(accepted.fd);
      } else {
        Peer& peer = peers[accepted.fd];
        peer.control = fds[i].fd == control_listener_;
        // A client sends its request or command as soon as it connects: one that sends
        // nothing is dropped at the same deadline as a request that stalls. Between
        // requests a client may wait, up to ks::kHostIdleTime.
        peer.RequestUnderWay(true);
      }
    }
    for (std::size_t i = kListeners + 1; ready > 0 && i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const auto peer = peers.find(fds[i].fd);
      if (peer == peers.end()) continue;  // dropped above to make room
      if (!ServePeer(fds[i].fd, peer->second)) {
        ::close(fds[i].fd);
        peers.erase(peer);
      }
    }
    // Peers whose request or answer is overdue, or that stayed idle too long, are dropped.
    const win::SocketDeadline now = std::chrono::steady_clock::now();
    std::erase_if(peers, [now](const auto& entry) {
      if (entry.second.Deadline() > now) return false;
      ::close(entry.first);
      return true;
    });
  }
  for (const auto& [fd, peer] : peers) ::close(fd);
}

}  // namespace zun::devicehost
