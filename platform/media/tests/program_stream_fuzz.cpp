// The splitter's program-stream reader takes any bytes: every unit it reads lies inside
// them, and a payload inside its unit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/mpeg2_splitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::size_t at = zun::media::FindStartCode(data, size, 0);
  while (at < size) {
    zun::media::ProgramStreamUnit unit;
    const auto parsed = zun::media::ParseProgramStreamUnit(data + at, size - at, &unit);
    if (parsed == zun::media::UnitParse::kNeedMore) break;
    if (parsed == zun::media::UnitParse::kNotAUnit) {
      at = zun::media::FindStartCode(data, size, at + 1);
      continue;
    }
    if (unit.size == 0 || unit.size > size - at) std::abort();
    if (unit.payload_size > 0 && unit.payload_offset + unit.payload_size > unit.size) std::abort();
    at += unit.size;
  }
  return 0;
}
