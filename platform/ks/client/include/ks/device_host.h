// The device host, the channel that speaks to it, and the one client of its control socket.
//
// The device host owns the capture driver and the simulated card and serves property
// requests one at a time on a Unix-domain socket in the per-user runtime directory
// (win/paths.h RuntimeDirectory(), created owner-only; the socket is mode 0600 and the
// host serves only peers of its own user). A connection may carry any number of requests
// in turn; each request is a request frame and each answer a reply frame
// (ks/host_wire.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ks/channel.h"
#include "ks/host_wire.h"
#include "win/unix_socket.h"

namespace zun::ks {

// The sockets of the device host. On the stream socket the host writes, to each peer that
// connects, the bytes of the card's transport-stream port from then on: whole 188-byte
// packets of the multiplex the demodulator is locked on, at the multiplex's bit rate on
// the host's clock, nothing while it is not locked.
std::filesystem::path DeviceHostSocketPath();
std::filesystem::path DeviceHostControlPath();
std::filesystem::path DeviceHostStreamPath();

// How long a client waits for the device host to take its connection and to answer a
// request. A host that has not by then "does not answer" (said on the debug output), and
// the request fails as when no host runs.
inline constexpr std::chrono::seconds kHostAnswerTime{5};

// How long the host keeps a property or control connection that carries nothing: one idle
// this long is closed, so idle clients cannot take every descriptor the host has. A
// channel idle for half of it connects anew before its next request, so a client that
// waits between requests never finds its connection closed under it.
inline constexpr std::chrono::seconds kHostIdleTime{10};

// The time by which an exchange with the host that starts now must be done.
inline win::SocketDeadline HostAnswerDeadline() {
  return std::chrono::steady_clock::now() + kHostAnswerTime;
}

// A connection to the host's socket `socket` (same user only, on both ends), made by
// `deadline`; -1 when nothing listens there or the host did not take the connection in
// time.
int ConnectToHost(const std::filesystem::path& socket, win::SocketDeadline deadline = HostAnswerDeadline());

// One line on the host's control socket (a command such as "key 162" or "device disable",
// without its line end) and the host's answer line without its end ("ok", "error ...");
// nothing when no host takes the connection or no whole answer comes by `deadline`.
std::optional<std::string> ControlHost(std::string_view line, win::SocketDeadline deadline = HostAnswerDeadline());

// Says on the debug output that the host did not answer in time.
void ReportHostDoesNotAnswer();

// Requests to one device of the device host. Connects on first use, again after the host
// went away, and before a request that follows kHostIdleTime / 2 of silence; a request that cannot reach the host, or
// that the host does not answer within kHostAnswerTime, fails with STATUS_DEVICE_NOT_CONNECTED. Requests from several
// threads are sent one at a time.
class DeviceHostChannel final : public PropertyChannel {
 public:
  explicit DeviceHostChannel(HostDevice device, std::filesystem::path socket = DeviceHostSocketPath());
  ~DeviceHostChannel() override;
  PropertyReply Property(const void* property, ULONG property_length, void* data, ULONG data_length) override;

  // True when the host takes a connection within kHostAnswerTime.
  static bool HostAnswers(const std::filesystem::path& socket = DeviceHostSocketPath());

 private:
  bool Connect(win::SocketDeadline deadline);
  void Disconnect();

  HostDevice device_;
  std::filesystem::path socket_;
  std::mutex mutex_;
  int fd_ = -1;
  std::chrono::steady_clock::time_point last_exchange_;
};

}  // namespace zun::ks
