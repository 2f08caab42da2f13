#include "teletext/hamming.h"

#include <array>
#include <bit>
#include <cstddef>

namespace zun::teletext {
namespace {

// Bit positions of the protection and data bits in a stream-order byte. P4, bit 1, enters
// only the test over all eight bits, so no code needs its position.
constexpr int kP1 = 7, kD1 = 6, kP2 = 5, kD2 = 4, kP3 = 3, kD3 = 2, kD4 = 0;

constexpr int Bit(uint8_t byte, int position) {
  return (byte >> position) & 1;
}

// EN 300 706 8.2: the parity tests A, B and C locate a single error, D covers all eight bits.
constexpr int Decode(uint8_t byte) {
  const int a = Bit(byte, kP1) ^ Bit(byte, kD1) ^ Bit(byte, kD3) ^ Bit(byte, kD4);
  const int b = Bit(byte, kD1) ^ Bit(byte, kP2) ^ Bit(byte, kD2) ^ Bit(byte, kD4);
  const int c = Bit(byte, kD1) ^ Bit(byte, kD2) ^ Bit(byte, kP3) ^ Bit(byte, kD3);
  int d = 0;
  for (int i = 0; i < 8; ++i) d ^= Bit(byte, i);
  const bool abc_pass = a == 1 && b == 1 && c == 1;
  if (!abc_pass && d == 1) return kHammingRejected;  // two errors
  if (!abc_pass) {
    // One error: the failing tests name the bit (P1..D4 numbered 1..8 by the syndrome).
    const int syndrome = (a ? 0 : 1) | (b ? 0 : 2) | (c ? 0 : 4);
    constexpr std::array<int, 8> kBitOfSyndrome = {-1, kP1, kP2, kD4, kP3, kD3, kD2, kD1};
    byte = static_cast<uint8_t>(byte ^ (1u << kBitOfSyndrome[static_cast<std::size_t>(syndrome)]));
  }
  // All tests pass, or only D fails (the error is in P4): the data bits stand.
  return Bit(byte, kD1) | Bit(byte, kD2) << 1 | Bit(byte, kD3) << 2 | Bit(byte, kD4) << 3;
}

constexpr std::array<int8_t, 256> BuildTable() {
  std::array<int8_t, 256> table{};
  for (int i = 0; i < 256; ++i)
    table[static_cast<std::size_t>(i)] = static_cast<int8_t>(Decode(static_cast<uint8_t>(i)));
  return table;
}

constexpr std::array<int8_t, 256> kTable = BuildTable();

}  // namespace

int DecodeHamming84(uint8_t byte) {
  return kTable[byte];
}

int DecodeHamming2418(const uint8_t* triplet) {
  // Bits B1..B24 in the order they are sent: each stream byte reversed, the first in bits 0-7.
  uint32_t bits = static_cast<uint32_t>(ReverseBits(triplet[0])) | static_cast<uint32_t>(ReverseBits(triplet[1])) << 8 |
                  static_cast<uint32_t>(ReverseBits(triplet[2])) << 16;
  // Tests A to E cover the bits whose position has bit 0 to 4 set; each has odd parity, so a
  // clean triplet gives the syndrome 0x1F, and a single error at position p gives 0x1F ^ p.
  // Test F covers all 24 bits, also with odd parity.
  constexpr int kBits = 24, kAllTests = 0x1F;
  int syndrome = 0;
  for (int position = 1; position < kBits; ++position) {
    if ((bits >> (position - 1)) & 1) syndrome ^= position;
  }
  const int error = syndrome ^ kAllTests;
  const bool whole_odd = (std::popcount(bits) & 1) != 0;
  if (whole_odd && error != 0) return kHammingRejected;  // two errors
  if (!whole_odd && error != 0) {
    if (error >= kBits) return kHammingRejected;
    bits ^= 1u << (error - 1);
  }
  // D1 = B3, D2-D4 = B5-B7, D5-D11 = B9-B15, D12-D18 = B17-B23.
  return static_cast<int>(((bits >> 2) & 1) | ((bits >> 4) & 0x7) << 1 | ((bits >> 8) & 0x7F) << 4 |
                          ((bits >> 16) & 0x7F) << 11);
}

}  // namespace zun::teletext
