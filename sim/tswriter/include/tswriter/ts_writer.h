// Transport-stream writer: builds an MPEG-2 transport stream byte by byte, with the tables,
// descriptors, PES packets and packet fields its caller asks for. The shipped broadcast is
// made with it, and the tests build every stream they feed with it.
//
// Three layers, each usable alone:
//   - sections: PSI/SI tables (PAT, PMT, SDT, EIT or any long-form section) as whole
//     section bytes with their CRC-32/MPEG-2 (ISO/IEC 13818-1 2.4.4, EN 300 468 5.2);
//   - PES packets (ISO/IEC 13818-1 2.4.3.6) with PTS/DTS and header stuffing;
//   - TsWriter: cuts sections and PES packets into 188-byte transport packets with
//     pointer fields, adaptation fields (PCR, flags, stuffing) and continuity counters.
// A small reader (TsPacketView) looks into a finished stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "systems/adaptation_field.h"
#include "systems/descriptors.h"
#include "systems/dvb_time.h"
#include "systems/section.h"
#include "systems/tables.h"
#include "systems/ts_packet.h"

namespace zun::tswriter {

using Bytes = std::vector<std::uint8_t>;

using systems::kPidEit;
using systems::kPidNull;
using systems::kPidPat;
using systems::kPidSdt;
using systems::kTsPacketSize;
using systems::kTsSyncByte;

// Table ids (ISO/IEC 13818-1 Table 2-31, EN 300 468 Table 2).
using systems::kTableEitPfActual;
using systems::kTableEitPfOther;
using systems::kTableEitScheduleActual;
using systems::kTableEitScheduleOther;
using systems::kTablePat;
using systems::kTablePmt;
using systems::kTableSdtActual;
using systems::kTableSdtOther;

// Stream types of the PMT.
using systems::kStreamTypeMpeg1Audio;
using systems::kStreamTypeMpeg1Video;
using systems::kStreamTypeMpeg2Audio;
using systems::kStreamTypeMpeg2Video;
using systems::kStreamTypePrivatePes;

// PES stream ids (ISO/IEC 13818-1 Table 2-18).
inline constexpr std::uint8_t kStreamIdPrivate1 = 0xBD;
inline constexpr std::uint8_t kStreamIdPadding = 0xBE;
inline constexpr std::uint8_t kStreamIdPrivate2 = 0xBF;
inline constexpr std::uint8_t kStreamIdAudio = 0xC0;
inline constexpr std::uint8_t kStreamIdVideo = 0xE0;

// CRC-32/MPEG-2 (the systems layer's): polynomial 0x04C11DB7, initial 0xFFFFFFFF, no
// reflection, no final xor. The CRC over a whole section including its CRC field is 0.
std::uint32_t Crc32Mpeg2(std::span<const std::uint8_t> data);

// ---------------------------------------------------------------------------------------
// Descriptors (the systems library's; a writer throws std::invalid_argument for a body
// longer than 255 bytes)

using systems::Descriptor;
using systems::SerializeDescriptors;
using systems::TeletextEntry;

// ISO_639_language_descriptor (ISO/IEC 13818-1 2.6.18): one language, audio_type.
Descriptor LanguageDescriptor(std::string_view language, std::uint8_t audio_type = 0);
// teletext_descriptor (EN 300 468 6.2.43): one 5-byte entry per page.
Descriptor TeletextDescriptor(const std::vector<TeletextEntry>& entries);
// service_descriptor (EN 300 468 6.2.33); names are raw bytes in the default table.
Descriptor ServiceDescriptor(std::uint8_t service_type, std::string_view provider, std::string_view name);
// short_event_descriptor (EN 300 468 6.2.37).
Descriptor ShortEventDescriptor(std::string_view language, std::string_view event_name, std::string_view text);
// extended_event_descriptor (EN 300 468 6.2.15) with no items, only text.
Descriptor ExtendedEventDescriptor(std::uint8_t number, std::uint8_t last_number, std::string_view language,
                                   std::string_view text);
// content_descriptor (EN 300 468 6.2.9): pairs of (content nibbles, user byte).
Descriptor ContentDescriptor(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& items);
// parental_rating_descriptor (EN 300 468 6.2.28): (country, rating) pairs.
Descriptor ParentalRatingDescriptor(const std::vector<std::pair<std::string, std::uint8_t>>& ratings);

// stream_identifier / CA / any other descriptor is built directly as {tag, body}.

// ---------------------------------------------------------------------------------------
// Sections: the systems library's tables (systems/tables.h), written whole with their CRC.

using systems::LongSection;
using systems::SectionHeader;

using systems::PatProgram;
Bytes PatSection(std::uint16_t transport_stream_id, const std::vector<PatProgram>& programs, std::uint8_t version = 0,
                 std::uint8_t section_number = 0, std::uint8_t last_section_number = 0);

using systems::Pmt;
using systems::PmtStream;
inline Bytes PmtSection(const Pmt& pmt) {
  return pmt.Write();
}

using systems::Sdt;
using systems::SdtService;
inline Bytes SdtSection(const Sdt& sdt) {
  return sdt.Write();
}

using systems::Eit;
using systems::EitEvent;
inline Bytes EitSection(const Eit& eit) {
  return eit.Write();
}

using systems::BcdDuration;
using systems::MjdUtc;

// ---------------------------------------------------------------------------------------
// PES packets

struct PesOptions {
  std::optional<std::uint64_t> pts;  // 33 bits, 90 kHz
  std::optional<std::uint64_t> dts;  // only written together with pts
  bool data_alignment = false;
  // Extra 0xFF bytes in the header (PES_header_data_length grows by this many).
  std::uint8_t header_stuffing = 0;
  // PES_packet_length 0 (unbounded, allowed for video in transport streams).
  bool unbounded = false;
  // Replaces the written PES_packet_length (for damaged-length tests).
  std::optional<std::uint16_t> length_override;
};

// A PES packet with the optional header (stream ids other than padding and private 2).
Bytes PesPacket(std::uint8_t stream_id, std::span<const std::uint8_t> payload, const PesOptions& options = {});
// The 5 bytes of a PTS or DTS field with the given 4-bit prefix (0x2 PTS only, 0x3 PTS of
// a PTS+DTS pair, 0x1 DTS).
void AppendTimestamp(Bytes& out, std::uint8_t prefix, std::uint64_t value);

// ---------------------------------------------------------------------------------------
// Transport packets

// The flags and PCR of a packet's adaptation field; the writer sets its length so the
// payload fills the packet.
using AdaptationField = systems::AdaptationField;

struct TsPacketOptions {
  bool payload_unit_start = false;
  bool transport_error = false;
  bool priority = false;
  std::uint8_t scrambling = 0;  // transport_scrambling_control, 0..3
  std::optional<AdaptationField> adaptation;
  // Continuity counter to write instead of the writer's own (which then is not advanced).
  std::optional<std::uint8_t> continuity_counter;
};

class TsWriter {
 public:
  // One packet: header, adaptation field when asked (stuffed so the payload fills the
  // packet), payload. A payload shorter than the room left is padded by adaptation-field
  // stuffing; a longer one is an error (std::invalid_argument). An empty payload with no
  // adaptation field writes an adaptation-only packet. Returns the packet's index.
  std::size_t WritePacket(std::uint16_t pid, std::span<const std::uint8_t> payload,
                          const TsPacketOptions& options = {});

  // A section or several sections (concatenated) starting in a new packet of `pid`:
  // pointer_field 0, sections cut over packets, the last packet filled with 0xFF.
  void WriteSection(std::uint16_t pid, std::span<const std::uint8_t> section, std::uint8_t scrambling = 0);

  // Sections one after the other without stuffing between them, as a multiplexer packs a
  // busy table PID: every packet in which a section starts carries payload_unit_start and
  // a pointer_field over the end of the section before it; the last packet is filled with
  // 0xFF.
  void WriteSectionsPacked(std::uint16_t pid, const std::vector<Bytes>& sections);

  // A PES packet cut into packets of `pid`; the first carries payload_unit_start and,
  // when given, an adaptation field (PCR, random access); the last is padded by
  // adaptation-field stuffing.
  void WritePes(std::uint16_t pid, std::span<const std::uint8_t> pes, const std::optional<AdaptationField>& first = {},
                std::uint8_t scrambling = 0);

  // A packet of PID 0x1FFF filled with 0xFF.
  void WriteNullPacket();

  // Raw bytes appended as they are (for hand-made packets or junk between packets).
  void WriteRaw(std::span<const std::uint8_t> bytes);

  // The continuity counter the next payload packet of `pid` gets (a packet without payload
  // repeats the one before it).
  std::uint8_t NextContinuityCounter(std::uint16_t pid) const;
  void SetContinuityCounter(std::uint16_t pid, std::uint8_t value);

  const Bytes& bytes() const { return bytes_; }
  Bytes Take();
  std::size_t PacketCount() const { return bytes_.size() / kTsPacketSize; }

 private:
  Bytes bytes_;
  std::map<std::uint16_t, std::uint8_t> continuity_;
};

// A convenience for whole programs: PAT, the PMTs and an SDT written together (the usual
// PSI repetition of a multiplex).
struct ProgramTables {
  Pmt pmt;
  std::uint16_t pmt_pid = 0;
  std::string name;  // empty: no SDT entry
  std::string provider;
  std::uint8_t service_type = 1;
  bool eit_schedule = false;
  bool eit_present_following = false;
};
struct MultiplexTables {
  std::uint16_t transport_stream_id = 1;
  std::uint16_t original_network_id = 1;
  std::vector<ProgramTables> programs;
};
void WritePsi(TsWriter& writer, const MultiplexTables& multiplex);

// ---------------------------------------------------------------------------------------
// Reading packets back

struct TsPacketView {
  // Empty when `packet` is shorter than 188 bytes or does not start with 0x47.
  static std::optional<TsPacketView> Parse(std::span<const std::uint8_t> packet);

  std::uint16_t pid = 0;
  bool payload_unit_start = false;
  bool transport_error = false;
  std::uint8_t scrambling = 0;
  std::uint8_t continuity_counter = 0;
  bool has_adaptation = false;
  bool discontinuity = false;
  std::optional<std::uint64_t> pcr_base;
  std::uint16_t pcr_extension = 0;
  std::span<const std::uint8_t> payload;  // empty when none
};

// The payload bytes of every packet of `pid` in order (the whole PES or section stream).
Bytes PayloadOfPid(std::span<const std::uint8_t> stream, std::uint16_t pid);
// The elementary-stream bytes of `pid`: every PES packet's payload after its header.
Bytes ElementaryStreamOfPid(std::span<const std::uint8_t> stream, std::uint16_t pid);

}  // namespace zun::tswriter
