/*
 * Builds teletext packets and wraps them as the payload of a PES packet. Each packet builder
 * writes two address bytes, then fills the other 40 through three encoders: Hamming for control
 * nibbles, Hamming2418 for 18-bit triplets and Text for characters. The encoders return bytes
 * already in transmission order, so nothing after them may reverse the bits again. DataUnits then
 * prefixes each finished packet, and PesPayload adds one leading byte for the whole run.
 */
#include "tswriter/teletext.h"

#include <bit>

namespace zun::tswriter::teletext {
namespace {

// The stream sends each byte's first transmitted bit as its most significant one.
std::uint8_t StreamOrder(std::uint8_t byte) {
  byte = static_cast<std::uint8_t>((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
  byte = static_cast<std::uint8_t>((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
  return static_cast<std::uint8_t>((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

}  // namespace

// Encodes the low four bits of value and ignores the rest. p4 gives the whole byte an odd number
// of ones. The shifts already put the first transmitted bit on top, so StreamOrder is not applied:
// 0 gives 0xA8 and 1 gives 0x40.
std::uint8_t Hamming(int value) {
  const int d1 = value & 1, d2 = (value >> 1) & 1, d3 = (value >> 2) & 1, d4 = (value >> 3) & 1;
  const int p1 = 1 ^ d1 ^ d3 ^ d4, p2 = 1 ^ d1 ^ d2 ^ d4, p3 = 1 ^ d1 ^ d2 ^ d3;
  const int p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
  return static_cast<std::uint8_t>(p1 << 7 | d1 << 6 | p2 << 5 | d2 << 4 | p3 << 3 | d3 << 2 | p4 << 1 | d4);
}

std::array<std::uint8_t, 3> Hamming2418(std::uint32_t value) {
  // Data bits D1..D18 at positions 3, 5-7, 9-15, 17-23; parity bits at 1, 2, 4, 8, 16 make
  // tests A-E odd, and position 24 makes the whole triplet odd.
  std::uint32_t bits =
      (value & 1) << 2 | ((value >> 1) & 0x7) << 4 | ((value >> 4) & 0x7F) << 8 | ((value >> 11) & 0x7F) << 16;
  // Positions 1, 2, 4, 8 and 16 each belong to a single test, so setting one parity bit cannot
  // upset another test. Value 0 sets all five, making bits 0x808B and the output D1 01 00.
  for (int test = 0; test < 5; ++test) {
    int parity = 0;
    for (int position = 1; position < 24; ++position) {
      if ((position >> test) & 1) parity ^= static_cast<int>((bits >> (position - 1)) & 1);
    }
    if (parity == 0) bits |= 1u << ((1 << test) - 1);
  }
  if (std::popcount(bits) % 2 == 0) bits |= 1u << 23;
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) out[i] = StreamOrder(static_cast<std::uint8_t>(bits >> (8 * i)));
  return out;
}

std::uint8_t Text(std::uint8_t character) {
  // The top bit is replaced by odd parity: 'A' (0x41) has two ones, becomes 0xC1 and goes out as
  // 0x83.
  character &= 0x7F;
  if (std::popcount(character) % 2 == 0) character |= 0x80;
  return StreamOrder(character);
}

namespace {

void Address(Packet& packet, int magazine, int row) {
  // The row's lowest bit shares this byte with the magazine: row 27 in magazine 1 sends nibbles 9
  // and 13. Magazine 8 goes out as 0.
  packet[0] = Hamming((magazine & 7) | (row & 1) << 3);
  packet[1] = Hamming(row >> 1);
}

}  // namespace

Packet Header(int magazine, int page_byte, int subcode, std::uint32_t flags, std::string_view text) {
  Packet packet{};
  Address(packet, magazine, 0);
  // The subcode parts are 7 and 6 bits wide, which leaves one and two spare bits in their upper
  // nibbles for flag bits 3, 4 and 5. Flag bits 0 to 2 are not sent.
  const int low = subcode & 0x7F, high = (subcode >> 8) & 0x3F;
  const int values[8] = {page_byte & 0xF,
                         (page_byte >> 4) & 0xF,
                         low & 0xF,
                         (low >> 4) | ((flags & 0x8) ? 8 : 0),
                         high & 0xF,
                         (high >> 4) | ((flags & 0x10) ? 4 : 0) | ((flags & 0x20) ? 8 : 0),
                         static_cast<int>((flags >> 6) & 0xF),
                         static_cast<int>((flags >> 10) & 0xF)};
  for (int i = 0; i < 8; ++i) packet[static_cast<std::size_t>(2 + i)] = Hamming(values[i]);
  for (std::size_t i = 0; i < 32; ++i)
    packet[10 + i] = Text(i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
  return packet;
}

Packet Row(int magazine, int row, std::string_view text) {
  Packet packet{};
  Address(packet, magazine, row);
  for (std::size_t i = 0; i < 40; ++i) packet[2 + i] = Text(i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
  return packet;
}

Packet Fastext(int magazine, const std::array<FastextLink, 6>& links) {
  Packet packet{};
  Address(packet, magazine, 27);
  packet[2] = Hamming(0);
  for (std::size_t slot = 0; slot < 6; ++slot) {
    const FastextLink& link = links[slot];
    // The link's magazine is sent as its XOR with the packet's own, so 0 means the same magazine.
    // A link to 0x2xx from magazine 1 gives 3: bit 0 goes into the fourth nibble, bits 1 and 2
    // into the sixth.
    const int bits = ((link.page >> 8) & 7) ^ (magazine & 7);
    const int low = link.subcode & 0x7F, high = (link.subcode >> 8) & 0x3F;
    const int values[6] = {link.page & 0xF, (link.page >> 4) & 0xF,
                           low & 0xF,       (low >> 4) | (bits & 1) << 3,
                           high & 0xF,      (high >> 4) | ((bits >> 1) & 3) << 2};
    for (std::size_t i = 0; i < 6; ++i) packet[3 + slot * 6 + i] = Hamming(values[i]);
  }
  for (std::size_t i = 39; i < 42; ++i) packet[i] = Hamming(0);
  return packet;
}

namespace {

// Packet X/28/0 or M/29/0: designation code 0, triplet 1 with page function and coding 0
// and the default G0 set designation in bits 8-14, the other twelve triplets empty.
Packet CharacterSetPacket(int magazine, int row, int designation) {
  Packet packet{};
  Address(packet, magazine, row);
  packet[2] = Hamming(0);
  for (std::size_t triplet = 0; triplet < 13; ++triplet) {
    // Empty triplets are encoded as well, because plain zero bytes would fail the parity tests.
    const std::uint32_t value = triplet == 0 ? static_cast<std::uint32_t>(designation & 0x7F) << 7 : 0;
    const auto bytes = Hamming2418(value);
    for (std::size_t i = 0; i < 3; ++i) packet[3 + triplet * 3 + i] = bytes[i];
  }
  return packet;
}

}  // namespace

Packet PageCharacterSet(int magazine, int designation) {
  return CharacterSetPacket(magazine, 28, designation);
}

Packet MagazineCharacterSet(int magazine, int designation) {
  return CharacterSetPacket(magazine, 29, designation);
}

std::vector<std::uint8_t> DataUnits(const std::vector<Packet>& packets, std::uint8_t unit_id) {
  std::vector<std::uint8_t> out;
  for (const Packet& packet : packets) {
    // 0x2C is 44, the two bytes after it plus the 42 of the packet, so it depends on the packet
    // size.
    out.insert(out.end(), {unit_id, 0x2C, 0xC0 | 0x20 | 7, 0xE4});
    out.insert(out.end(), packet.begin(), packet.end());
  }
  return out;
}

std::vector<std::uint8_t> PesPayload(const std::vector<Packet>& packets) {
  std::vector<std::uint8_t> out{0x10};
  const std::vector<std::uint8_t> units = DataUnits(packets);
  out.insert(out.end(), units.begin(), units.end());
  return out;
}

}  // namespace zun::tswriter::teletext
