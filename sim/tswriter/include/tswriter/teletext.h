// Teletext for a transport stream: packets of EN 300 706 (page headers, rows, links) and
// the PES payload that carries them in a DVB stream (EN 300 472), in the bit order of the
// DVB PES stream.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zun::tswriter::teletext {

using Packet = std::array<std::uint8_t, 42>;

// Hamming 8/4 code of a 4-bit value, stream order.
std::uint8_t Hamming(int value);
// Hamming 24/18 code of an 18-bit value (D1 in bit 0), three bytes in stream order.
std::array<std::uint8_t, 3> Hamming2418(std::uint32_t value);
// A 7-bit character with odd parity, stream order.
std::uint8_t Text(std::uint8_t character);

// Page header X/0 of `page_byte` in `magazine` (1-8), subcode, control bits C4-C14 given
// as the page store's header flags, and up to 32 header characters.
Packet Header(int magazine, int page_byte, int subcode = 0, std::uint32_t flags = 0, std::string_view text = {});
// Row packet X/row with up to 40 characters (or attribute bytes) padded with spaces.
Packet Row(int magazine, int row, std::string_view text);
struct FastextLink {
  int page = 0x1FF;  // full page number (magazine 1-8 as 0x1xx-0x8xx)
  int subcode = 0x3F7F;
};
// Packet X/27 designation 0 with six links, relative to the page's own magazine.
Packet Fastext(int magazine, const std::array<FastextLink, 6>& links);

// The default G0 set of a page, packet X/28/0 (format 1, a basic level 1 page), or of a
// magazine, packet M/29/0: the 7-bit designation (group in bits 3-6, national option in 0-2).
Packet PageCharacterSet(int magazine, int designation);
Packet MagazineCharacterSet(int magazine, int designation);

// 46-byte data units (id 0x02, length 0x2C, framing code 0xE4), one per packet.
std::vector<std::uint8_t> DataUnits(const std::vector<Packet>& packets, std::uint8_t unit_id = 0x02);
// A PES payload: data_identifier 0x10 and the data units.
std::vector<std::uint8_t> PesPayload(const std::vector<Packet>& packets);

}  // namespace zun::tswriter::teletext
