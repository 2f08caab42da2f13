#include "videodec/bitstream_buffer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zun::videodec {

namespace {

constexpr uint32_t kPictureStartCode = 0x00000100u;

// The four bytes at `at`, first byte highest.
uint32_t FourBytes(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, 4);
  return __builtin_bswap32(word);
}

// Counts the picture start codes (00 00 01 00) that end in `bytes`; `recent` holds the
// last four bytes seen before them and after them. The codes that begin in an earlier
// append are found byte by byte; those wholly inside `bytes` by comparing every position
// at once, sixteen positions a step with SSE2.
int CountPictureStarts(std::span<const uint8_t> bytes, uint32_t& recent) {
  const size_t size = bytes.size();
  const uint8_t* data = bytes.data();
  int starts = 0;
  for (size_t at = 0; at < size && at < 3; ++at) {
    recent = (recent << 8) | data[at];
    if (recent == kPictureStartCode) ++starts;
  }
  if (size < 4) return starts;
  size_t begin = 0;  // the first position where a code may begin, not yet looked at
#if defined(__SSE2__)
  constexpr size_t kStep = 16;
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  auto load = [data](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)); };
  // Each step reads the 16 + 3 bytes of the codes that begin in its 16 positions.
  for (; begin + kStep + 3 <= size; begin += kStep) {
    const __m128i zeros = _mm_or_si128(_mm_or_si128(load(begin), load(begin + 1)), load(begin + 3));
    const __m128i codes = _mm_and_si128(_mm_cmpeq_epi8(zeros, zero), _mm_cmpeq_epi8(load(begin + 2), one));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(codes));
    if (found != 0) [[unlikely]]
      starts += __builtin_popcount(found);
  }
#endif
  for (; begin + 4 <= size; ++begin)
    if (FourBytes(data + begin) == kPictureStartCode) ++starts;
  recent = FourBytes(data + size - 4);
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

void BitstreamBuffer::SetDecodeStart(size_t position) {
  decodeStart_ = std::min(position, fill_);
}

}  // namespace zun::videodec
