#include "pid_reader.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace zun::tools {
namespace {

constexpr uint8_t kSyncByte = 0x47;
constexpr uint16_t kPatPid = 0x0000;
constexpr uint8_t kPmtTableId = 0x02;
constexpr uint8_t kTeletextDescriptor = 0x56;

struct Packet {
  uint16_t pid;
  bool unit_start;
  std::span<const uint8_t> payload;
};

std::optional<Packet> ParsePacket(std::span<const uint8_t> bytes) {
  if (bytes.size() < kTsPacketSize || bytes[0] != kSyncByte) return std::nullopt;
  Packet packet{static_cast<uint16_t>((bytes[1] & 0x1F) << 8 | bytes[2]), (bytes[1] & 0x40) != 0, {}};
  const int control = (bytes[3] >> 4) & 3;
  size_t start = 4;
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
  bool synced = false;
  auto split = [&] {
    while (buffer.size() >= 3 && buffer[0] != 0xFF) {
      const size_t length = static_cast<size_t>((buffer[1] & 0x0F) << 8 | buffer[2]) + 3;
      if (buffer.size() < length) return;
      sections.emplace_back(buffer.begin(), buffer.begin() + static_cast<long>(length));
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(length));
    }
    if (!buffer.empty() && buffer[0] == 0xFF) buffer.clear();
  };
  ForEachPacket(stream, [&](const Packet& packet) {
    if (packet.pid != pid || packet.payload.empty()) return;
    if (packet.unit_start) {
      const size_t pointer = packet.payload[0];
      if (pointer + 1 > packet.payload.size()) return;
      if (synced) {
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

std::optional<uint16_t> FindTeletextPid(std::span<const uint8_t> stream) {
  std::set<uint16_t> pmt_pids;
  for (const auto& pat : SectionsOfPid(stream, kPatPid)) {
    for (size_t i = 8; i + 4 + 4 <= pat.size(); i += 4) {
      const int program = pat[i] << 8 | pat[i + 1];
      if (program != 0) pmt_pids.insert(static_cast<uint16_t>((pat[i + 2] & 0x1F) << 8 | pat[i + 3]));
    }
  }
  for (uint16_t pmt_pid : pmt_pids) {
    for (const auto& pmt : SectionsOfPid(stream, pmt_pid)) {
      if (pmt.size() < 16 || pmt[0] != kPmtTableId) continue;
      const size_t end = pmt.size() - 4;
      size_t position = 12 + static_cast<size_t>((pmt[10] & 0x0F) << 8 | pmt[11]);
      while (position + 5 <= end) {
        const uint16_t pid = static_cast<uint16_t>((pmt[position + 1] & 0x1F) << 8 | pmt[position + 2]);
        const size_t info = static_cast<size_t>((pmt[position + 3] & 0x0F) << 8 | pmt[position + 4]);
        for (size_t d = position + 5; d + 2 <= std::min(end, position + 5 + info); d += 2 + pmt[d + 1]) {
          if (pmt[d] == kTeletextDescriptor) return pid;
        }
        position += 5 + info;
      }
    }
  }
  return std::nullopt;
}

std::vector<std::vector<uint8_t>> PesPayloadsOfPid(std::span<const uint8_t> stream, uint16_t pid) {
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<uint8_t> pes;
  auto finish = [&] {
    // 00 00 01, stream_id, PES_packet_length, two flag bytes, PES_header_data_length.
    if (pes.size() >= 9 && pes[0] == 0 && pes[1] == 0 && pes[2] == 1) {
      const size_t header = 9 + static_cast<size_t>(pes[8]);
      size_t end = pes.size();
      const size_t length = static_cast<size_t>(pes[4] << 8 | pes[5]);
      if (length != 0) end = std::min(end, length + 6);
      if (header < end) payloads.emplace_back(pes.begin() + static_cast<long>(header), pes.begin() + static_cast<long>(end));
    }
    pes.clear();
  };
  ForEachPacket(stream, [&](const Packet& packet) {
    if (packet.pid != pid) return;
    if (packet.unit_start) finish();
    pes.insert(pes.end(), packet.payload.begin(), packet.payload.end());
  });
  finish();
  return payloads;
}

std::vector<uint8_t> PacketsOfPid(std::span<const uint8_t> stream, uint16_t pid) {
  std::vector<uint8_t> packets;
  for (size_t offset = 0; offset + kTsPacketSize <= stream.size(); offset += kTsPacketSize) {
    const auto packet = stream.subspan(offset, kTsPacketSize);
    if (packet[0] == kSyncByte && ((packet[1] & 0x1F) << 8 | packet[2]) == pid) packets.insert(packets.end(), packet.begin(), packet.end());
  }
  return packets;
}

std::vector<int> EitServiceIds(std::span<const uint8_t> stream, uint8_t first_table, uint8_t last_table) {
  std::set<int> ids;
  for (const auto& section : SectionsOfPid(stream, kEitPid)) {
    if (section.size() >= 14 && section[0] >= first_table && section[0] <= last_table) ids.insert(section[3] << 8 | section[4]);
  }
  return {ids.begin(), ids.end()};
}

}  // namespace zun::tools
