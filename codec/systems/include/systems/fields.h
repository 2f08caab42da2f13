// Big-endian fields of systems-layer headers and tables, read from bytes the caller has
// already checked are there.
#pragma once

#include <cstdint>

namespace zun::systems {

inline int Read16(const std::uint8_t* bytes) {
  return (bytes[0] << 8) | bytes[1];
}

// The 12-bit length that ends a 16-bit field (section, descriptor-loop and info lengths).
inline int Read12(const std::uint8_t* bytes) {
  return Read16(bytes) & 0x0FFF;
}

// The 13-bit PID that ends a 16-bit field.
inline int ReadPid(const std::uint8_t* bytes) {
  return Read16(bytes) & 0x1FFF;
}

}  // namespace zun::systems
