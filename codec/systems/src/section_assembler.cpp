/*
 * Rebuilds whole sections from transport packet payloads. Push gathers payload bytes in buffer_,
 * and Extract hands over each complete section and keeps an unfinished tail for the next packet.
 * While synced_ is true, buffer_ starts at a section boundary; a continuity gap, stuffing or an
 * oversized section clears it until a later unit start. Packets must come in order from one PID,
 * as a single continuity counter is kept.
 */
#include "systems/section_assembler.h"

#include <cstring>

namespace zun::systems {
namespace {

constexpr std::uint8_t kStuffingByte = 0xFF;
constexpr std::size_t kSectionLengthEnd = 3;  // table_id and the 12-bit section_length

}  // namespace

void SectionAssembler::Clear() {
  buffer_.clear();
  synced_ = false;
  last_continuity_ = kNoContinuity;
}

void SectionAssembler::Append(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  const std::size_t at = buffer_.size();
  buffer_.resize(at + bytes.size());
  std::memcpy(buffer_.data() + at, bytes.data(), bytes.size());
}

void SectionAssembler::Push(const std::uint8_t* packet, const TsHeader& header, const SectionHandler& on_section) {
  // Returning before last_continuity_ changes makes the loss show as a gap: after 5, a damaged 6
  // and then 7, the partial section is dropped.
  if (header.transport_error || header.scrambling != 0) return;
  const std::span<const std::uint8_t> payload = TsPayload(packet, header);
  if (payload.empty()) return;
  if (last_continuity_ != kNoContinuity) {
    if (header.continuity == last_continuity_) return;  // a duplicate packet
    if (header.continuity != NextContinuity(last_continuity_)) {
      buffer_.clear();
      synced_ = false;
    }
  }
  last_continuity_ = header.continuity;

  if (!header.payload_unit_start) {
    if (!synced_) return;
    Append(payload);
    Extract(on_section);
    return;
  }
  const std::size_t pointer = payload[0];
  // In a 184-byte payload a pointer of 183 passes and leaves nothing to append yet; 184 is
  // refused.
  if (1 + pointer > payload.size()) {
    buffer_.clear();
    synced_ = false;
    return;
  }
  // Bytes ahead of the pointer end the section begun in earlier packets, so they are delivered
  // before the buffer restarts.
  if (synced_ && !buffer_.empty()) {
    Append(payload.subspan(1, pointer));
    Extract(on_section);
  }
  buffer_.clear();
  synced_ = true;
  Append(payload.subspan(1 + pointer));
  Extract(on_section);
}

void SectionAssembler::Extract(const SectionHandler& on_section) {
  std::size_t offset = 0;
  while (synced_ && buffer_.size() - offset >= kSectionLengthEnd) {
    const std::span<const std::uint8_t> rest = std::span<const std::uint8_t>(buffer_).subspan(offset);
    if (rest[0] == kStuffingByte) {
      // The rest of the packet is stuffing; the next section starts at a unit start.
      synced_ = false;
      break;
    }
    const std::size_t size = SectionSize(rest);
    if (size > max_section_bytes_) {
      synced_ = false;
      break;
    }
    if (rest.size() < size) break;
    // The span views buffer_, which is trimmed below, so a handler must copy what it wants to
    // keep.
    on_section(rest.first(size));
    offset += size;
  }
  if (!synced_) {
    buffer_.clear();
    return;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace zun::systems
