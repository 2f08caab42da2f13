/*
 * Carries property requests to the device host over a Unix stream socket and brings back its
 * replies. Property connects on first use and keeps the connection for later calls; after a failed
 * exchange it drops it, so the next call starts at a clean frame boundary. The send and receive
 * helpers turn the partial transfers of a stream socket into all-or-nothing results.
 */
#include "ks/device_host.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "win/paths.h"

namespace zun::ks {
int ConnectUnixSocket(const std::filesystem::path& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_path.string();
  // The terminating zero must fit as well: where sun_path has 108 bytes, a path of 107 is accepted
  // and one of 108 refused.
  if (path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::filesystem::path DeviceHostSocketPath() { return win::RuntimeDirectory() / "devicehost.sock"; }
std::filesystem::path DeviceHostControlPath() { return win::RuntimeDirectory() / "devicehost-control.sock"; }
std::filesystem::path DeviceHostStreamPath() { return win::RuntimeDirectory() / "devicehost-stream.sock"; }

bool SendAll(int fd, const void* buffer, std::size_t length) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (length > 0) {
    // A send may take only part of the bytes, so the loop moves on by what was taken. MSG_NOSIGNAL
    // makes a closed peer an error here instead of a SIGPIPE that would end the process.
    const ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool ReceiveAll(int fd, void* buffer, std::size_t length) {
  auto* bytes = static_cast<char*>(buffer);
  while (length > 0) {
    const ssize_t received = ::recv(fd, bytes, length, 0);
    if (received < 0 && errno == EINTR) continue;
    // Zero means that the peer closed before all bytes came, which counts as failure.
    if (received <= 0) return false;
    bytes += received;
    length -= static_cast<std::size_t>(received);
  }
  return true;
}

DeviceHostChannel::DeviceHostChannel(HostDevice device, std::filesystem::path socket)
    : device_(device), socket_(std::move(socket)) {}

DeviceHostChannel::~DeviceHostChannel() { Disconnect(); }

// Shows only that a connection can be made; no request is sent on it.
bool DeviceHostChannel::HostAnswers(const std::filesystem::path& socket) {
  const int fd = ConnectUnixSocket(socket);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool DeviceHostChannel::Connect() {
  if (fd_ >= 0) return true;
  fd_ = ConnectUnixSocket(socket_);
  return fd_ >= 0;
}

void DeviceHostChannel::Disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

PropertyReply DeviceHostChannel::Property(const void* property, ULONG property_length, void* data,
                                          ULONG data_length) {
  if (property == nullptr || property_length < sizeof(KSPROPERTY)) return {STATUS_BUFFER_TOO_SMALL, 0};
  if (property_length > kMaxBufferLength || data_length > kMaxBufferLength) return {STATUS_INVALID_PARAMETER, 0};
  // One exchange at a time: replies are matched to requests only by their order on the connection.
  std::lock_guard lock(mutex_);
  // One new connection is tried when the host dropped the old one (it was restarted).
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!Connect()) return {STATUS_DEVICE_NOT_CONNECTED, 0};
    const RequestHeader header{kRequestMagic, static_cast<ULONG>(device_), property_length, data_length};
    ReplyHeader reply{};
    const bool sent = SendAll(fd_, &header, sizeof(header)) && SendAll(fd_, property, property_length) &&
                      (data_length == 0 || SendAll(fd_, data, data_length));
    if (!sent || !ReceiveAll(fd_, &reply, sizeof(reply))) {
      Disconnect();
      // Only a failed send is tried again. Once the request went out whole, the host may have
      // acted on it, so a missing reply ends the call instead of repeating a property set.
      if (!sent) continue;
      return {STATUS_DEVICE_NOT_CONNECTED, 0};
    }
    // With a wrong magic or length there is no telling where the next reply starts, so the
    // connection can't be used further.
    if (reply.magic != kReplyMagic || reply.data_length != data_length) {
      Disconnect();
      return {STATUS_DEVICE_NOT_CONNECTED, 0};
    }
    if (data_length > 0 && !ReceiveAll(fd_, data, data_length)) {
      Disconnect();
      return {STATUS_DEVICE_NOT_CONNECTED, 0};
    }
    // A failure status from the host also arrives here, with its data read, and the connection
    // stays open for the next request.
    return {reply.status, reply.bytes};
  }
  return {STATUS_DEVICE_NOT_CONNECTED, 0};
}

}  // namespace zun::ks
