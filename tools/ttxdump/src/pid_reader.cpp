/*
 * Collects the service ids found in the event information sections of a transport stream held in
 * memory. The stream is cut into fixed-size packets, the payloads of one PID are joined into whole
 * sections, and the ids are read from the sections whose table id lies in the wanted range.
 * Loading a file is a separate step whose result the caller can pass in.
 */
#include "pid_reader.h"

#include <algorithm>
#include <fstream>
#include <set>

namespace zun::tools {
namespace {

constexpr uint8_t kSyncByte = 0x47;

struct Packet {
  uint16_t pid;
  bool unit_start;
  // A view into the stream, not a copy, so it is valid only as long as the stream's bytes are.
  std::span<const uint8_t> payload;
};

std::optional<Packet> ParsePacket(std::span<const uint8_t> bytes) {
  if (bytes.size() < kTsPacketSize || bytes[0] != kSyncByte) return std::nullopt;
  Packet packet{static_cast<uint16_t>((bytes[1] & 0x1F) << 8 | bytes[2]), (bytes[1] & 0x40) != 0, {}};
  const int control = (bytes[3] >> 4) & 3;
  size_t start = 4;
  // Skips the adaptation field, whose length byte does not count itself: a length of 7 moves start
  // from 4 to 12. If nothing remains after it, the payload stays empty.
  if (control & 2) start += 1 + static_cast<size_t>(bytes[4]);
  if ((control & 1) && start < kTsPacketSize) packet.payload = bytes.subspan(start, kTsPacketSize - start);
  return packet;
}

template <class Visit>
void ForEachPacket(std::span<const uint8_t> stream, Visit visit) {
  for (size_t offset = 0; offset + kTsPacketSize <= stream.size(); offset += kTsPacketSize) {
    if (auto packet = ParsePacket(stream.subspan(offset, kTsPacketSize))) visit(*packet);
  }
}

// Whole sections of a PID (ISO/IEC 13818-1, 2.4.4).
std::vector<std::vector<uint8_t>> SectionsOfPid(std::span<const uint8_t> stream, uint16_t pid) {
  std::vector<std::vector<uint8_t>> sections;
  std::vector<uint8_t> buffer;
  // False until the first unit start, because bytes before it belong to a section whose beginning
  // was not seen.
  bool synced = false;
  auto split = [&] {
    while (buffer.size() >= 3 && buffer[0] != 0xFF) {
      // The 12-bit length counts the bytes after the 3-byte header: F0 1A gives 26, so the section
      // takes 29 bytes. An incomplete one waits in the buffer for more packets.
      const size_t length = static_cast<size_t>((buffer[1] & 0x0F) << 8 | buffer[2]) + 3;
      if (buffer.size() < length) return;
      sections.emplace_back(buffer.begin(), buffer.begin() + static_cast<long>(length));
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(length));
    }
    // A table id of 0xFF marks stuffing, so the rest is dropped.
    if (!buffer.empty() && buffer[0] == 0xFF) buffer.clear();
  };
  ForEachPacket(stream, [&](const Packet& packet) {
    if (packet.pid != pid || packet.payload.empty()) return;
    if (packet.unit_start) {
      const size_t pointer = packet.payload[0];
      if (pointer + 1 > packet.payload.size()) return;
      if (synced) {
        // The bytes ahead of the pointer's target finish the previous section, so they must be
        // added and split before the buffer is replaced.
        buffer.insert(buffer.end(), packet.payload.begin() + 1, packet.payload.begin() + 1 + static_cast<long>(pointer));
        split();
      }
      buffer.assign(packet.payload.begin() + 1 + static_cast<long>(pointer), packet.payload.end());
      synced = true;
    } else if (synced) {
      buffer.insert(buffer.end(), packet.payload.begin(), packet.payload.end());
    }
    if (synced) split();
  });
  return sections;
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::vector<uint8_t>{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<int> EitServiceIds(std::span<const uint8_t> stream, uint8_t first_table, uint8_t last_table) {
  std::set<int> ids;
  for (const auto& section : SectionsOfPid(stream, kEitPid)) {
    if (section.size() >= 14 && section[0] >= first_table && section[0] <= last_table) ids.insert(section[3] << 8 | section[4]);
  }
  // The set has removed duplicates, and the ids come out in ascending order.
  return {ids.begin(), ids.end()};
}

}  // namespace zun::tools
