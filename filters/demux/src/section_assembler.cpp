/*
 * Rebuilds table sections from transport packet payloads and hands each complete one to a
 * callback. Push checks continuity and appends to buffer_, and Extract cuts finished sections off
 * its front. Bytes count only while synced_ is set, which a unit start does; a gap, stuffing or an
 * oversized section clears it. One continuity counter is kept, so each PID needs its own
 * assembler.
 */
#include "section_assembler.h"

namespace zun::demux {
namespace {

constexpr std::uint8_t kStuffingByte = 0xFF;
constexpr std::size_t kSectionHeaderBytes = 3;

}  // namespace

void SectionAssembler::Clear() {
  buffer_.clear();
  synced_ = false;
  last_continuity_ = kNoContinuity;
}

void SectionAssembler::Push(const std::uint8_t* packet, const TsHeader& header, const SectionHandler& on_section) {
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
    buffer_.insert(buffer_.end(), payload.begin(), payload.end());
    Extract(on_section);
    return;
  }
  const std::size_t pointer = payload[0];
  if (1 + pointer > payload.size()) {
    buffer_.clear();
    synced_ = false;
    return;
  }
  // The pointer field counts the bytes that still belong to the previous section: with 5, payload
  // bytes 1 to 5 finish it and the new section starts at byte 6.
  if (synced_ && !buffer_.empty()) {
    buffer_.insert(buffer_.end(), payload.begin() + 1, payload.begin() + 1 + static_cast<std::ptrdiff_t>(pointer));
    Extract(on_section);
  }
  buffer_.clear();
  synced_ = true;
  buffer_.insert(buffer_.end(), payload.begin() + 1 + static_cast<std::ptrdiff_t>(pointer), payload.end());
  Extract(on_section);
}

void SectionAssembler::Extract(const SectionHandler& on_section) {
  std::size_t offset = 0;
  while (synced_ && buffer_.size() - offset >= kSectionHeaderBytes) {
    const std::uint8_t* section = buffer_.data() + offset;
    if (section[0] == kStuffingByte) {
      // The rest of the packet is stuffing; the next section starts at a unit start.
      synced_ = false;
      offset = buffer_.size();
      break;
    }
    const std::size_t size = SectionSize(section);
    if (size > max_section_bytes_) {
      synced_ = false;
      offset = buffer_.size();
      break;
    }
    if (buffer_.size() - offset < size) break;
    // The span points into buffer_, so the handler must copy what it wants to keep and must not
    // push to or clear this assembler.
    on_section({section, size});
    offset += size;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset));
  if (!synced_) buffer_.clear();
}

}  // namespace zun::demux
