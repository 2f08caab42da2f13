#include "eit_sections.h"

#include <set>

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
  constexpr std::size_t kEitHeaderBytes = 14;
  std::set<int> ids;
  auto on_section = [&](std::span<const std::uint8_t> section) {
    if (section.size() >= kEitHeaderBytes && section[0] >= first_table && section[0] <= last_table) {
      ids.insert(section[3] << 8 | section[4]);
    }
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
  // EN 300 468, 5.2.4: a 14-byte header, the event loop, a 4-byte CRC.
  constexpr std::size_t kHeaderBytes = 14, kCrcBytes = 4, kEventHeaderBytes = 12;
  constexpr std::uint8_t kShortEventTag = 0x4D;
  std::vector<EventTexts> events;
  if (section.size() < kHeaderBytes + kCrcBytes) return events;
  const std::span<const std::uint8_t> loop = section.subspan(kHeaderBytes, section.size() - kHeaderBytes - kCrcBytes);
  std::size_t at = 0;
  while (loop.size() - at >= kEventHeaderBytes) {
    const std::size_t descriptors_length = static_cast<std::size_t>((loop[at + 10] & 0x0F) << 8 | loop[at + 11]);
    const std::size_t end = std::min(loop.size(), at + kEventHeaderBytes + descriptors_length);
    EventTexts texts;
    for (std::size_t d = at + kEventHeaderBytes; d + 2 <= end;) {
      const std::size_t length = loop[d + 1];
      if (d + 2 + length > end) break;
      // EN 300 468, 6.2.37: language (3), name length, name, text length, text.
      if (loop[d] == kShortEventTag && texts.name.empty() && texts.text.empty() && length >= 5) {
        const std::span<const std::uint8_t> body = loop.subspan(d + 2, length);
        const std::size_t name_length = body[3];
        if (4 + name_length < body.size()) {
          texts.name = body.subspan(4, name_length);
          const std::size_t text_length = body[4 + name_length];
          texts.text = body.subspan(5 + name_length, std::min(text_length, body.size() - 5 - name_length));
        }
      }
      d += 2 + length;
    }
    events.push_back(texts);
    at = end;
  }
  return events;
}

}  // namespace zun::eitdump
