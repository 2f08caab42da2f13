#include "videodec/bitstream_buffer.h"

#include <algorithm>
#include <cstring>

namespace zun::videodec {

namespace {

// Counts the picture start codes (00 00 01 00) that end in `bytes`; `recent` holds the
// last four bytes seen before them and after them. Every code ends in a zero byte, so
// eight bytes without one are passed over at once.
int CountPictureStarts(std::span<const uint8_t> bytes, uint32_t& recent) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  constexpr uint32_t kPictureStartCode = 0x00000100u;
  int starts = 0;
  size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    if (((word - kOnes) & ~word & kHighs) == 0) {
      const uint64_t ordered = __builtin_bswap64(word);  // first byte highest
      recent = static_cast<uint32_t>(ordered);
      continue;
    }
    for (size_t i = at; i < at + 8; ++i) {
      recent = (recent << 8) | bytes[i];
      if (recent == kPictureStartCode) ++starts;
    }
  }
  for (; at < bytes.size(); ++at) {
    recent = (recent << 8) | bytes[at];
    if (recent == kPictureStartCode) ++starts;
  }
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
