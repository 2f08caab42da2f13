#include "ks/device_host.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "win/codepage.h"
#include "win/paths.h"
#include "win/unix_socket.h"

namespace zun::ks {
std::filesystem::path DeviceHostSocketPath() {
  return win::RuntimeDirectory() / "devicehost.sock";
}
std::filesystem::path DeviceHostControlPath() {
  return win::RuntimeDirectory() / "devicehost-control.sock";
}
std::filesystem::path DeviceHostStreamPath() {
  return win::RuntimeDirectory() / "devicehost-stream.sock";
}

DeviceHostChannel::DeviceHostChannel(HostDevice device, std::filesystem::path socket)
    : device_(device), socket_(std::move(socket)) {}

DeviceHostChannel::~DeviceHostChannel() {
  Disconnect();
}

int ConnectToHost(const std::filesystem::path& socket, win::SocketDeadline deadline) {
  const int fd = win::ConnectSocket(socket, deadline);
  if (fd < 0 && errno == ETIMEDOUT) ReportHostDoesNotAnswer();
  return fd;
}

std::optional<std::string> ControlHost(std::string_view line, win::SocketDeadline deadline) {
  const int fd = ConnectToHost(DeviceHostControlPath(), deadline);
  if (fd < 0) return std::nullopt;
  std::string request(line);
  request.push_back('\n');
  std::string answer;
  char c = 0;
  if (win::SendAll(fd, request.data(), request.size(), deadline)) {
    while (win::ReceiveAll(fd, &c, 1, deadline) && c != '\n') answer.push_back(c);
  }
  ::close(fd);
  if (c != '\n') return std::nullopt;
  return answer;
}

void ReportHostDoesNotAnswer() {
  OutputDebugString("the device host does not answer\n");
}

bool DeviceHostChannel::HostAnswers(const std::filesystem::path& socket) {
  const int fd = ConnectToHost(socket);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool DeviceHostChannel::Connect(win::SocketDeadline deadline) {
  // A connection left idle this long may be closed by the host at any moment: a new one
  // is taken before the request rather than lost under it.
  if (fd_ >= 0 && std::chrono::steady_clock::now() - last_exchange_ >= kHostIdleTime / 2) Disconnect();
  if (fd_ >= 0) return true;
  fd_ = ConnectToHost(socket_, deadline);
  return fd_ >= 0;
}

void DeviceHostChannel::Disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

PropertyReply DeviceHostChannel::Property(const void* property, ULONG property_length, void* data, ULONG data_length) {
  if (property == nullptr || property_length < sizeof(KSPROPERTY)) return {STATUS_BUFFER_TOO_SMALL, 0};
  if (property_length > kMaxBufferLength || data_length > kMaxBufferLength) return {STATUS_INVALID_PARAMETER, 0};
  std::lock_guard lock(mutex_);
  // The whole exchange, a new connection included, has the host's answer time.
  const win::SocketDeadline deadline = HostAnswerDeadline();
  // One new connection is tried when the host dropped the old one (it was restarted).
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!Connect(deadline)) return {STATUS_DEVICE_NOT_CONNECTED, 0};
    // The whole frame goes in one send, so the host wakes once for it.
    wire::Bytes frame = EncodeRequestHeader({static_cast<ULONG>(device_), property_length, data_length});
    const std::size_t header_size = frame.size();
    frame.resize(header_size + property_length + data_length);
    std::memcpy(frame.data() + header_size, property, property_length);
    if (data_length > 0) std::memcpy(frame.data() + header_size + property_length, data, data_length);
    if (!win::SendAll(fd_, frame.data(), frame.size(), deadline)) {
      Disconnect();
      continue;
    }
    std::array<std::uint8_t, kReplyHeaderSize> raw{};
    ReplyHeader reply;
    // The caller's data buffer takes the answer only once the whole reply arrived: a reply
    // that stops halfway leaves it as it was.
    std::vector<std::uint8_t> answer(data_length);
    if (!win::ReceiveAll(fd_, raw.data(), raw.size(), deadline) || !DecodeReplyHeader(raw, &reply) ||
        reply.data_length != data_length || !win::ReceiveAll(fd_, answer.data(), answer.size(), deadline)) {
      if (std::chrono::steady_clock::now() >= deadline) ReportHostDoesNotAnswer();
      Disconnect();
      return {STATUS_DEVICE_NOT_CONNECTED, 0};
    }
    if (data_length > 0) std::memcpy(data, answer.data(), data_length);
    last_exchange_ = std::chrono::steady_clock::now();
    return {reply.status, reply.bytes};
  }
  return {STATUS_DEVICE_NOT_CONNECTED, 0};
}

}  // namespace zun::ks
