// The CRC-32 of PSI/SI sections (ISO/IEC 13818-1 Annex A): polynomial 0x04C11DB7, initial
// value 0xFFFFFFFF, no reflection, no final xor. Over a whole section with its CRC field the
// result is 0.
#pragma once

#include <cstdint>
#include <span>

namespace zun::systems {

std::uint32_t Crc32Mpeg2(std::span<const std::uint8_t> bytes);

// Whether the CRC over a whole section, its CRC field included, is 0.
inline bool SectionCrcValid(std::span<const std::uint8_t> section) {
  return Crc32Mpeg2(section) == 0;
}

}  // namespace zun::systems
