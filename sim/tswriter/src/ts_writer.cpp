/*
 * Builds an MPEG transport stream in memory and takes one apart again. Tables and PES packets are
 * first made as plain byte vectors; WriteSection, WriteSectionsPacked and WritePes cut them into
 * payloads, and WritePacket turns each payload into one packet at the end of bytes_. continuity_
 * holds, per PID, the counter for the next packet with payload, so the packets of a PID must be
 * written in stream order. Take hands out the bytes but keeps the counters. The reading functions
 * at the end need no writer and step through the stream packet by packet.
 */
#include "tswriter/ts_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "systems/adaptation_field.h"
#include "systems/crc32.h"
#include "systems/pes_header.h"
#include "systems/time_stamp.h"
#include "systems/ts_packet.h"

namespace zun::tswriter {
namespace {

constexpr std::size_t kTsHeaderSize = 4;
constexpr std::uint8_t kStuffingByte = 0xFF;

// Bytes are appended by growing the vector and copying into it (gcc 12 at -O3 warns
// falsely about range inserts into a byte vector).
void AppendBytes(Bytes& out, const void* bytes, std::size_t size) {
  if (size == 0) return;
  const std::size_t at = out.size();
  // Growing may move the buffer, so the source must not lie inside out, and data() is read only
  // afterwards.
  out.resize(at + size);
  std::memcpy(out.data() + at, bytes, size);
}

// Bytes of the adaptation field (length byte included) of `length` (its flags, PCR, then
// stuffing).
Bytes AdaptationBytes(AdaptationField field, std::size_t length) {
  // The length byte does not count itself, so the result is one byte longer than length. The field
  // is a copy, and the caller's own length is left alone.
  field.length = length;
  Bytes out(field.Size());
  systems::WriteAdaptationField(field, out);
  return out;
}

// The bytes of the shortest field that holds the flags and the PCR.
std::size_t AdaptationSize(const AdaptationField& field) {
  return field.MinimumLength() + 1;
}

}  // namespace

std::uint32_t Crc32Mpeg2(std::span<const std::uint8_t> data) {
  return systems::Crc32Mpeg2(data);
}

Descriptor LanguageDescriptor(std::string_view language, std::uint8_t audio_type) {
  return systems::LanguageDescriptor{std::string(language), audio_type}.Write();
}

Descriptor TeletextDescriptor(const std::vector<TeletextEntry>& entries) {
  return systems::TeletextDescriptor{entries}.Write();
}

Descriptor ServiceDescriptor(std::uint8_t service_type, std::string_view provider, std::string_view name) {
  return systems::ServiceDescriptor{service_type, std::string(provider), std::string(name)}.Write();
}

Descriptor ShortEventDescriptor(std::string_view language, std::string_view event_name, std::string_view text) {
  return systems::ShortEventDescriptor{std::string(language), std::string(event_name), std::string(text)}.Write();
}

Descriptor ExtendedEventDescriptor(std::uint8_t number, std::uint8_t last_number, std::string_view language,
                                   std::string_view text) {
  // The empty braces leave the member between language and text empty, so only free text is passed
  // on.
  return systems::ExtendedEventDescriptor{number, last_number, std::string(language), {}, std::string(text)}.Write();
}

Descriptor ContentDescriptor(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& items) {
  return systems::ContentDescriptor{items}.Write();
}

Descriptor ParentalRatingDescriptor(const std::vector<std::pair<std::string, std::uint8_t>>& ratings) {
  return systems::ParentalRatingDescriptor{ratings}.Write();
}

Bytes PatSection(std::uint16_t transport_stream_id, const std::vector<PatProgram>& programs, std::uint8_t version,
                 std::uint8_t section_number, std::uint8_t last_section_number) {
  return systems::Pat{transport_stream_id, programs, version, section_number, last_section_number}.Write();
}

void AppendTimestamp(Bytes& out, std::uint8_t prefix, std::uint64_t value) {
  const systems::TimeStampField field = systems::EncodeTimeStamp(prefix, value);
  AppendBytes(out, field.data(), field.size());
}

// Builds one PES packet. A DTS is passed on only together with a PTS. The length field is 0 for an
// unbounded packet, and length_override wins over both that and the computed value.
Bytes PesPacket(std::uint8_t stream_id, std::span<const std::uint8_t> payload, const PesOptions& options) {
  systems::PesHeaderFields fields{.stream_id = stream_id,
                                  .form = systems::PesForm::kMpeg2,
                                  .pts = options.pts,
                                  .dts = options.pts ? options.dts : std::nullopt,
                                  .data_alignment = options.data_alignment,
                                  .stuffing = options.header_stuffing};
  // The length counts what follows the fixed prefix, so the prefix is taken off the header size.
  // ElementaryStreamOfPid adds it back to find the end of the packet.
  const std::size_t packet_length = systems::PesHeaderSize(fields) - systems::kPesPrefixSize + payload.size();
  // An override skips this check because it replaces the computed length, so the narrowing cast
  // below cannot matter then.
  if (!options.unbounded && !options.length_override && packet_length > 0xFFFF) {
    throw std::invalid_argument("PES packet longer than 65535 bytes needs unbounded");
  }
  fields.packet_length = static_cast<std::uint16_t>(options.unbounded ? 0 : packet_length);
  if (options.length_override) fields.packet_length = *options.length_override;
  Bytes out;
  systems::WritePesHeader(fields, out);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Appends exactly one packet and returns its index. A payload shorter than the room is filled up
// by widening the adaptation field, never by bytes after the payload. A payload that does not fit
// throws before the counter or bytes_ has changed.
std::size_t TsWriter::WritePacket(std::uint16_t pid, std::span<const std::uint8_t> payload,
                                  const TsPacketOptions& options) {
  constexpr std::size_t kRoom = kTsPacketSize - kTsHeaderSize;
  const bool has_payload = !payload.empty();
  std::optional<AdaptationField> adaptation = options.adaptation;
  // A packet has to carry a payload or an adaptation field, so an empty payload forces a field,
  // which then fills the whole room.
  if (!has_payload && !adaptation) adaptation = AdaptationField{};
  const std::size_t base_af = adaptation ? AdaptationSize(*adaptation) : 0;
  if (base_af + payload.size() > kRoom) {
    // A payload that fills the packet without an adaptation field is fine; otherwise it is too long.
    if (adaptation || payload.size() > kRoom) throw std::invalid_argument("TS payload does not fit the packet");
  }
  if (!adaptation && payload.size() < kRoom) adaptation = AdaptationField{};

  Bytes af;
  if (adaptation) {
    // The field takes all the room the payload leaves, its length byte included. A payload of 100
    // bytes leaves 84, so the length is 83 and the packet comes to 4 + 84 + 100 = 188 bytes.
    const std::size_t left = kRoom - payload.size();
    // One byte left: an adaptation field of length 0, no flags.
    af = left == 1 ? AdaptationBytes({}, 0) : AdaptationBytes(*adaptation, left - 1);
  }

  std::uint8_t cc;
  // A PID seen for the first time starts at 0. An explicit counter in the options is used for this
  // packet only and does not move the stored one.
  auto& counter = continuity_[pid];
  if (options.continuity_counter) {
    cc = *options.continuity_counter & 0x0F;
  } else {
    // A packet without payload repeats the counter of the last payload packet of its PID.
    if (has_payload) {
      cc = counter;
      counter = static_cast<std::uint8_t>((counter + 1) & 0x0F);
    } else {
      // The stored value is the next one to use, so adding 15 modulo 16 steps back by one: 5 gives
      // 4, and 0 gives 15.
      cc = static_cast<std::uint8_t>((counter + 0x0F) & 0x0F);
    }
  }
  // Bit 1 announces the adaptation field and bit 0 the payload. At least one is set, because an
  // empty payload has forced a field above.
  const std::uint8_t control = static_cast<std::uint8_t>((af.empty() ? 0 : 2) | (has_payload ? 1 : 0));
  // Taken before the bytes are appended, so it names the packet being written.
  const std::size_t index = PacketCount();
  systems::TsHeader header;
  header.transport_error = options.transport_error;
  header.payload_unit_start = options.payload_unit_start;
  header.priority = options.priority;
  header.pid = pid;
  header.scrambling = options.scrambling;
  header.adaptation_control = control;
  header.continuity = cc;
  bytes_.resize(bytes_.size() + kTsHeaderSize);
  systems::WriteTsHeader(header, bytes_.data() + bytes_.size() - kTsHeaderSize);
  bytes_.insert(bytes_.end(), af.begin(), af.end());
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  return index;
}

// Writes one section starting in a packet of its own. With the pointer_field, a 200-byte section
// makes 201 bytes: 184 in the first packet, then 17 and 167 stuffing bytes in the second.
void TsWriter::WriteSection(std::uint16_t pid, std::span<const std::uint8_t> section, std::uint8_t scrambling) {
  constexpr std::size_t kRoom = kTsPacketSize - kTsHeaderSize;
  Bytes data;
  data.push_back(0);  // pointer_field
  data.insert(data.end(), section.begin(), section.end());
  std::size_t offset = 0;
  bool first = true;
  while (offset < data.size()) {
    Bytes payload(data.begin() + static_cast<std::ptrdiff_t>(offset),
                  data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), offset + kRoom)));
    offset += payload.size();
    // Section data may be followed by 0xFF stuffing, so the payload is filled here and WritePacket
    // has no reason to add an adaptation field.
    payload.resize(kRoom, kStuffingByte);
    TsPacketOptions options;
    options.payload_unit_start = first;
    options.scrambling = scrambling;
    WritePacket(pid, payload, options);
    first = false;
  }
}

// Writes sections back to back, so that one packet can hold the end of one and the start of the
// next. starts records where each section begins in the joined data.
void TsWriter::WriteSectionsPacked(std::uint16_t pid, const std::vector<Bytes>& sections) {
  constexpr std::size_t kRoom = kTsPacketSize - kTsHeaderSize;
  Bytes data;
  std::vector<std::size_t> starts;
  for (const Bytes& section : sections) {
    starts.push_back(data.size());
    data.insert(data.end(), section.begin(), section.end());
  }
  std::size_t offset = 0;
  std::size_t next_start = 0;  // index into starts
  // Each pass writes one packet. Starts that lie before offset have already been sent, so
  // next_start moves on to the first section that begins in this packet or later.
  while (offset < data.size()) {
    while (next_start < starts.size() && starts[next_start] < offset) ++next_start;
    // A section starting within this packet's reach: the pointer_field takes a byte.
    const bool unit_start = next_start < starts.size() && starts[next_start] < offset + kRoom - 1;
    Bytes payload;
    std::size_t room = kRoom;
    if (unit_start) {
      // Counts the bytes of the previous section that come before the new one. With sections of
      // 200 and 100 bytes the first packet takes 183, so the second begins with pointer 200 - 183
      // = 17. Further sections in the same packet need no pointer.
      payload.push_back(static_cast<std::uint8_t>(starts[next_start] - offset));
      --room;
    }
    // With a pointer_field 183 data bytes fit, at distances 0 to 182 from offset. A start at
    // distance 183 therefore gets no pointer here, and the cut below ends this packet just before
    // it.
    std::size_t take = std::min(room, data.size() - offset);
    // A section that would start in the last byte of a packet without a pointer_field
    // starts in the next packet instead, after stuffing.
    if (!unit_start && next_start < starts.size()) take = std::min(take, starts[next_start] - offset);
    // The payload may already hold the pointer_field, so the data is copied behind it, into the
    // last take bytes.
    payload.resize(payload.size() + take);
    std::memcpy(payload.data() + payload.size() - take, data.data() + offset, take);
    offset += take;
    payload.resize(kRoom, kStuffingByte);
    WritePacket(pid, payload, {.payload_unit_start = unit_start});
  }
}

// Cuts a PES packet into transport packets. The optional field goes only into the first one and
// reduces its room. The last packet is filled by WritePacket: 300 bytes without a field split into
// 184 and 116, the second with 68 bytes of adaptation field.
void TsWriter::WritePes(std::uint16_t pid, std::span<const std::uint8_t> pes,
                        const std::optional<AdaptationField>& first, std::uint8_t scrambling) {
  constexpr std::size_t kRoom = kTsPacketSize - kTsHeaderSize;
  std::size_t offset = 0;
  bool is_first = true;
  // The is_first test lets an empty PES packet still produce one packet, which can carry a PCR
  // without payload.
  while (offset < pes.size() || is_first) {
    TsPacketOptions options;
    options.payload_unit_start = is_first;
    options.scrambling = scrambling;
    std::size_t room = kRoom;
    if (is_first && first) {
      options.adaptation = first;
      room -= AdaptationSize(*first);
    }
    const std::size_t take = std::min(room, pes.size() - offset);
    WritePacket(pid, pes.subspan(offset, take), options);
    offset += take;
    is_first = false;
  }
}

void TsWriter::WriteNullPacket() {
  // A full payload keeps WritePacket from adding an adaptation field.
  const Bytes fill(kTsPacketSize - kTsHeaderSize, kStuffingByte);
  WritePacket(kPidNull, fill);
}

// Appends bytes unchecked and leaves the counters alone. A length that is not a multiple of the
// packet size shifts later packets off the grid on which PayloadOfPid reads.
void TsWriter::WriteRaw(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::uint8_t TsWriter::NextContinuityCounter(std::uint16_t pid) const {
  // Uses find because operator[] would insert an entry, which a const method cannot do. An unused
  // PID reports 0, the value WritePacket would start with.
  const auto it = continuity_.find(pid);
  return it == continuity_.end() ? 0 : it->second;
}

void TsWriter::SetContinuityCounter(std::uint16_t pid, std::uint8_t value) {
  continuity_[pid] = value & 0x0F;
}

Bytes TsWriter::Take() {
  Bytes out = std::move(bytes_);
  // A moved-from vector has no specified content, so it is cleared before the writer goes on. The
  // counters stay, and the next chunk continues each PID without a jump.
  bytes_.clear();
  return out;
}

// Writes the PAT, then one PMT per program, then the SDT. A program without a name is listed in
// the PAT and gets its PMT but no SDT entry; if no program has a name, no SDT is written.
void WritePsi(TsWriter& writer, const MultiplexTables& multiplex) {
  std::vector<PatProgram> pat;
  Sdt sdt;
  sdt.transport_stream_id = multiplex.transport_stream_id;
  sdt.original_network_id = multiplex.original_network_id;
  for (const ProgramTables& p : multiplex.programs) {
    pat.push_back({p.pmt.program_number, p.pmt_pid});
    if (!p.name.empty()) {
      SdtService service;
      service.service_id = p.pmt.program_number;
      service.eit_schedule = p.eit_schedule;
      service.eit_present_following = p.eit_present_following;
      service.descriptors.push_back(ServiceDescriptor(p.service_type, p.provider, p.name));
      sdt.services.push_back(std::move(service));
    }
  }
  writer.WriteSection(kPidPat, PatSection(multiplex.transport_stream_id, pat));
  for (const ProgramTables& p : multiplex.programs) writer.WriteSection(p.pmt_pid, PmtSection(p.pmt));
  if (!sdt.services.empty()) writer.WriteSection(kPidSdt, SdtSection(sdt));
}

// Reads one packet from the front of the span and ignores bytes beyond it. A short span or a wrong
// sync byte gives an empty result.
std::optional<TsPacketView> TsPacketView::Parse(std::span<const std::uint8_t> packet) {
  if (packet.size() < kTsPacketSize || packet[0] != kTsSyncByte) return std::nullopt;
  packet = packet.first(kTsPacketSize);
  const systems::TsHeader header = systems::ParseTsHeader(packet.data());
  TsPacketView view;
  view.transport_error = header.transport_error;
  view.payload_unit_start = header.payload_unit_start;
  view.pid = static_cast<std::uint16_t>(header.pid);
  view.scrambling = static_cast<std::uint8_t>(header.scrambling);
  view.continuity_counter = static_cast<std::uint8_t>(header.continuity);
  if (header.adaptation_control & systems::kAfcAdaptationOnly) {
    // Set from the header bits alone, so it stays true even if the field itself cannot be parsed.
    view.has_adaptation = true;
    if (const auto field = systems::ParseAdaptationField(packet.data(), header)) {
      view.discontinuity = field->discontinuity;
      view.pcr_base = field->pcr_base;
      view.pcr_extension = field->pcr_base ? field->pcr_extension : 0;
    }
  }
  view.payload = systems::TsPayload(packet.data(), header);
  return view;
}

// Joins the payloads of one PID as they are, with pointer_fields, PES headers and stuffing inside
// payloads left in. Packets that fail to parse are skipped without searching for a new sync
// position, and an incomplete packet at the end is ignored.
Bytes PayloadOfPid(std::span<const std::uint8_t> stream, std::uint16_t pid) {
  Bytes out;
  for (std::size_t offset = 0; offset + kTsPacketSize <= stream.size(); offset += kTsPacketSize) {
    const auto view = TsPacketView::Parse(stream.subspan(offset, kTsPacketSize));
    if (view && view->pid == pid) out.insert(out.end(), view->payload.begin(), view->payload.end());
  }
  return out;
}

Bytes ElementaryStreamOfPid(std::span<const std::uint8_t> stream, std::uint16_t pid) {
  // Gather each PES packet, then strip its header.
  Bytes out;
  Bytes pes;
  auto flush = [&] {
    if (const auto header = systems::ParsePesHeader(pes)) {
      std::size_t end = pes.size();
      // A length of 0 means unbounded, so everything gathered counts. Otherwise bytes beyond the
      // stated length are dropped, and min covers a packet that was cut short.
      if (header->packet_length != 0) end = std::min(end, systems::kPesPrefixSize + header->packet_length);
      // Without this test a header reaching past the end would give a reversed range.
      if (header->payload_offset < end)
        out.insert(out.end(), pes.begin() + static_cast<std::ptrdiff_t>(header->payload_offset),
                   pes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    pes.clear();
  };
  for (std::size_t offset = 0; offset + kTsPacketSize <= stream.size(); offset += kTsPacketSize) {
    const auto view = TsPacketView::Parse(stream.subspan(offset, kTsPacketSize));
    if (!view || view->pid != pid) continue;
    // The packet with the start flag already belongs to the next PES packet, so the old one is
    // flushed before its payload is added.
    if (view->payload_unit_start) flush();
    pes.insert(pes.end(), view->payload.begin(), view->payload.end());
  }
  // No further start flag follows the last PES packet, so it is flushed here.
  flush();
  return out;
}

}  // namespace zun::tswriter
