/*
 * Collects stream bytes in one buffer and cuts whole units out of it. Append drops what lies
 * before `start_`, already used by Next, then adds the new piece. Next is called repeatedly until
 * it returns false, and then more bytes are appended.
 */
#include "program_stream_reader.h"

namespace zun::outside {
namespace {

constexpr std::size_t kStartCodePrefix = 3;

}  // namespace

void ProgramStreamReader::Append(const std::uint8_t* data, std::size_t length) {
  if (start_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + length);
}

bool ProgramStreamReader::Next(Unit* unit) {
  while (start_ < buffer_.size()) {
    const std::size_t at = zun::media::FindStartCode(buffer_.data(), buffer_.size(), start_);
    if (at == buffer_.size()) {
      // Keep the bytes that may begin a start code split by the next piece.
      const std::size_t keep = std::min(buffer_.size() - start_, kStartCodePrefix - 1);
      skipped_ += buffer_.size() - start_ - keep;
      start_ = buffer_.size() - keep;
      return false;
    }
    skipped_ += at - start_;
    start_ = at;
    const auto parsed = zun::media::ParseProgramStreamUnit(buffer_.data() + at, buffer_.size() - at, &unit->header);
    if (parsed == zun::media::UnitParse::kNeedMore) return false;
    if (parsed == zun::media::UnitParse::kNotAUnit) {
      ++skipped_;
      // One byte on, so the search cannot find the same start code again and loop forever.
      ++start_;
      continue;
    }
    unit->bytes = buffer_.data() + at;
    start_ = at + unit->header.size;
    return true;
  }
  return false;
}

// The count of skipped bytes is kept and runs on across resets.
void ProgramStreamReader::Reset() {
  buffer_.clear();
  start_ = 0;
}

}  // namespace zun::outside
