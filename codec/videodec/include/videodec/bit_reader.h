// The bit reader of the video decoder and of the encoder that shares its tables: an
// elementary stream read MSB first through a 64-bit window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The coefficient loops shift the bit window by a count taken from a table for every code:
// with BMI2 a shift by a register count is one instruction of one cycle, without it
// several. Their functions are compiled twice, the copy for the running processor picked
// at load time (GCC only: clang refuses the clones of a function kept out of line). Not
// under ThreadSanitizer: the picking runs while the program is being loaded, before that
// sanitizer's run time is set up, and its instrumented code would crash there.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ZUN_BIT_SHIFTS_CLONED __attribute__((target_clones("bmi2", "default")))
#else
#define ZUN_BIT_SHIFTS_CLONED
#endif

namespace zun::videodec {

// Reads the elementary stream MSB first through a 64-bit window. Loads never pass the
// end of the data: beyond it the reader supplies zero bits (and counts them), so a
// damaged picture can read on without touching memory outside the buffer.
class BitReader {
 public:
  BitReader(const uint8_t* base, size_t begin, size_t end)
      : base_(base), end_(base + end), word_end_(end >= 8 ? base + end - 7 : base) {
    SeekByte(begin);
  }

  // Next n bits (1..32) without consuming them; Refill must have run since n were used.
  uint32_t Peek(int n) const { return static_cast<uint32_t>(cache_ >> (64 - n)); }
  void Skip(int n) {
    cache_ <<= n;
    bits_ -= n;
  }
  uint32_t Get(int n) {
    Refill();
    const uint32_t value = Peek(n);
    Skip(n);
    return value;
  }
  bool GetBit() { return Get(1) != 0; }
  uint64_t Window() const { return cache_; }

  // Makes at least 32 unread bits available.
  void Refill() {
    if (bits_ >= 32) return;
    if (!TopUp(ptr_, cache_, bits_)) RefillTail();
  }

  // Makes at least 56 unread bits available without first asking whether any are
  // needed: in a loop that reads a code per step, cheaper than a test that the processor
  // cannot predict.
  void Fill() {
    if (!TopUp(ptr_, cache_, bits_)) [[unlikely]]
      RefillTail();
  }

  // The window's state alone, for a loop that keeps it in registers: taken with Cursor,
  // read with Peek/Skip/Fill of the cursor, given back with Resume. Between the two the
  // reader itself must not be used.
  struct Window64 {
    const uint8_t* ptr;
    uint64_t cache;
    int bits;
    uint32_t Peek(int n) const { return static_cast<uint32_t>(cache >> (64 - n)); }
    void Skip(int n) {
      cache <<= n;
      bits -= n;
    }
  };
  Window64 Cursor() const { return {ptr_, cache_, bits_}; }
  void Resume(const Window64& window) {
    ptr_ = window.ptr;
    cache_ = window.cache;
    bits_ = window.bits;
  }
  // Fill for a cursor.
  void Fill(Window64& window) {
    if (!TopUp(window.ptr, window.cache, window.bits)) [[unlikely]] {
      Resume(window);
      RefillTail();
      window = Cursor();
    }
  }

  void ByteAlign() {
    Refill();
    Skip(bits_ & 7);
  }

  // Offset of the next unread bit from the buffer start, in bits.
  size_t BitPosition() const {
    return static_cast<size_t>(ptr_ - base_) * 8 + overrun_bits_ - static_cast<size_t>(bits_);
  }
  // Offset of the next whole byte at or after the next unread bit.
  size_t BytePosition() const { return (BitPosition() + 7) / 8; }
  const uint8_t* Base() const { return base_; }
  size_t EndPosition() const { return static_cast<size_t>(end_ - base_); }
  bool PastEnd() const { return BitPosition() > EndPosition() * 8; }

  void SeekByte(size_t position) {
    const size_t end = EndPosition();
    ptr_ = base_ + (position < end ? position : end);
    overrun_bits_ = position > end ? (position - end) * 8 : 0;
    cache_ = 0;
    bits_ = 0;
    Refill();
  }

  // Byte offset of the next start code prefix (00 00 01) at or after `from`, or the end
  // position when the data holds none.
  size_t FindStartCode(size_t from) const {
    const size_t end = EndPosition();
    const uint8_t* p = base_ + from;
    const uint8_t* last = base_ + end;
    while (p + 3 <= last) {
      const void* zero = std::memchr(p, 0, static_cast<size_t>(last - p));
      if (zero == nullptr) break;
      p = static_cast<const uint8_t*>(zero);
      if (p + 3 > last) break;
      if (p[1] == 0 && p[2] == 1) return static_cast<size_t>(p - base_);
      ++p;
    }
    return end;
  }

 private:
  // Tops a window up to at least 56 unread bits by one load of eight bytes; false where
  // fewer than eight bytes are left, for RefillTail.
  bool TopUp(const uint8_t*& ptr, uint64_t& cache, int& bits) const {
    if (ptr >= word_end_) return false;
    uint64_t word;
    std::memcpy(&word, ptr, 8);
    cache |= __builtin_bswap64(word) >> bits;
    ptr += (63 - bits) >> 3;
    bits |= 56;
    return true;
  }

  void RefillTail() {
    while (bits_ <= 56) {
      uint64_t byte = 0;
      if (ptr_ < end_) {
        byte = *ptr_++;
      } else {
        overrun_bits_ += 8;
      }
      cache_ |= byte << (56 - bits_);
      bits_ += 8;
    }
  }

  const uint8_t* base_;
  const uint8_t* end_;
  const uint8_t* word_end_;  // below it, eight bytes can be loaded whole
  const uint8_t* ptr_ = nullptr;
  uint64_t cache_ = 0;
  int bits_ = 0;
  size_t overrun_bits_ = 0;
};

}  // namespace zun::videodec
