// The push reader of program streams takes any bytes in any pieces: every unit it gives
// lies inside what it was given, and a packet's payload inside its unit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "program_stream_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece size, so pieces split units at every place.
  const std::size_t piece = std::size_t{data[0]} + 1;
  zun::outside::ProgramStreamReader reader;
  std::size_t total = 0;
  for (std::size_t at = 1; at < size; at += piece) {
    const std::size_t length = std::min(piece, size - at);
    reader.Append(data + at, length);
    total += length;
    zun::outside::ProgramStreamReader::Unit unit;
    while (reader.Next(&unit)) {
      if (unit.header.size == 0 || unit.header.size > total) std::abort();
      if (unit.header.payload_size > 0 && unit.header.payload_offset + unit.header.payload_size > unit.header.size) {
        std::abort();
      }
    }
  }
  return 0;
}
