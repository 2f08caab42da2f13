// Finding the video payload inside a packet-framed input sample: MPEG-1 system packets
// (ISO/IEC 11172-1, 2.4.3.3) and MPEG-2 PES packets (ISO/IEC 13818-1, 2.4.3.6), their headers
// read by the systems library (systems/pes_header.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zun::videodec {

// Where the payload lies inside the packet's bytes.
struct PacketPayload {
  size_t offset = 0;
  size_t length = 0;
};

// The payload of an MPEG-1 system packet: after the start code and packet_length come
// stuffing bytes, optional STD buffer fields and the time-stamp fields ('0010' PTS,
// '0011' PTS and DTS, or 0x0F for none). Empty when the header does not follow those
// rules. A packet cut by the end of the sample gives the bytes it holds.
std::optional<PacketPayload> ParseMpeg1PacketHeader(std::span<const uint8_t> packet);

// The payload of a PES packet of either kind: an MPEG-2 PES header (the '10' marker
// bits, flags and PES_header_data_length) or, without those marker bits, an MPEG-1 packet
// header. A packet_length of 0 (unbounded video PES) runs to the end of the sample.
std::optional<PacketPayload> ParsePesPacketHeader(std::span<const uint8_t> packet);

}  // namespace zun::videodec
