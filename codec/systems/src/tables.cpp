/*
 * Converts PSI and DVB SI sections to table structs and back. The long-section parsers go through
 * SectionOf for the header and table_id check, then read the body with a big-endian ByteReader;
 * the time tables check their short header themselves. Reads are not checked one by one: a failed
 * read leaves the reader failed, the entry loops stop on that, and Whole turns it into an empty
 * result. The writers mirror the parsers field by field, setting reserved bits to 1, so the order
 * of fields must change in both together.
 */
#include "systems/tables.h"

#include "bytes/byte_stream.h"
#include "systems/crc32.h"

namespace zun::systems {
namespace {

using bytes::ByteOrder;
using bytes::ByteReader;
using bytes::ByteWriter;

// Reserved bits are written as ones above a 13-bit PID or a 12-bit length: PID 0x0100 goes out as
// 0xE100.
constexpr unsigned kReservedPidBits = 0xE000;
constexpr unsigned kReservedLengthBits = 0xF000;
constexpr std::uint8_t kReservedByte = 0xFF;
constexpr std::size_t kTimeBytes = 5;
constexpr std::size_t kShortSectionHeader = 3;
// The byte after table_id of the time tables: syntax indicator 0, reserved_future_use 1,
// reserved 11, then the top of section_length.
constexpr std::uint8_t kShortSectionFlags = 0x70;

ByteWriter BodyWriter() {
  return ByteWriter(ByteOrder::kBigEndian);
}

void WritePid(ByteWriter& out, std::uint16_t pid) {
  out.U16(static_cast<std::uint16_t>(kReservedPidBits | (pid & kPidMax)));
}

std::uint16_t ReadPid(ByteReader& in) {
  return static_cast<std::uint16_t>(in.U16() & kPidMax);
}

// A 12-bit loop length with its reserved bits, then the loop.
void WriteDescriptorLoop(ByteWriter& out, const std::vector<Descriptor>& descriptors,
                         unsigned high_bits = kReservedLengthBits) {
  const std::vector<std::uint8_t> loop = SerializeDescriptors(descriptors);
  // high_bits fills the four bits above the length, so a 6-byte loop with the default goes out as
  // 0xF006.
  out.U16(static_cast<std::uint16_t>(high_bits | (loop.size() & 0x0FFF)));
  out.Bytes(loop.data(), loop.size());
}

// The descriptors of a loop of `length` bytes; the reader fails when they do not fit.
std::vector<Descriptor> ReadDescriptors(ByteReader& in, std::size_t length) {
  const auto loop = in.View(length);
  if (!in.ok()) return {};
  auto descriptors = ParseDescriptors(loop);
  // Callers look only at the reader's state, so a loop that does not parse must fail the reader
  // too, or the table would be accepted with its descriptors missing.
  if (!descriptors) {
    in.Skip(in.remaining() + 1);  // fails the reader
    return {};
  }
  return std::move(*descriptors);
}

// The running status, free_CA_mode and loop of an SDT service or EIT event.
void WriteStatusAndLoop(ByteWriter& out, std::uint8_t running_status, bool free_ca_mode,
                        const std::vector<Descriptor>& descriptors) {
  // The status takes the top three bits and free_CA_mode the next, in place of the reserved ones:
  // status 4 with the flag set gives 0x9000, to which the loop length is added.
  WriteDescriptorLoop(out, descriptors,
                      (static_cast<unsigned>(running_status & 7) << 13) | (free_ca_mode ? 0x1000u : 0));
}

// Splits the word that WriteStatusAndLoop builds: 0x9006 gives status 4, free_ca_mode true and a
// loop of 6 bytes, which is then read from the same reader.
std::vector<Descriptor> ReadStatusAndLoop(ByteReader& in, std::uint8_t& running_status, bool& free_ca_mode) {
  const std::uint16_t word = in.U16();
  running_status = static_cast<std::uint8_t>(word >> 13);
  free_ca_mode = (word & 0x1000) != 0;
  return ReadDescriptors(in, word & 0x0FFFu);
}

// The header and body of a long section of one of the tables in [first, last].
std::optional<LongSectionView> SectionOf(std::span<const std::uint8_t> section, std::uint8_t first, std::uint8_t last) {
  auto view = ParseLongSection(section);
  // Both bounds are inclusive; a caller that takes a single table passes the same id twice.
  if (!view || view->header.table_id < first || view->header.table_id > last) return std::nullopt;
  return view;
}

// The version and section numbering a table keeps from its section's header.
template <class Table>
void TakeNumbering(const SectionHeader& header, Table& table) {
  table.version = header.version;
  table.current_next = header.current_next;
  table.section_number = header.section_number;
  table.last_section_number = header.last_section_number;
}

// The one place where a parser's failed reads are noticed. Bytes left over also refuse the table,
// so a value is returned only when the body was used up exactly.
template <class T>
std::optional<T> Whole(const ByteReader& in, T value) {
  if (!in.ok() || in.remaining() != 0) return std::nullopt;
  return value;
}

// Stores the low 40 bits, highest byte first: 0x0123456789 is written as 0x01 and then 0x23456789.
// The value is carried as it stands, with no conversion to a calendar date.
void WriteTime(ByteWriter& out, std::uint64_t time) {
  out.U8(static_cast<std::uint8_t>(time >> 32));
  out.U32(static_cast<std::uint32_t>(time));
}

std::uint64_t ReadTime(ByteReader& in) {
  // The high byte is read in a statement of its own because C++ does not fix the order in which
  // the operands of | are evaluated; two reads in one expression could swap.
  const std::uint64_t high = in.U8();
  return high << 32 | in.U32();
}

// Three bytes, so the bits above the low 24 are dropped.
void WriteDuration(ByteWriter& out, std::uint32_t duration) {
  out.U24(duration & 0xFFFFFF);
}

}  // namespace

std::optional<Pat> Pat::Parse(std::span<const std::uint8_t> section) {
  const auto view = SectionOf(section, kTablePat, kTablePat);
  if (!view) return std::nullopt;
  Pat pat;
  pat.transport_stream_id = view->header.table_id_extension;
  TakeNumbering(view->header, pat);
  ByteReader in(view->body, ByteOrder::kBigEndian);
  // Each entry takes 4 bytes. With 10 bytes the third entry gets its number but fails on its PID;
  // it is still pushed, and Whole then discards the table. An empty body gives a table with no
  // programs.
  while (in.ok() && in.remaining() > 0) {
    PatProgram program;
    program.program_number = in.U16();
    program.pid = ReadPid(in);
    pat.programs.push_back(program);
  }
  return Whole(in, pat);
}

Bytes Pat::Write() const {
  ByteWriter body = BodyWriter();
  for (const PatProgram& p : programs) {
    body.U16(p.program_number);
    WritePid(body, p.pid);
  }
  // The header and CRC add 12 bytes to the entries, so two programs make a section of 20 bytes.
  return LongSection({kTablePat, transport_stream_id, version, current_next, section_number, last_section_number},
                     body.Take());
}

std::optional<Pmt> Pmt::Parse(std::span<const std::uint8_t> section) {
  const auto view = SectionOf(section, kTablePmt, kTablePmt);
  // Pmt keeps no section numbers and Write puts 0 for both, so a section numbered otherwise is
  // refused rather than losing its numbering.
  if (!view || view->header.section_number != 0 || view->header.last_section_number != 0) return std::nullopt;
  Pmt pmt;
  pmt.program_number = view->header.table_id_extension;
  pmt.version = view->header.version;
  pmt.current_next = view->header.current_next;
  ByteReader in(view->body, ByteOrder::kBigEndian);
  pmt.pcr_pid = ReadPid(in);
  // The length is an argument, so it is read before ReadDescriptors starts and the reader already
  // stands at the first descriptor. The mask drops the four reserved bits.
  pmt.program_descriptors = ReadDescriptors(in, in.U16() & 0x0FFFu);
  while (in.ok() && in.remaining() > 0) {
    PmtStream stream;
    stream.stream_type = in.U8();
    stream.pid = ReadPid(in);
    stream.descriptors = ReadDescriptors(in, in.U16() & 0x0FFFu);
    pmt.streams.push_back(std::move(stream));
  }
  return Whole(in, pmt);
}

Bytes Pmt::Write() const {
  ByteWriter body = BodyWriter();
  WritePid(body, pcr_pid);
  WriteDescriptorLoop(body, program_descriptors);
  for (const PmtStream& s : streams) {
    body.U8(s.stream_type);
    WritePid(body, s.pid);
    WriteDescriptorLoop(body, s.descriptors);
  }
  return LongSection({kTablePmt, program_number, version, current_next, 0, 0}, body.Take());
}

std::optional<Nit> Nit::Parse(std::span<const std::uint8_t> section) {
  const auto view = SectionOf(section, kTableNitActual, kTableNitOther);
  if (!view) return std::nullopt;
  Nit nit;
  nit.actual = view->header.table_id == kTableNitActual;
  nit.network_id = view->header.table_id_extension;
  TakeNumbering(view->header, nit);
  ByteReader in(view->body, ByteOrder::kBigEndian);
  nit.network_descriptors = ReadDescriptors(in, in.U16() & 0x0FFFu);
  // The stream loop gets a reader of its own, bounded by the loop length, so a stream's
  // descriptors cannot run on into bytes after the loop. If the view itself does not fit, the
  // outer reader fails and the loop below is not entered.
  ByteReader streams(in.View(in.U16() & 0x0FFFu), ByteOrder::kBigEndian);
  while (in.ok() && streams.ok() && streams.remaining() > 0) {
    NitTransportStream stream;
    stream.transport_stream_id = streams.U16();
    stream.original_network_id = streams.U16();
    stream.descriptors = ReadDescriptors(streams, streams.U16() & 0x0FFFu);
    nit.transport_streams.push_back(std::move(stream));
  }
  // A failure inside the loop does not reach the outer reader, so Whole alone would miss it.
  if (!streams.ok()) return std::nullopt;
  return Whole(in, nit);
}

Bytes Nit::Write() const {
  // The streams are serialized first because their total length stands ahead of them in the body.
  // One stream without descriptors takes 6 bytes, giving a length field of 0xF006.
  ByteWriter loop = BodyWriter();
  for (const NitTransportStream& s : transport_streams) {
    loop.U16(s.transport_stream_id);
    loop.U16(s.original_network_id);
    WriteDescriptorLoop(loop, s.descriptors);
  }
  const std::vector<std::uint8_t> loop_bytes = loop.Take();
  ByteWriter body = BodyWriter();
  WriteDescriptorLoop(body, network_descriptors);
  body.U16(static_cast<std::uint16_t>(kReservedLengthBits | (loop_bytes.size() & 0x0FFF)));
  body.Bytes(loop_bytes.data(), loop_bytes.size());
  return LongSection({actual ? kTableNitActual : kTableNitOther, network_id, version, current_next, section_number,
                      last_section_number},
                     body.Take(), true);
}

std::optional<Sdt> Sdt::Parse(std::span<const std::uint8_t> section) {
  const auto view = SectionOf(section, kTableSdtActual, kTableSdtOther);
  // The two ids are the ends of a range that SectionOf accepts whole, so ids between them have to
  // be turned away here.
  if (!view || (view->header.table_id != kTableSdtActual && view->header.table_id != kTableSdtOther)) {
    return std::nullopt;
  }
  Sdt sdt;
  sdt.actual = view->header.table_id == kTableSdtActual;
  sdt.transport_stream_id = view->header.table_id_extension;
  TakeNumbering(view->header, sdt);
  ByteReader in(view->body, ByteOrder::kBigEndian);
  sdt.original_network_id = in.U16();
  in.Skip(1);  // reserved_future_use
  while (in.ok() && in.remaining() > 0) {
    SdtService service;
    service.service_id = in.U16();
    // Bit 1 is the schedule flag and bit 0 present/following; the six reserved bits are ignored
    // here and written as ones, so present/following alone goes out as 0xFD.
    const std::uint8_t flags = in.U8();
    service.eit_schedule = (flags & 2) != 0;
    service.eit_present_following = (flags & 1) != 0;
    service.descriptors = ReadStatusAndLoop(in, service.running_status, service.free_ca_mode);
    sdt.services.push_back(std::move(service));
  }
  return Whole(in, sdt);
}

Bytes Sdt::Write() const {
  ByteWriter body = BodyWriter();
  body.U16(original_network_id);
  body.U8(kReservedByte);
  for (const SdtService& s : services) {
    body.U16(s.service_id);
    body.U8(static_cast<std::uint8_t>(0xFC | (s.eit_schedule ? 2 : 0) | (s.eit_present_following ? 1 : 0)));
    WriteStatusAndLoop(body, s.running_status, s.free_ca_mode, s.descriptors);
  }
  return LongSection({actual ? kTableSdtActual : kTableSdtOther, transport_stream_id, version, current_next,
                      section_number, last_section_number},
                     body.Take(), true);
}

std::optional<Eit> Eit::Parse(std::span<const std::uint8_t> section) {
  const auto view = SectionOf(section, kTableEitPfActual, kTableEitLast);
  if (!view) return std::nullopt;
  Eit eit;
  // The range covers many table ids, so the id itself is kept instead of an actual/other flag, and
  // Write puts it back. Parse accepts the result only if the id is still within that range.
  eit.table_id = view->header.table_id;
  eit.service_id = view->header.table_id_extension;
  TakeNumbering(view->header, eit);
  ByteReader in(view->body, ByteOrder::kBigEndian);
  eit.transport_stream_id = in.U16();
  eit.original_network_id = in.U16();
  eit.segment_last_section_number = in.U8();
  eit.last_table_id = in.U8();
  while (in.ok() && in.remaining() > 0) {
    // An event has 12 fixed bytes before its descriptors: id 2, start time 5, duration 3, and 2
    // for status and loop length.
    EitEvent event;
    event.event_id = in.U16();
    event.start_time = ReadTime(in);
    event.duration = in.U24();
    event.descriptors = ReadStatusAndLoop(in, event.running_status, event.free_ca_mode);
    eit.events.push_back(std::move(event));
  }
  return Whole(in, eit);
}

Bytes Eit::Write() const {
  ByteWriter body = BodyWriter();
  body.U16(transport_stream_id);
  body.U16(original_network_id);
  body.U8(segment_last_section_number);
  body.U8(last_table_id);
  for (const EitEvent& e : events) {
    body.U16(e.event_id);
    WriteTime(body, e.start_time);
    WriteDuration(body, e.duration);
    WriteStatusAndLoop(body, e.running_status, e.free_ca_mode, e.descriptors);
  }
  return LongSection({table_id, service_id, version, current_next, section_number, last_section_number}, body.Take(),
                     true);
}

std::optional<Tdt> Tdt::Parse(std::span<const std::uint8_t> section) {
  const std::size_t size = SectionSize(section);
  // The size tests come first so that the indexing after them stays inside the span. A TDT is
  // exactly 8 bytes with the syntax indicator clear; bytes after those 8 are ignored.
  if (size != kShortSectionHeader + kTimeBytes || section.size() < size || section[0] != kTableTdt ||
      (section[1] & 0x80) != 0) {
    return std::nullopt;
  }
  ByteReader in(section.subspan(kShortSectionHeader, kTimeBytes), ByteOrder::kBigEndian);
  // Whole is not needed, as the reader spans exactly the 5 bytes that ReadTime takes.
  return Tdt{ReadTime(in)};
}

Bytes Tdt::Write() const {
  ByteWriter out = BodyWriter();
  out.U8(kTableTdt);
  out.U8(kShortSectionFlags);
  // The length of 5 fits in this byte, so the top four length bits in the flags byte stay 0.
  out.U8(static_cast<std::uint8_t>(kTimeBytes));
  WriteTime(out, utc_time);
  return out.Take();
}

std::optional<Tot> Tot::Parse(std::span<const std::uint8_t> section) {
  const std::size_t size = SectionSize(section);
  // The smallest TOT is 14 bytes: header 3, time 5, loop length 2 and CRC 4. Unlike the TDT it
  // ends in a CRC, checked over the section's own size and not over bytes that follow it.
  if (size < kShortSectionHeader + kTimeBytes + 2 + kSectionCrcSize || section.size() < size ||
      section[0] != kTableTot || (section[1] & 0x80) != 0 || !SectionCrcValid(section.first(size))) {
    return std::nullopt;
  }
  // Header and CRC are cut off, leaving 7 bytes in the smallest case, so Whole can demand that the
  // descriptor loop ends exactly where the CRC begins.
  ByteReader in(section.subspan(kShortSectionHeader, size - kShortSectionHeader - kSectionCrcSize),
                ByteOrder::kBigEndian);
  Tot tot;
  tot.utc_time = ReadTime(in);
  tot.descriptors = ReadDescriptors(in, in.U16() & 0x0FFFu);
  return Whole(in, tot);
}

Bytes Tot::Write() const {
  ByteWriter body = BodyWriter();
  WriteTime(body, utc_time);
  WriteDescriptorLoop(body, descriptors);
  const std::vector<std::uint8_t> fields = body.Take();
  // The section length counts what follows it, CRC included: with no descriptors 7 + 4 = 11,
  // written as 0x70 0x0B.
  const std::size_t length = fields.size() + kSectionCrcSize;
  ByteWriter out = BodyWriter();
  out.U8(kTableTot);
  out.U8(static_cast<std::uint8_t>(kShortSectionFlags | ((length >> 8) & 0x0F)));
  out.U8(static_cast<std::uint8_t>(length));
  out.Bytes(fields.data(), fields.size());
  Bytes section = out.Take();
  // The CRC covers the header as well, so the length must be final before this point. It is
  // appended highest byte first.
  const std::uint32_t crc = Crc32Mpeg2(section);
  for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<std::uint8_t>(crc >> shift));
  return section;
}

}  // namespace zun::systems
