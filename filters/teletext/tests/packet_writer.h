// Builds teletext packets, data units and PES payloads for the tests, in the bit order of
// the DVB PES stream, from the packet structure of EN 300 706 and EN 300 472.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zun::teletext::testing {

using Packet = std::array<uint8_t, 42>;

// Hamming 8/4 code of a 4-bit value, stream order.
uint8_t Hamming(int value);
// A 7-bit character with odd parity, stream order.
uint8_t Text(uint8_t character);

// Page header X/0 of `page_byte` in `magazine` (1-8), subcode, control bits C4-C14 given
// as the store's header flags, and up to 32 header characters.
Packet Header(int magazine, int page_byte, int subcode = 0, uint32_t flags = 0, std::string_view text = {});
// Row packet X/row with up to 40 characters (or attribute bytes) padded with spaces.
Packet Row(int magazine, int row, std::string_view text);
struct FastextLink {
  int page = 0x1FF;  // full page number (magazine 1-8 as 0x1xx-0x8xx)
  int subcode = 0x3F7F;
};
// Packet X/27 designation 0 with six links, relative to the page's own magazine.
Packet Fastext(int magazine, const std::array<FastextLink, 6>& links);

// 46-byte data units (id 0x02, length 0x2C, framing code 0xE4), one per packet.
std::vector<uint8_t> DataUnits(const std::vector<Packet>& packets, uint8_t unit_id = 0x02);
// A PES payload: data_identifier 0x10 and the data units.
std::vector<uint8_t> PesPayload(const std::vector<Packet>& packets);

}  // namespace zun::teletext::testing
