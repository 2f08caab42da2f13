// A single-producer single-consumer byte ring addressed by absolute stream offsets.
//
// The producer appends at the write offset, the consumer takes from the read offset;
// both only grow, and a byte at absolute offset p lives at p modulo the size. A ring
// holds at most its size minus one byte, as the producer waits while the free space is
// not larger than what it writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace zun::mux {

class ByteRing {
 public:
  // Makes the ring `size` bytes long and empty (0 frees it).
  void Allocate(std::size_t size) {
    std::vector<std::uint8_t>(size).swap(bytes_);
    read_ = 0;
    write_ = 0;
  }

  std::size_t Size() const { return bytes_.size(); }
  bool Allocated() const { return !bytes_.empty(); }
  std::uint64_t ReadOffset() const { return read_.load(std::memory_order_acquire); }
  std::uint64_t WriteOffset() const { return write_.load(std::memory_order_acquire); }
  std::size_t Held() const { return static_cast<std::size_t>(WriteOffset() - ReadOffset()); }
  std::size_t Free() const { return Size() - Held(); }
  // Whether `length` bytes may be written now (free space larger than the block).
  bool HasRoomFor(std::size_t length) const { return Free() > length; }

  // Producer: appends (the caller checked HasRoomFor).
  void Write(const std::uint8_t* data, std::size_t length);
  // Consumer: the byte at absolute offset `offset` (which must be held).
  std::uint8_t At(std::uint64_t offset) const { return bytes_[offset % bytes_.size()]; }
  // Consumer: copies `length` bytes from `offset` into `out`.
  void CopyOut(std::uint64_t offset, std::size_t length, std::uint8_t* out) const;
  // Consumer: gives up everything before `offset`.
  void AdvanceRead(std::uint64_t offset) { read_.store(offset, std::memory_order_release); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::atomic<std::uint64_t> read_{0};
  std::atomic<std::uint64_t> write_{0};
};

}  // namespace zun::mux
