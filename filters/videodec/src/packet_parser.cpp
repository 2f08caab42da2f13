#include "videodec/packet_parser.h"

#include <algorithm>

namespace zun::videodec {

namespace {

constexpr size_t kPacketHeaderBytes = 6;  // start code prefix, stream_id, packet_length
constexpr uint8_t kStuffingBit = 0x80;
constexpr uint8_t kStdBufferMask = 0xC0, kStdBufferBits = 0x40;
constexpr uint8_t kTimeStampMask = 0xF1;
constexpr uint8_t kPtsOnly = 0x21, kPtsAndDts = 0x31, kNoTimeStamps = 0x0F;
constexpr size_t kPtsBytes = 5, kPtsAndDtsBytes = 10;
constexpr uint8_t kPesMarkerMask = 0xC0, kPesMarkerBits = 0x80;
constexpr size_t kPesFixedHeaderBytes = 9;  // up to and including PES_header_data_length

// ISO/IEC 13818-1, Table 2-18: streams whose PES packets carry no header extension.
bool HasNoHeaderExtension(uint8_t stream_id) {
  switch (stream_id) {
    case 0xBC:
    case 0xBE:
    case 0xBF:
    case 0xF0:
    case 0xF1:
    case 0xF2:
    case 0xF8:
    case 0xFF:
      return true;
    default:
      return false;
  }
}

bool HasStartCodePrefix(std::span<const uint8_t> packet) {
  return packet.size() >= kPacketHeaderBytes && packet[0] == 0 && packet[1] == 0 && packet[2] == 1;
}

size_t PacketLength(std::span<const uint8_t> packet) {
  return (size_t{packet[4]} << 8) | packet[5];
}

// The payload from `offset` to the end the packet_length gives, cut to the sample.
std::optional<PacketPayload> PayloadFrom(std::span<const uint8_t> packet, size_t offset, size_t packet_length) {
  const size_t end = std::min(kPacketHeaderBytes + packet_length, packet.size());
  if (offset > end) return std::nullopt;
  return PacketPayload{offset, end - offset};
}

}  // namespace

std::optional<PacketPayload> ParseMpeg1PacketHeader(std::span<const uint8_t> packet) {
  if (!HasStartCodePrefix(packet)) return std::nullopt;
  const size_t packet_length = PacketLength(packet);
  const size_t end = std::min(kPacketHeaderBytes + packet_length, packet.size());
  size_t at = kPacketHeaderBytes;
  while (at < end && (packet[at] & kStuffingBit) != 0) ++at;
  if (at < end && (packet[at] & kStdBufferMask) == kStdBufferBits) at += 2;
  if (at >= end) return std::nullopt;
  const uint8_t c = packet[at];
  if ((c & kTimeStampMask) == kPtsOnly) {
    at += kPtsBytes;
  } else if ((c & kTimeStampMask) == kPtsAndDts) {
    at += kPtsAndDtsBytes;
  } else if (c == kNoTimeStamps) {
    at += 1;
  } else {
    return std::nullopt;
  }
  return PayloadFrom(packet, at, packet_length);
}

std::optional<PacketPayload> ParsePesPacketHeader(std::span<const uint8_t> packet) {
  if (!HasStartCodePrefix(packet)) return std::nullopt;
  const size_t packet_length = PacketLength(packet);
  if (HasNoHeaderExtension(packet[3])) {
    return PayloadFrom(packet, kPacketHeaderBytes, packet_length);
  }
  if (packet.size() <= kPacketHeaderBytes || (packet[6] & kPesMarkerMask) != kPesMarkerBits) {
    return ParseMpeg1PacketHeader(packet);
  }
  if (packet.size() < kPesFixedHeaderBytes) return std::nullopt;
  const size_t offset = kPesFixedHeaderBytes + packet[8];
  if (packet_length == 0) {
    // Unbounded video PES: the payload is the rest of the sample.
    if (offset > packet.size()) return std::nullopt;
    return PacketPayload{offset, packet.size() - offset};
  }
  return PayloadFrom(packet, offset, packet_length);
}

}  // namespace zun::videodec
