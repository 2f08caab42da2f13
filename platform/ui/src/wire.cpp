/*
 * Turns requests and replies into fixed-size byte arrays and back. Both directions go through Put
 * and Get at fixed offsets, so an offset changed in an encoder has to change in its decoder too.
 * The decoders return empty for input that breaks a rule, so callers get a complete structure or
 * none.
 */
#include "wire.h"

#include "ui/messages.h"

namespace zun::ui::wire {
namespace {

// Shifting byte by byte makes the layout independent of the host's byte order and alignment: the
// 32-bit value 0x01020304 is stored as 04 03 02 01.
template <typename T>
void Put(std::uint8_t* at, T value) {
  const auto bits = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Reads sizeof(T) bytes unchecked; the decoders compare the span's size first.
template <typename T>
T Get(const std::uint8_t* at) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  return static_cast<T>(bits);
}

}  // namespace

std::array<std::uint8_t, kRequestSize> EncodeRequest(const Request& request) {
  // Bytes 7 and 44 to 47 are never written and stay zero, which DecodeRequest insists on.
  std::array<std::uint8_t, kRequestSize> bytes{};
  Put<std::uint32_t>(&bytes[0], kRequestMagic);
  Put<std::uint16_t>(&bytes[4], kVersion);
  Put<std::uint8_t>(&bytes[6], static_cast<std::uint8_t>(request.kind));
  Put<std::uint32_t>(&bytes[8], request.window);
  Put<std::uint32_t>(&bytes[12], request.message);
  Put<std::uint64_t>(&bytes[16], request.wparam);
  Put<std::int64_t>(&bytes[24], request.lparam);
  Put<std::uint64_t>(&bytes[32], request.data_tag);
  Put<std::uint32_t>(&bytes[40], request.payload_size);
  return bytes;
}

std::optional<Request> DecodeRequest(std::span<const std::uint8_t> bytes) {
  // Longer input is accepted, and payload_size is not compared with the bytes present; reading the
  // payload is up to the caller.
  if (bytes.size() < kRequestSize) return std::nullopt;
  const std::uint8_t* at = bytes.data();
  if (Get<std::uint32_t>(at) != kRequestMagic || Get<std::uint16_t>(at + 4) != kVersion) return std::nullopt;
  if (at[7] != 0 || Get<std::uint32_t>(at + 44) != 0) return std::nullopt;
  Request request;
  const std::uint8_t kind = at[6];
  // Checked as a number before the cast, so `kind` holds one of the named values.
  if (kind != static_cast<std::uint8_t>(Kind::Post) && kind != static_cast<std::uint8_t>(Kind::Send))
    return std::nullopt;
  request.kind = static_cast<Kind>(kind);
  request.window = Get<std::uint32_t>(at + 8);
  request.message = Get<std::uint32_t>(at + 12);
  request.wparam = Get<std::uint64_t>(at + 16);
  request.lparam = Get<std::int64_t>(at + 24);
  request.data_tag = Get<std::uint64_t>(at + 32);
  request.payload_size = Get<std::uint32_t>(at + 40);
  if (request.window == 0) return std::nullopt;
  const bool copy_data = request.message == WM_COPYDATA;
  // WM_COPYDATA can only be sent; its pointer argument travels as the payload.
  if (copy_data && request.kind != Kind::Send) return std::nullopt;
  if (!copy_data && (request.payload_size != 0 || request.data_tag != 0)) return std::nullopt;
  if (request.payload_size > kMaxPayload) return std::nullopt;
  return request;
}

std::array<std::uint8_t, kReplySize> EncodeReply(const Reply& reply) {
  std::array<std::uint8_t, kReplySize> bytes{};
  Put<std::uint32_t>(&bytes[0], kReplyMagic);
  Put<std::uint32_t>(&bytes[4], static_cast<std::uint32_t>(reply.status));
  Put<std::int64_t>(&bytes[8], reply.result);
  return bytes;
}

std::optional<Reply> DecodeReply(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kReplySize || Get<std::uint32_t>(bytes.data()) != kReplyMagic) return std::nullopt;
  const auto status = Get<std::uint32_t>(bytes.data() + 4);
  // Relies on the status values running from 0 to Refused without a gap: 2 passes, 3 does not. A
  // status added after Refused needs this bound moved.
  if (status > static_cast<std::uint32_t>(Status::Refused)) return std::nullopt;
  return Reply{static_cast<Status>(status), Get<std::int64_t>(bytes.data() + 8)};
}

}  // namespace zun::ui::wire
