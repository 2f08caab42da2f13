#include "videodec/bitstream_buffer.h"

#include <algorithm>
#include <cstring>

namespace zun::videodec {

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
  uint32_t recent = recent_;
  int starts = 0;
  for (const uint8_t byte : bytes) {
    recent = (recent << 8) | byte;
    if (recent == 0x00000100u) ++starts;
  }
  recent_ = recent;
  pictureStarts_ += starts;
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
