#include "eit_sections.h"

#include <set>

#include "systems/descriptors.h"
#include "systems/tables.h"
#include "systems/ts_packet.h"

namespace zun::eitdump {
namespace {

struct Packet {
  std::uint16_t pid;
  bool unit_start;
  std::span<const std::uint8_t> payload;
};

// `bytes` holds one whole transport packet.
Packet ParsePacket(std::span<const std::uint8_t> bytes) {
  const systems::TsHeader header = systems::ParseTsHeader(bytes.data());
  return Packet{static_cast<std::uint16_t>(header.pid), header.payload_unit_start,
                systems::TsPayload(bytes.data(), header)};
}

// Splits whole sections of one PID off the front of the bytes gathered (ISO/IEC
// 13818-1, 2.4.4); stuffing ends the packet's sections.
template <class OnSection>
void SplitSections(std::vector<std::uint8_t>& buffer, OnSection on_section) {
  std::size_t at = 0;
  while (buffer.size() - at >= 3 && buffer[at] != 0xFF) {
    const std::size_t length = static_cast<std::size_t>((buffer[at + 1] & 0x0F) << 8 | buffer[at + 2]) + 3;
    if (buffer.size() - at < length) break;
    on_section(std::span<const std::uint8_t>(buffer).subspan(at, length));
    at += length;
  }
  if (at < buffer.size() && buffer[at] == 0xFF) at = buffer.size();
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::vector<int> EitServiceIds(zun::tools::TsFileReader& reader, std::uint8_t first_table, std::uint8_t last_table) {
  std::set<int> ids;
  auto on_section = [&](std::span<const std::uint8_t> section) {
    const auto eit = systems::Eit::Parse(section);
    if (eit && eit->table_id >= first_table && eit->table_id <= last_table) ids.insert(eit->service_id);
  };
  std::vector<std::uint8_t> buffer;
  bool synced = false;
  std::vector<std::uint8_t> piece(348 * zun::tools::kTsPacketBytes);
  if (!reader.Rewind()) return {};
  while (const std::size_t got = reader.Read(piece)) {
    for (std::size_t offset = 0; offset < got; offset += zun::tools::kTsPacketBytes) {
      const Packet packet =
          ParsePacket(std::span<const std::uint8_t>(piece).subspan(offset, zun::tools::kTsPacketBytes));
      if (packet.pid != kEitPid || packet.payload.empty()) continue;
      if (packet.unit_start) {
        const std::size_t pointer = packet.payload[0];
        if (pointer + 1 > packet.payload.size()) {
          synced = false;
          continue;
        }
        if (synced) {
          buffer.insert(buffer.end(), packet.payload.begin() + 1,
                        packet.payload.begin() + 1 + static_cast<long>(pointer));
          SplitSections(buffer, on_section);
        }
        buffer.assign(packet.payload.begin() + 1 + static_cast<long>(pointer), packet.payload.end());
        synced = true;
      } else if (synced) {
        buffer.insert(buffer.end(), packet.payload.begin(), packet.payload.end());
      }
      if (synced) SplitSections(buffer, on_section);
    }
  }
  return {ids.begin(), ids.end()};
}

std::vector<EventTexts> ShortEventTexts(std::span<const std::uint8_t> section) {
  std::vector<EventTexts> events;
  const auto eit = systems::Eit::Parse(section);
  if (!eit) return events;
  for (const systems::EitEvent& event : eit->events) {
    EventTexts texts;
    // The first short event descriptor that has a name or a text.
    for (const systems::Descriptor& descriptor : event.descriptors) {
      const auto read = systems::ShortEventDescriptor::Parse(descriptor);
      if (!read || (read->name.empty() && read->text.empty())) continue;
      texts = {read->name, read->text};
      break;
    }
    events.push_back(std::move(texts));
  }
  return events;
}

}  // namespace zun::eitdump
