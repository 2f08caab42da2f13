// The header and payload of one 188-byte transport packet (ISO/IEC 13818-1 2.4.3.2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zun::systems {

inline constexpr std::size_t kTsPacketSize = 188;
inline constexpr std::size_t kTsHeaderSize = 4;
inline constexpr std::uint8_t kTsSyncByte = 0x47;
inline constexpr int kPidPat = 0x0000;
inline constexpr int kPidSdt = 0x0011;
inline constexpr int kPidEit = 0x0012;
inline constexpr int kPidNull = 0x1FFF;
inline constexpr int kPidCount = 0x2000;

// Adaptation field control values.
inline constexpr int kAfcPayloadOnly = 1;
inline constexpr int kAfcAdaptationOnly = 2;
inline constexpr int kAfcBoth = 3;

struct TsHeader {
  bool transport_error = false;
  bool payload_unit_start = false;
  int pid = 0;
  int scrambling = 0;
  int adaptation_control = kAfcPayloadOnly;
  int continuity = 0;
  bool priority = false;

  bool operator==(const TsHeader&) const = default;
};

// The header of a packet that holds at least kTsHeaderSize bytes; the sync byte is not checked.
inline TsHeader ParseTsHeader(const std::uint8_t* packet) {
  TsHeader header;
  header.transport_error = (packet[1] & 0x80) != 0;
  header.payload_unit_start = (packet[1] & 0x40) != 0;
  header.priority = (packet[1] & 0x20) != 0;
  header.pid = ((packet[1] & 0x1F) << 8) | packet[2];
  header.scrambling = packet[3] >> 6;
  header.adaptation_control = (packet[3] >> 4) & 3;
  header.continuity = packet[3] & 0x0F;
  return header;
}

// The sync byte and the header's fields into the first kTsHeaderSize bytes at `packet`; each
// field is cut to its width (PID 13 bits, scrambling and adaptation control 2, continuity 4).
void WriteTsHeader(const TsHeader& header, std::uint8_t* packet);

// The payload of a packet of kTsPacketSize bytes: all 184 bytes after the header without an
// adaptation field, the bytes after the adaptation field with one (also when its length is
// 0), nothing for adaptation-only packets or an adaptation field that claims the whole packet.
inline std::span<const std::uint8_t> TsPayload(const std::uint8_t* packet, const TsHeader& header) {
  if (header.adaptation_control == kAfcPayloadOnly) return {packet + kTsHeaderSize, kTsPacketSize - kTsHeaderSize};
  if (header.adaptation_control != kAfcBoth) return {};
  const std::size_t offset = kTsHeaderSize + 1 + packet[kTsHeaderSize];
  if (offset >= kTsPacketSize) return {};
  return {packet + offset, kTsPacketSize - offset};
}

inline int NextContinuity(int counter) {
  return (counter + 1) & 0x0F;
}

}  // namespace zun::systems
