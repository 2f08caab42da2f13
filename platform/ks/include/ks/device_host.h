// The device host and the channel that speaks to it.
//
// The device host owns the capture driver and the simulated card and serves property
// requests one at a time on a Unix-domain socket in the per-user runtime directory
// (win/paths.h RuntimeDirectory(), created owner-only; the socket is mode 0600 and the
// host serves only peers of its own user). A connection may carry any number of requests
// in turn; each request is a request frame and each answer a reply frame
// (ks/host_wire.h).
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "ks/channel.h"
#include "ks/host_wire.h"

namespace zun::ks {

// The sockets of the device host. On the stream socket the host writes, to each peer that
// connects, the bytes of the card's transport-stream port from then on: whole 188-byte
// packets of the multiplex the demodulator is locked on, at the multiplex's bit rate on
// the host's clock, nothing while it is not locked.
std::filesystem::path DeviceHostSocketPath();
std::filesystem::path DeviceHostControlPath();
std::filesystem::path DeviceHostStreamPath();

// Connections to the host are made with win/unix_socket.h (same user only, on both ends).

// Requests to one device of the device host. Connects on first use and again after the
// host went away; a request that cannot reach the host fails with
// STATUS_DEVICE_NOT_CONNECTED. Requests from several threads are sent one at a time.
class DeviceHostChannel final : public PropertyChannel {
 public:
  explicit DeviceHostChannel(HostDevice device, std::filesystem::path socket = DeviceHostSocketPath());
  ~DeviceHostChannel() override;
  PropertyReply Property(const void* property, ULONG property_length, void* data, ULONG data_length) override;

  // True when the host accepts a connection now.
  static bool HostAnswers(const std::filesystem::path& socket = DeviceHostSocketPath());

 private:
  bool Connect();
  void Disconnect();

  HostDevice device_;
  std::filesystem::path socket_;
  std::mutex mutex_;
  int fd_ = -1;
};

}  // namespace zun::ks
