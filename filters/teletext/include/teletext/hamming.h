// Hamming 8/4 decoding of teletext address and header bytes (EN 300 706, 8.2) and Hamming
// 24/18 decoding of the triplets of packets X/26 to X/28 and M/29 (8.3).
//
// Bytes are taken in the order of the DVB PES stream, in which the first transmitted bit of
// each byte is its most significant bit: P1 D1 P2 D2 P3 D3 P4 D4 from bit 7 down to bit 0.
#pragma once

#include <cstdint>

namespace zun::teletext {

// The value marking a byte with two bits in error.
inline constexpr int kHammingRejected = -1;

// The 4-bit value D1 + 2 D2 + 4 D3 + 8 D4 of a byte with no error or one corrected error,
// or kHammingRejected.
int DecodeHamming84(uint8_t byte);

// The 18 data bits D1..D18 (D1 in bit 0) of a triplet of three stream-order bytes with no
// error or one corrected error, or kHammingRejected.
int DecodeHamming2418(const uint8_t* triplet);

// The byte in stream order with its bit order reversed (the VBI line order).
constexpr uint8_t ReverseBits(uint8_t byte) {
  byte = static_cast<uint8_t>((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
  byte = static_cast<uint8_t>((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
  return static_cast<uint8_t>((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

}  // namespace zun::teletext
