/*
 * Gathers the distinct service ids of a file's EIT by passing its EIT packets through a section
 * assembler and parsing each section that comes out.
 */
#include "eit_sections.h"

#include <set>

#include "systems/section_assembler.h"
#include "systems/tables.h"
#include "systems/ts_packet.h"

namespace zun::eitdump {

std::vector<int> EitServiceIds(zun::tools::TsFileReader& reader, std::uint8_t first_table, std::uint8_t last_table) {
  std::set<int> ids;
  auto on_section = [&](std::span<const std::uint8_t> section) {
    const auto eit = systems::Eit::Parse(section);
    if (eit && eit->table_id >= first_table && eit->table_id <= last_table) ids.insert(eit->service_id);
  };
  // Kept outside the read loop because a section may continue in the next piece.
  systems::SectionAssembler assembler;
  std::vector<std::uint8_t> piece(348 * zun::tools::kTsPacketSize);
  // Callers scan one reader repeatedly; an empty result can also mean this failed.
  if (!reader.Rewind()) return {};
  while (const std::size_t got = reader.Read(piece)) {
    for (std::size_t offset = 0; offset + zun::tools::kTsPacketSize <= got; offset += zun::tools::kTsPacketSize) {
      const std::uint8_t* packet = piece.data() + offset;
      const systems::TsHeader header = systems::ParseTsHeader(packet);
      if (header.pid == systems::kPidEit) assembler.Push(packet, header, on_section);
    }
  }
  // The set leaves ids ascending without repeats: 5, 3, 5 gives 3, 5.
  return {ids.begin(), ids.end()};
}

}  // namespace zun::eitdump
