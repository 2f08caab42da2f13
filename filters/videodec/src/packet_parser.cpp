#include "videodec/packet_parser.h"

#include <algorithm>

#include "systems/pes_header.h"

namespace zun::videodec {

namespace {

// The payload of a header the systems library read: from its end to the end the
// packet_length gives, cut to the sample; an unbounded (packet_length 0) MPEG-2 PES packet
// runs to the end of the sample, and any other packet of length 0 holds no header.
std::optional<PacketPayload> PayloadOf(std::span<const uint8_t> packet, const systems::PesHeader& header) {
  const bool unbounded = header.packet_length == 0 && header.form == systems::PesForm::kMpeg2;
  const size_t end =
      unbounded ? packet.size() : std::min(systems::kPesPrefixSize + header.packet_length, packet.size());
  if (header.payload_offset > end) return std::nullopt;
  return PacketPayload{header.payload_offset, end - header.payload_offset};
}

}  // namespace

std::optional<PacketPayload> ParseMpeg1PacketHeader(std::span<const uint8_t> packet) {
  const auto header = systems::ParsePesHeader(packet);
  if (!header || header->form != systems::PesForm::kMpeg1) return std::nullopt;
  return PayloadOf(packet, *header);
}

std::optional<PacketPayload> ParsePesPacketHeader(std::span<const uint8_t> packet) {
  const auto header = systems::ParsePesHeader(packet);
  if (!header) return std::nullopt;
  return PayloadOf(packet, *header);
}

}  // namespace zun::videodec
