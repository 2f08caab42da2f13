#include "tsdemux/elementary_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "systems/pes_header.h"
#include "systems/ts_packet.h"

namespace zun::tsdemux {
namespace {

// ISO/IEC 13818-2 6.2.2.1: sequence_header_code 00 00 01 B3.
constexpr std::uint8_t kSequenceHeaderCode[] = {0x00, 0x00, 0x01, 0xB3};
constexpr std::size_t kStartCodeBytes = sizeof(kSequenceHeaderCode);
// The longest header a unit can open with: the MPEG-2 header with 255 bytes of header data.
constexpr std::size_t kLongestHeader = systems::kPesMpeg2HeaderStart + 255;
// ISO/IEC 13818-1 2.4.3.4: the adaptation field's discontinuity_indicator.
constexpr std::uint8_t kDiscontinuityIndicator = 0x80;

bool MarkedDiscontinuous(const std::uint8_t* packet, const systems::TsHeader& header) {
  if (header.adaptation_control != systems::kAfcBoth) return false;
  const std::uint8_t length = packet[systems::kTsHeaderSize];
  return length > 0 && (packet[systems::kTsHeaderSize + 1] & kDiscontinuityIndicator) != 0;
}

}  // namespace

ElementaryStream::ElementaryStream(int pid, Kind kind, Writer writer)
    : pid_(pid), kind_(kind), writer_(std::move(writer)), started_(kind != Kind::kVideo) {}

void ElementaryStream::Packet(const std::uint8_t* packet) {
  const systems::TsHeader header = systems::ParseTsHeader(packet);
  if (header.pid != pid_) return;
  ++packets_;
  // A packet marked in error or scrambled carries nothing that can be used: it counts as lost.
  if (header.transport_error || header.scrambling != 0) {
    last_continuity_ = -1;
    return;
  }
  const std::span<const std::uint8_t> payload = systems::TsPayload(packet, header);
  // The counter moves only with a payload (a reserved adaptation control has none either).
  if (header.adaptation_control != systems::kAfcPayloadOnly && header.adaptation_control != systems::kAfcBoth) return;
  if (last_continuity_ == header.continuity && !MarkedDiscontinuous(packet, header)) return;  // sent twice
  last_continuity_ = header.continuity;
  if (header.payload_unit_start) {
    UnitStart(payload);
  } else if (in_unit_ && !skip_unit_) {
    UnitPiece(payload);
  }
}

void ElementaryStream::UnitStart(std::span<const std::uint8_t> payload) {
  in_unit_ = true;
  header_read_ = false;
  skip_unit_ = false;
  bounded_ = false;
  head_.assign(payload.begin(), payload.end());
  ReadHead();
}

void ElementaryStream::UnitPiece(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return;
  if (header_read_) {
    Emit(payload);
    return;
  }
  const std::size_t held = head_.size();
  head_.resize(held + payload.size());
  std::memcpy(head_.data() + held, payload.data(), payload.size());
  ReadHead();
}

void ElementaryStream::ReadHead() {
  const std::span<const std::uint8_t> held = head_;
  if (held.size() >= 3 && !(held[0] == 0 && held[1] == 0 && held[2] == 1)) {
    skip_unit_ = true;  // no packet start code: not the start of a unit
    return;
  }
  const auto header = systems::ParsePesHeader(held);
  if (!header) {
    // Wait for the rest of a header cut over packets; one longer than any header is damaged.
    if (held.size() >= kLongestHeader) skip_unit_ = true;
    return;
  }
  header_read_ = true;
  if (header->stream_id == systems::kStreamIdPadding) {
    skip_unit_ = true;
    return;
  }
  if (header->packet_length != 0) {
    bounded_ = true;
    const std::size_t header_after_length = header->payload_offset - systems::kPesPrefixSize;
    left_ = header->packet_length > header_after_length ? header->packet_length - header_after_length : 0;
  }
  std::vector<std::uint8_t> head = std::move(head_);
  head_.clear();
  Emit(std::span<const std::uint8_t>(head).subspan(header->payload_offset));
}

void ElementaryStream::Emit(std::span<const std::uint8_t> bytes) {
  if (bounded_) {
    // Bytes past the unit's given length are stuffing.
    bytes = bytes.first(std::min(bytes.size(), left_));
    left_ -= bytes.size();
  }
  if (bytes.empty()) return;
  if (!started_) {
    // The bytes before the first sequence header cannot be decoded; a start code may be cut
    // between two pieces, so the last bytes of one are searched again with the next.
    std::vector<std::uint8_t> search = std::move(carry_);
    const std::size_t held = search.size();
    search.resize(held + bytes.size());
    std::memcpy(search.data() + held, bytes.data(), bytes.size());
    const auto at =
        std::search(search.begin(), search.end(), std::begin(kSequenceHeaderCode), std::end(kSequenceHeaderCode));
    if (at == search.end()) {
      const std::size_t keep = std::min(search.size(), kStartCodeBytes - 1);
      carry_.assign(search.end() - static_cast<std::ptrdiff_t>(keep), search.end());
      return;
    }
    started_ = true;
    carry_.clear();
    const auto from = static_cast<std::size_t>(at - search.begin());
    bytes_ += search.size() - from;
    if (writer_) writer_(std::span<const std::uint8_t>(search).subspan(from));
    return;
  }
  bytes_ += bytes.size();
  if (writer_) writer_(bytes);
}

}  // namespace zun::tsdemux
