// An MSB-first bit writer that appends to a byte vector, as the coded syntax of the MPEG
// elementary streams is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zun::encoders {

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  BitWriter(const BitWriter&) = delete;
  BitWriter& operator=(const BitWriter&) = delete;
  ~BitWriter() { Flush(); }

  // The low `bits` bits of `value`, most significant first; 0 to 32 bits.
  void Put(uint32_t value, int bits) {
    if (bits == 0) return;
    pending_ = (pending_ << bits) | (value & (bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1)));
    pending_bits_ += bits;
    while (pending_bits_ >= 8) {
      pending_bits_ -= 8;
      out_.push_back(static_cast<uint8_t>(pending_ >> pending_bits_));
    }
  }
  // Zero bits up to the next byte boundary.
  void Align() {
    if (pending_bits_ != 0) Put(0, 8 - pending_bits_);
  }
  // A byte-aligned start code 00 00 01 `code`.
  void StartCode(uint8_t code) {
    Align();
    Put(0x000001, 24);
    Put(code, 8);
  }
  // Bits written so far, counting the ones not yet in whole bytes.
  size_t BitCount() const { return out_.size() * 8 + static_cast<size_t>(pending_bits_); }
  void Flush() { Align(); }

 private:
  std::vector<uint8_t>& out_;
  uint64_t pending_ = 0;
  int pending_bits_ = 0;
};

}  // namespace zun::encoders
