/*
 * Packs a 33-bit time stamp into five bytes and back, split 3, 15 and 15 bits with a marker bit
 * after each part.
 */
#include "systems/time_stamp.h"

namespace zun::systems {

// Prefix and marker bits are masked or shifted out unchecked; TimeStampMarkersSet tests the
// markers.
std::uint64_t ReadTimeStamp(const std::uint8_t* field) {
  return (std::uint64_t{field[0] & 0x0Eu} << 29) | (std::uint64_t{field[1]} << 22) |
         (std::uint64_t{field[2] & 0xFEu} << 14) | (std::uint64_t{field[3]} << 7) | (field[4] >> 1);
}

bool TimeStampMarkersSet(const std::uint8_t* field) {
  return (field[0] & 1) != 0 && (field[2] & 1) != 0 && (field[4] & 1) != 0;
}

// Prefix 2 and value 90000 give 21 00 05 BF 21 in hex.
TimeStampField EncodeTimeStamp(std::uint8_t prefix, std::uint64_t value) {
  value &= kTimeStampMask;
  return {static_cast<std::uint8_t>((prefix << 4) | ((value >> 29) & 0x0E) | 1), static_cast<std::uint8_t>(value >> 22),
          static_cast<std::uint8_t>(((value >> 14) & 0xFE) | 1), static_cast<std::uint8_t>(value >> 7),
          static_cast<std::uint8_t>(((value << 1) & 0xFE) | 1)};
}

}  // namespace zun::systems
