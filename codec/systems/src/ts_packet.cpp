/*
 * Packs a TsHeader into the four bytes at the start of a packet, which must have room for them.
 */
#include "systems/ts_packet.h"

namespace zun::systems {

void WriteTsHeader(const TsHeader& header, std::uint8_t* packet) {
  packet[0] = kTsSyncByte;
  // The PID's top five bits share this byte with the flags: PID 0x100 with a unit start gives
  // 0x41, then 0x00.
  packet[1] = static_cast<std::uint8_t>((header.transport_error ? 0x80 : 0) | (header.payload_unit_start ? 0x40 : 0) |
                                        (header.priority ? 0x20 : 0) | ((header.pid >> 8) & 0x1F));
  packet[2] = static_cast<std::uint8_t>(header.pid & 0xFF);
  packet[3] = static_cast<std::uint8_t>(((header.scrambling & 3) << 6) | ((header.adaptation_control & 3) << 4) |
                                        (header.continuity & 0x0F));
}

}  // namespace zun::systems
