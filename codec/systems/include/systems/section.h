// Long-form PSI/SI sections (ISO/IEC 13818-1 2.4.4.10): table_id, the syntax and private
// indicators, section_length, table_id_extension, version, current_next_indicator, the
// section numbers, the table's body and the CRC-32. Writing one and parsing it back give the
// same header, indicator and body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zun::systems {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kLongSectionHeaderSize = 8;  // table_id to last_section_number
inline constexpr std::size_t kSectionCrcSize = 4;
inline constexpr std::size_t kMaxSectionSize = 4096;  // the SI tables' limit; PSI keeps to 1024

// Table ids (ISO/IEC 13818-1 Table 2-31, EN 300 468 Table 2).
inline constexpr std::uint8_t kTablePat = 0x00;
inline constexpr std::uint8_t kTablePmt = 0x02;
inline constexpr std::uint8_t kTableNitActual = 0x40;
inline constexpr std::uint8_t kTableNitOther = 0x41;
inline constexpr std::uint8_t kTableSdtActual = 0x42;
inline constexpr std::uint8_t kTableSdtOther = 0x46;
inline constexpr std::uint8_t kTableEitPfActual = 0x4E;
inline constexpr std::uint8_t kTableEitPfOther = 0x4F;
inline constexpr std::uint8_t kTableEitScheduleActual = 0x50;  // 0x50..0x5F
inline constexpr std::uint8_t kTableEitScheduleActualLast = 0x5F;
inline constexpr std::uint8_t kTableEitScheduleOther = 0x60;  // 0x60..0x6F
inline constexpr std::uint8_t kTableEitLast = 0x6F;
inline constexpr std::uint8_t kTableTdt = 0x70;
inline constexpr std::uint8_t kTableTot = 0x73;

struct SectionHeader {
  std::uint8_t table_id = 0;
  std::uint16_t table_id_extension = 0;
  std::uint8_t version = 0;  // 0..31
  bool current_next = true;
  std::uint8_t section_number = 0;
  std::uint8_t last_section_number = 0;

  bool operator==(const SectionHeader&) const = default;
};

// A long-form section around `body` (what follows last_section_number, before the CRC).
// `private_indicator` is the bit after the syntax indicator (0 for PSI, 1 for DVB SI
// tables). `length_override` replaces the written section_length (for tests of damaged
// lengths); the CRC is still over the bytes written. A section over kMaxSectionSize bytes is
// a caller's error (std::invalid_argument).
Bytes LongSection(const SectionHeader& header, std::span<const std::uint8_t> body, bool private_indicator = false,
                  std::optional<std::uint16_t> length_override = std::nullopt);

struct LongSectionView {
  SectionHeader header;
  bool private_indicator = false;
  std::span<const std::uint8_t> body;
};

// The parts of a whole long-form section: the syntax indicator set, section_length within
// `section` (bytes after it are not the section's) and the CRC-32 right; nothing otherwise.
std::optional<LongSectionView> ParseLongSection(std::span<const std::uint8_t> section);

// The bytes section_length counts plus the three before it, read from a section's first
// three bytes (0 when fewer are there).
std::size_t SectionSize(std::span<const std::uint8_t> section);

}  // namespace zun::systems
