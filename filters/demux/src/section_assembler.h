// Reassembles PSI/SI sections (ISO/IEC 13818-1 2.4.4) from the transport packets of one PID.
//
// A section starts in a packet with payload_unit_start_indicator, after the pointer_field;
// it may continue over any number of packets and several sections may share a packet. A
// duplicate packet (same continuity counter) is ignored; after any other continuity gap
// the partial section is dropped and assembly resumes at the next unit start. A section
// longer than the assembler's limit is dropped the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "systems/crc32.h"
#include "ts_packet.h"

namespace zun::demux {

class SectionAssembler {
 public:
  using SectionHandler = std::function<void(std::span<const std::uint8_t> section)>;

  explicit SectionAssembler(std::size_t max_section_bytes) : max_section_bytes_(max_section_bytes) {}

  // One packet of the assembler's PID; `on_section` sees each completed section.
  void Push(const std::uint8_t* packet, const TsHeader& header, const SectionHandler& on_section);
  void Clear();

 private:
  void Extract(const SectionHandler& on_section);

  const std::size_t max_section_bytes_;
  std::vector<std::uint8_t> buffer_;
  int last_continuity_ = kNoContinuity;
  bool synced_ = false;
};

// section_length + 3 of the section at `section` (which holds at least 3 bytes).
inline std::size_t SectionSize(const std::uint8_t* section) {
  return static_cast<std::size_t>(((section[1] & 0x0F) << 8) | section[2]) + 3;
}

using systems::SectionCrcValid;

}  // namespace zun::demux
