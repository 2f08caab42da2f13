#pragma once

// Reads big-endian bit fields from one frame. The reader is bounded: past the end it reads
// zeros, so a damaged frame can never lead a read outside its bytes.

#include <cstdint>

namespace zun::audiodec {

class BitReader {
 public:
  BitReader(const uint8_t* begin, const uint8_t* end) : next_(begin), end_(end) {}

  // The next `bits` bits (1..32) as an unsigned value.
  uint32_t Read(int bits) {
    Reserve(bits);
    return Take(bits);
  }

  // Makes sure that `bits` bits (up to 57) can be taken without another check.
  void Reserve(int bits) {
    if (available_ < bits) Refill();
  }

  // The next `bits` bits (1..32) of those reserved.
  uint32_t Take(int bits) {
    const auto value = static_cast<uint32_t>(cache_ >> (64 - bits));
    cache_ <<= bits;
    available_ -= bits;
    return value;
  }

  void Skip(int bits) {
    while (bits > 32) {
      Read(32);
      bits -= 32;
    }
    if (bits > 0) Read(bits);
  }

 private:
  // Tops the cache up to at least 57 bits, with zero bytes past the end.
  void Refill() {
    if (end_ - next_ >= 8) {
      uint64_t word = 0;
      for (int i = 0; i < 8; ++i) word = (word << 8) | next_[i];
      const int take = (63 - available_) >> 3;
      cache_ |= (word >> (64 - 8 * take)) << (64 - available_ - 8 * take);
      next_ += take;
      available_ += 8 * take;
      return;
    }
    while (available_ <= 56) {
      const uint64_t byte = next_ < end_ ? *next_++ : 0;
      cache_ |= byte << (56 - available_);
      available_ += 8;
    }
  }

  const uint8_t* next_;
  const uint8_t* end_;
  uint64_t cache_ = 0;  // unread bits, left-aligned
  int available_ = 0;   // how many of them there are
};

}  // namespace zun::audiodec
