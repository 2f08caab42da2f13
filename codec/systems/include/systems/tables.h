// The PSI/SI tables the suite reads and writes, one section each: PAT and PMT (ISO/IEC
// 13818-1 2.4.4), NIT, SDT, EIT, TDT and TOT (EN 300 468 5.2). Parse takes a whole section
// and gives nothing for another table, a damaged length or loop, or a wrong CRC; Write makes
// the section with its reserved bits set. Parse(Write(t)) == t for every table whose fields
// fit their widths, and Write(Parse(s)) == s for every section with its reserved bits set.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "systems/descriptors.h"
#include "systems/section.h"

namespace zun::systems {

inline constexpr int kPidMax = 0x1FFF;

// PAT. program_number 0 names the network PID.
struct PatProgram {
  std::uint16_t program_number = 0;
  std::uint16_t pid = 0;
  bool operator==(const PatProgram&) const = default;
};
struct Pat {
  std::uint16_t transport_stream_id = 0;
  std::vector<PatProgram> programs;
  std::uint8_t version = 0;
  std::uint8_t section_number = 0;
  std::uint8_t last_section_number = 0;
  bool current_next = true;

  static std::optional<Pat> Parse(std::span<const std::uint8_t> section);
  Bytes Write() const;
  bool operator==(const Pat&) const = default;
};

// Stream types of the PMT (ISO/IEC 13818-1 Table 2-29).
inline constexpr std::uint8_t kStreamTypeMpeg1Video = 0x01;
inline constexpr std::uint8_t kStreamTypeMpeg2Video = 0x02;
inline constexpr std::uint8_t kStreamTypeMpeg1Audio = 0x03;
inline constexpr std::uint8_t kStreamTypeMpeg2Audio = 0x04;
inline constexpr std::uint8_t kStreamTypePrivatePes = 0x06;

// PMT; its section numbers are always 0.
struct PmtStream {
  std::uint8_t stream_type = 0;
  std::uint16_t pid = 0;
  std::vector<Descriptor> descriptors;
  bool operator==(const PmtStream&) const = default;
};
struct Pmt {
  std::uint16_t program_number = 0;
  std::uint16_t pcr_pid = kPidMax;
  std::vector<Descriptor> program_descriptors;
  std::vector<PmtStream> streams;
  std::uint8_t version = 0;
  bool current_next = true;

  static std::optional<Pmt> Parse(std::span<const std::uint8_t> section);
  Bytes Write() const;
  bool operator==(const Pmt&) const = default;
};

// NIT.
struct NitTransportStream {
  std::uint16_t transport_stream_id = 0;
  std::uint16_t original_network_id = 0;
  std::vector<Descriptor> descriptors;
  bool operator==(const NitTransportStream&) const = default;
};
struct Nit {
  std::uint16_t network_id = 0;
  std::vector<Descriptor> network_descriptors;
  std::vector<NitTransportStream> transport_streams;
  bool actual = true;  // table 0x40, else 0x41
  std::uint8_t version = 0;
  std::uint8_t section_number = 0;
  std::uint8_t last_section_number = 0;
  bool current_next = true;

  static std::optional<Nit> Parse(std::span<const std::uint8_t> section);
  Bytes Write() const;
  bool operator==(const Nit&) const = default;
};

// SDT.
struct SdtService {
  std::uint16_t service_id = 0;
  bool eit_schedule = false;
  bool eit_present_following = false;
  std::uint8_t running_status = 4;  // running
  bool free_ca_mode = false;
  std::vector<Descriptor> descriptors;
  bool operator==(const SdtService&) const = default;
};
struct Sdt {
  std::uint16_t transport_stream_id = 0;
  std::uint16_t original_network_id = 0;
  std::vector<SdtService> services;
  bool actual = true;  // table 0x42, else 0x46
  std::uint8_t version = 0;
  std::uint8_t section_number = 0;
  std::uint8_t last_section_number = 0;
  bool current_next = true;

  static std::optional<Sdt> Parse(std::span<const std::uint8_t> section);
  Bytes Write() const;
  bool operator==(const Sdt&) const = default;
};

// EIT. Start times are MJD + BCD UTC (40 bits), durations BCD hhmmss (24 bits); see
// systems/dvb_time.h.
struct EitEvent {
  std::uint16_t event_id = 0;
  std::uint64_t start_time = 0;
  std::uint32_t duration = 0;
  std::uint8_t running_status = 0;
  bool free_ca_mode = false;
  std::vector<Descriptor> descriptors;
  bool operator==(const EitEvent&) const = default;
};
struct Eit {
  std::uint8_t table_id = kTableEitPfActual;  // 0x4E..0x6F
  std::uint16_t service_id = 0;
  std::uint16_t transport_stream_id = 0;
  std::uint16_t original_network_id = 0;
  std::vector<EitEvent> events;
  std::uint8_t version = 0;
  std::uint8_t section_number = 0;
  std::uint8_t last_section_number = 0;
  std::uint8_t segment_last_section_number = 0;
  std::uint8_t last_table_id = kTableEitPfActual;
  bool current_next = true;

  static std::optional<Eit> Parse(std::span<const std::uint8_t> section);
  Bytes Write() const;
  bool operator==(const Eit&) const = default;
};

// TDT: the UTC time alone, in a short section without a CRC.
struct Tdt {
  std::uint64_t utc_time = 0;  // MJD + BCD UTC, 40 bits

  static std::optional<Tdt> Parse(std::span<const std::uint8_t> section);
  Bytes Write() const;
  bool operator==(const Tdt&) const = default;
};

// TOT: the UTC time with descriptors (the local time offsets), in a short section with a CRC.
struct Tot {
  std::uint64_t utc_time = 0;
  std::vector<Descriptor> descriptors;

  static std::optional<Tot> Parse(std::span<const std::uint8_t> section);
  Bytes Write() const;
  bool operator==(const Tot&) const = default;
};

}  // namespace zun::systems
