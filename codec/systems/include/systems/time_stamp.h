// The 33-bit, 90 kHz time stamps of PES headers (PTS, DTS) and of MPEG-1 system packets:
// five bytes, a 4-bit prefix, then bits 32..30, 29..15 and 14..0, each group followed by a
// marker bit of 1 (ISO/IEC 13818-1 2.4.3.7).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zun::systems {

inline constexpr std::size_t kTimeStampBytes = 5;
inline constexpr std::uint64_t kTimeStampMask = 0x1FFFFFFFFull;
// Prefixes of the field: PTS alone, PTS before a DTS, DTS after a PTS.
inline constexpr std::uint8_t kPrefixPtsOnly = 0x2;
inline constexpr std::uint8_t kPrefixPtsWithDts = 0x3;
inline constexpr std::uint8_t kPrefixDts = 0x1;

using TimeStampField = std::array<std::uint8_t, kTimeStampBytes>;

// The 4-bit prefix of the field at `field`.
inline std::uint8_t TimeStampPrefix(const std::uint8_t* field) {
  return field[0] >> 4;
}

// The time stamp of the kTimeStampBytes bytes at `field`; prefix and marker bits are ignored.
std::uint64_t ReadTimeStamp(const std::uint8_t* field);

// Whether the three marker bits of the field at `field` are set.
bool TimeStampMarkersSet(const std::uint8_t* field);

// The field of `value` (taken modulo 2^33) after the 4-bit `prefix`, its marker bits set.
TimeStampField EncodeTimeStamp(std::uint8_t prefix, std::uint64_t value);

}  // namespace zun::systems
