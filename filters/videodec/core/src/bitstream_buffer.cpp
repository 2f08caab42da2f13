#include "videodec/bitstream_buffer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zun::videodec {

namespace {

// Counts the picture start codes (00 00 01 00) that end in `bytes`; `recent` holds the
// last four bytes seen before them and after them. Every code ends in a zero byte, so a
// stretch of bytes without one (sixteen with SSE2, else eight) is passed over at once.
int CountPictureStarts(std::span<const uint8_t> bytes, uint32_t& recent) {
  constexpr uint32_t kPictureStartCode = 0x00000100u;
  int starts = 0;
  size_t at = 0;
  auto byteByByte = [&](size_t end) {
    for (; at < end; ++at) {
      recent = (recent << 8) | bytes[at];
      if (recent == kPictureStartCode) ++starts;
    }
  };
  // The last four bytes before `end`, first byte highest.
  auto lastFour = [&](size_t end) {
    uint32_t word;
    std::memcpy(&word, bytes.data() + end - 4, 4);
    return __builtin_bswap32(word);
  };
#if defined(__SSE2__)
  constexpr size_t kStep = 16;
  const __m128i zero = _mm_setzero_si128();
  while (at + kStep <= bytes.size()) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero)) == 0) {
      at += kStep;
      recent = lastFour(at);
    } else {
      byteByByte(at + kStep);
    }
  }
#else
  constexpr size_t kStep = 8;
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  while (at + kStep <= bytes.size()) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + at, kStep);
    if (((word - kOnes) & ~word & kHighs) == 0) {
      at += kStep;
      recent = lastFour(at);
    } else {
      byteByByte(at + kStep);
    }
  }
#endif
  byteByByte(bytes.size());
  return starts;
}

}  // namespace

BitstreamBuffer::BitstreamBuffer() : storage_(kPadding, 0) {}

size_t BitstreamBuffer::Append(std::span<const uint8_t> bytes) {
  size_t moved = 0;
  if (fill_ + bytes.size() + kPadding > storage_.size()) {
    if (decodeStart_ > 0) {
      std::memmove(storage_.data(), storage_.data() + decodeStart_, fill_ - decodeStart_);
      moved = decodeStart_;
      fill_ -= decodeStart_;
      decodeStart_ = 0;
    }
    if (fill_ + bytes.size() + kPadding > storage_.size())
      storage_.resize(std::max(storage_.size() * 2, fill_ + bytes.size() + kPadding));
  }
  pictureStarts_ += CountPictureStarts(bytes, recent_);
  if (!bytes.empty()) std::memcpy(storage_.data() + fill_, bytes.data(), bytes.size());
  fill_ += bytes.size();
  std::memset(storage_.data() + fill_, 0, kPadding);
  return moved;
}

void BitstreamBuffer::Reset() {
  fill_ = 0;
  decodeStart_ = 0;
  pictureStarts_ = 0;
  recent_ = 0xFFFFFFFF;
  std::memset(storage_.data(), 0, kPadding);
}

void BitstreamBuffer::SetDecodeStart(size_t position) { decodeStart_ = std::min(position, fill_); }

}  // namespace zun::videodec
