// The byte layout of one message between processes and of its answer. A request is a
// 48-byte header, followed for WM_COPYDATA by the copied bytes; the answer is 16 bytes.
// All integers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zun::ui::wire {

inline constexpr std::uint32_t kRequestMagic = 0x4D4E555A;  // "ZUNM"
inline constexpr std::uint32_t kReplyMagic = 0x524E555A;    // "ZUNR"
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kRequestSize = 48;
inline constexpr std::size_t kReplySize = 16;
// The largest WM_COPYDATA payload accepted from another process.
inline constexpr std::uint32_t kMaxPayload = 16u << 20;

enum class Kind : std::uint8_t { Post = 1, Send = 2 };

struct Request {
  Kind kind = Kind::Post;
  std::uint32_t window = 0;  // the window's number within the receiving process
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  std::uint64_t data_tag = 0;      // COPYDATASTRUCT::dwData
  std::uint32_t payload_size = 0;  // COPYDATASTRUCT::cbData; bytes that follow the header
};

enum class Status : std::uint32_t { Ok = 0, NoWindow = 1, Refused = 2 };

struct Reply {
  Status status = Status::Ok;
  std::int64_t result = 0;
};

std::array<std::uint8_t, kRequestSize> EncodeRequest(const Request& request);
// Checks magic, version, kind and that only a sent WM_COPYDATA carries a payload, of at
// most kMaxPayload bytes. Empty on any fault.
std::optional<Request> DecodeRequest(std::span<const std::uint8_t> bytes);

std::array<std::uint8_t, kReplySize> EncodeReply(const Reply& reply);
std::optional<Reply> DecodeReply(std::span<const std::uint8_t> bytes);

}  // namespace zun::ui::wire
