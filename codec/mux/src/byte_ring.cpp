/*
 * Copies blocks into and out of the ring in at most two pieces, up to the end of the storage and
 * on from its start.
 */
#include "mux/byte_ring.h"

#include <algorithm>
#include <cstring>

namespace zun::mux {

void ByteRing::Write(const std::uint8_t* data, std::size_t length) {
  const std::uint64_t write = write_.load(std::memory_order_relaxed);
  const std::size_t at = static_cast<std::size_t>(write % bytes_.size());
  const std::size_t first = std::min(length, bytes_.size() - at);
  std::memcpy(bytes_.data() + at, data, first);
  std::memcpy(bytes_.data(), data + first, length - first);
  // Published last and with release order, so a consumer that acquires the new offset also sees
  // the bytes copied before it.
  write_.store(write + length, std::memory_order_release);
}

void ByteRing::CopyOut(std::uint64_t offset, std::size_t length, std::uint8_t* out) const {
  if (length == 0) return;  // also from a ring never allocated, which has no place to divide by
  const std::size_t at = static_cast<std::size_t>(offset % bytes_.size());
  const std::size_t first = std::min(length, bytes_.size() - at);
  std::memcpy(out, bytes_.data() + at, first);
  std::memcpy(out + first, bytes_.data(), length - first);
}

}  // namespace zun::mux
