// `ProgramTables` on any run of packets: the input's first byte holds the settings, the rest
// is cut into 188-byte packets (each given the sync byte). With the first byte's low bit
// set, every section that begins and ends within one packet gets its right CRC, so that the
// tables behind the CRC check are read even where a mutation changed them. Nothing may
// crash; every program listed has a number, a PID and a name in UTF-8, and a program without
// a PMT lists no streams and nothing tsdemux cannot write.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "systems/crc32.h"
#include "systems/ts_packet.h"
#include "tsdemux/program_tables.h"

namespace {

constexpr std::size_t kPacket = 188;

// Writes the CRC of each section that lies whole in the packet's payload.
void CloseSections(std::uint8_t* packet) {
  const zun::systems::TsHeader header = zun::systems::ParseTsHeader(packet);
  if (!header.payload_unit_start) return;
  const std::span<const std::uint8_t> payload = zun::systems::TsPayload(packet, header);
  if (payload.empty()) return;
  std::uint8_t* const start = packet + (payload.data() - packet);
  const std::size_t size = payload.size();
  std::size_t at = std::size_t{start[0]} + 1;
  while (at + 3 <= size && start[at] != 0xFF) {
    const std::size_t end = at + 3 + ((std::size_t{start[at + 1]} & 0x0F) << 8 | start[at + 2]);
    if (end > size) return;
    if (end >= at + 3 + 4) {
      const std::uint32_t crc = zun::systems::Crc32Mpeg2(std::span<const std::uint8_t>(start + at, end - 4 - at));
      for (std::size_t i = 0; i < 4; ++i) start[end - 4 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    at = end;
  }
}

bool ValidUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x06 ? 2
                               : (lead >> 4) == 0x0E ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool close_sections = (data[0] & 1) != 0;
  zun::tsdemux::ProgramTables tables;
  for (std::size_t at = 1; at + kPacket <= size; at += kPacket) {
    std::uint8_t packet[kPacket];
    std::memcpy(packet, data + at, kPacket);
    packet[0] = 0x47;
    if (close_sections) CloseSections(packet);
    tables.Packet(packet);
  }
  for (const zun::tsdemux::TableProgram& program : tables.Programs()) {
    if (program.number <= 0 || program.number > 0xFFFF) __builtin_trap();
    if (program.pmt_pid < 0 || program.pmt_pid > 0x1FFF) __builtin_trap();
    if (!ValidUtf8(program.name)) __builtin_trap();
    const std::string unwritable = zun::tsdemux::UnwritableStreams(program);
    if (!program.has_pmt && (!program.streams.empty() || !unwritable.empty())) __builtin_trap();
  }
  return 0;
}
