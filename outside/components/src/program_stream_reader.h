// A push reader of MPEG program streams: bytes come in pieces of any size, and whole
// units (pack headers, system headers, packets, end codes) come out, each read by the
// media framework's program-stream parser. Bytes that are no unit are skipped up to the
// next start code, so a stream joined anywhere (after a seek in a ring) is picked up at
// its next pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/mpeg2_splitter.h"

namespace zun::outside {

class ProgramStreamReader {
 public:
  struct Unit {
    zun::media::ProgramStreamUnit header;
    const std::uint8_t* bytes = nullptr;  // the whole unit, valid until the next Append or Reset
  };

  void Append(const std::uint8_t* data, std::size_t length);
  // The next whole unit; false when more bytes are needed.
  bool Next(Unit* unit);
  // Forgets what is held (after a flush or a discontinuity).
  void Reset();
  std::size_t SkippedBytes() const { return skipped_; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  std::size_t skipped_ = 0;
};

}  // namespace zun::outside
