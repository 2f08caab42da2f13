// Field access on one 188-byte transport packet (ISO/IEC 13818-1 2.4.3.2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zun::demux {

inline constexpr std::size_t kTsPacketSize = 188;
inline constexpr std::size_t kTsHeaderSize = 4;
inline constexpr std::uint8_t kTsSyncByte = 0x47;
inline constexpr int kPidPat = 0x0000;
inline constexpr int kPidSdt = 0x0011;
inline constexpr int kPidEit = 0x0012;
inline constexpr int kPidCount = 0x2000;
// The continuity counter of a path that has accepted no packet yet.
inline constexpr int kNoContinuity = 100;

// Adaptation field control values.
inline constexpr int kAfcPayloadOnly = 1;
inline constexpr int kAfcAdaptationOnly = 2;
inline constexpr int kAfcBoth = 3;

struct TsHeader {
  bool transport_error;
  bool payload_unit_start;
  int pid;
  int scrambling;
  int adaptation_control;
  int continuity;
};

// The header of a packet known to hold kTsPacketSize bytes.
inline TsHeader ParseTsHeader(const std::uint8_t* packet) {
  return TsHeader{(packet[1] & 0x80) != 0, (packet[1] & 0x40) != 0, ((packet[1] & 0x1F) << 8) | packet[2],
                  packet[3] >> 6, (packet[3] >> 4) & 3, packet[3] & 0x0F};
}

// The payload of a packet: all 184 bytes after the header without an adaptation field,
// the bytes after the adaptation field with one (also when its length is 0), nothing for
// adaptation-only packets or an adaptation field that claims the whole packet.
inline std::span<const std::uint8_t> TsPayload(const std::uint8_t* packet, const TsHeader& header) {
  if (header.adaptation_control == kAfcPayloadOnly) return {packet + kTsHeaderSize, kTsPacketSize - kTsHeaderSize};
  if (header.adaptation_control != kAfcBoth) return {};
  const std::size_t offset = kTsHeaderSize + 1 + packet[kTsHeaderSize];
  if (offset >= kTsPacketSize) return {};
  return {packet + offset, kTsPacketSize - offset};
}

inline int NextContinuity(int counter) { return (counter + 1) & 0x0F; }

}  // namespace zun::demux
