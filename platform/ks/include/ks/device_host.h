// The device host's wire protocol and the channel that speaks it.
//
// The device host owns the capture driver and the simulated card and serves property
// requests one at a time on a Unix-domain socket in the per-user runtime directory
// (win/paths.h RuntimeDirectory(), created owner-only; the socket is mode 0600 and the
// host serves only peers of its own user). Each request is one frame:
//   RequestHeader, then property_length bytes of property buffer, then data_length bytes
//   of data buffer;
// and each answer:
//   ReplyHeader, then data_length bytes: the data buffer as the driver left it.
// All numbers are little-endian 32-bit values. A connection may carry any number of
// requests in turn.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "ks/channel.h"

namespace zun::ks {

inline constexpr ULONG kRequestMagic = 0x50534B5A;  // "ZKSP"
inline constexpr ULONG kReplyMagic = 0x52534B5A;    // "ZKSR"
// The largest property or data buffer a frame may carry.
inline constexpr ULONG kMaxBufferLength = 64 * 1024;

// Which device of the host a request is for.
enum class HostDevice : ULONG { kCapture = 1, kTransportStream = 2 };

struct RequestHeader {
  ULONG magic;
  ULONG device;  // HostDevice
  ULONG property_length;
  ULONG data_length;
};

struct ReplyHeader {
  ULONG magic;
  LONG status;
  ULONG bytes;
  ULONG data_length;
};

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
