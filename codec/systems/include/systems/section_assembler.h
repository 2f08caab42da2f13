// Reassembles PSI/SI sections (ISO/IEC 13818-1 2.4.4) from the transport packets of one PID.
//
// A section starts in a packet with payload_unit_start_indicator, after the pointer_field;
// it may continue over any number of packets and several sections may share a packet. The
// payload is found past any adaptation field. A duplicate packet (same continuity counter)
// is ignored; after any other continuity gap the partial section is dropped and assembly
// resumes at the next unit start. A section longer than the assembler's limit is dropped the
// same way, and so is the rest of a packet after a stuffing byte where a section would start.
// Packets marked with a transport error or scrambled are passed over. The sections handed
// on are whole by their section_length; their CRC is the reader's to check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "systems/section.h"
#include "systems/ts_packet.h"

namespace zun::systems {

class SectionAssembler {
 public:
  using SectionHandler = std::function<void(std::span<const std::uint8_t> section)>;

  explicit SectionAssembler(std::size_t max_section_bytes = kMaxSectionSize) : max_section_bytes_(max_section_bytes) {}

  // One packet of kTsPacketSize bytes of the assembler's PID, its header read by the
  // caller; `on_section` sees each completed section.
  void Push(const std::uint8_t* packet, const TsHeader& header, const SectionHandler& on_section);
  // The same for a packet whose header is read here.
  void Push(const std::uint8_t* packet, const SectionHandler& on_section) {
    Push(packet, ParseTsHeader(packet), on_section);
  }
  // Forgets the partial section and the continuity counter.
  void Clear();

 private:
  static constexpr int kNoContinuity = -1;

  void Extract(const SectionHandler& on_section);
  void Append(std::span<const std::uint8_t> bytes);

  const std::size_t max_section_bytes_;
  std::vector<std::uint8_t> buffer_;
  int last_continuity_ = kNoContinuity;
  bool synced_ = false;
};

}  // namespace zun::systems
