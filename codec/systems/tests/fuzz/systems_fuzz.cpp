// The systems layer on arbitrary bytes: each 188-byte packet's header and payload, which
// must stay inside the packet and write back to the same header; each 5-byte time stamp,
// which must encode back to itself; the CRC, which must close the input as a section; and
// the input read as each table, whose parse written back must parse to the same table, with
// every descriptor of a known kind written back to the same descriptor; and the input after
// a pack and a system header start code, whose headers read must write back to the same
// headers and be as long as their first bytes say; and the input's packets through the
// section assembler, whose sections must be whole by their length and within its limit; and
// the input after a packet start code prefix read as a PES header, whose payload must start
// inside the bytes, after the header's own fields, with its time stamps read from there; and
// each packet's adaptation field, which must fit the packet, write back to the same field with
// the same length and flags bytes, and agree with where the payload starts; and the input
// read as a DVB text, whose characters must all be code points, the same as UTF-8 and as
// wide characters, with a line break read as a new line or a space and nothing else changed.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "systems/adaptation_field.h"
#include "systems/crc32.h"
#include "systems/descriptors.h"
#include "systems/dvb_text.h"
#include "systems/pes_header.h"
#include "systems/program_stream.h"
#include "systems/section_assembler.h"
#include "systems/tables.h"
#include "systems/time_stamp.h"
#include "systems/ts_packet.h"

namespace {

using namespace zun::systems;

template <class T>
void CheckDescriptor(const Descriptor& descriptor) {
  const std::optional<T> parsed = T::Parse(descriptor);
  if (parsed && !(T::Parse(parsed->Write()) == parsed)) std::abort();
}

void CheckDescriptors(const std::vector<Descriptor>& descriptors) {
  for (const Descriptor& descriptor : descriptors) {
    CheckDescriptor<LanguageDescriptor>(descriptor);
    CheckDescriptor<NetworkNameDescriptor>(descriptor);
    CheckDescriptor<ServiceDescriptor>(descriptor);
    CheckDescriptor<ShortEventDescriptor>(descriptor);
    CheckDescriptor<ExtendedEventDescriptor>(descriptor);
    CheckDescriptor<ComponentDescriptor>(descriptor);
    CheckDescriptor<ContentDescriptor>(descriptor);
    CheckDescriptor<ParentalRatingDescriptor>(descriptor);
    CheckDescriptor<TeletextDescriptor>(descriptor);
    CheckDescriptor<LocalTimeOffsetDescriptor>(descriptor);
  }
}

template <class T>
std::optional<T> CheckTable(std::span<const std::uint8_t> section) {
  const std::optional<T> parsed = T::Parse(section);
  if (parsed && !(T::Parse(parsed->Write()) == parsed)) std::abort();
  return parsed;
}

void CheckTables(std::span<const std::uint8_t> section) {
  if (const auto pat = CheckTable<Pat>(section); pat && pat->programs.size() * 4 + 12 != SectionSize(section)) {
    std::abort();
  }
  if (const auto pmt = CheckTable<Pmt>(section)) {
    CheckDescriptors(pmt->program_descriptors);
    for (const PmtStream& stream : pmt->streams) CheckDescriptors(stream.descriptors);
  }
  if (const auto nit = CheckTable<Nit>(section)) {
    CheckDescriptors(nit->network_descriptors);
    for (const NitTransportStream& stream : nit->transport_streams) CheckDescriptors(stream.descriptors);
  }
  if (const auto sdt = CheckTable<Sdt>(section)) {
    for (const SdtService& service : sdt->services) CheckDescriptors(service.descriptors);
  }
  if (const auto eit = CheckTable<Eit>(section)) {
    for (const EitEvent& event : eit->events) CheckDescriptors(event.descriptors);
  }
  CheckTable<Tdt>(section);
  if (const auto tot = CheckTable<Tot>(section)) CheckDescriptors(tot->descriptors);
  const DvbText text = DvbText::Parse(section);
  const std::vector<std::uint8_t> written = text.Write();
  if (!std::equal(written.begin(), written.end(), section.begin(), section.end())) std::abort();
}

void CheckProgramStreamHeaders(std::span<const std::uint8_t> input) {
  for (const std::uint8_t code : {kPackStartCode, kSystemHeaderStartCode}) {
    std::vector<std::uint8_t> bytes{0, 0, 1, code};
    bytes.insert(bytes.end(), input.begin(), input.end());
    if (const auto pack = PackHeader::Parse(bytes)) {
      if (!(PackHeader::Parse(pack->Write()) == pack) || PackHeaderSize(bytes) != pack->Size()) std::abort();
    }
    if (const auto header = SystemHeader::Parse(bytes)) {
      if (!(SystemHeader::Parse(header->Write()) == header) || SystemHeaderSize(bytes) != header->Size()) std::abort();
    }
  }
}

void CheckPesHeader(std::span<const std::uint8_t> input) {
  std::vector<std::uint8_t> bytes{0, 0, 1};
  bytes.insert(bytes.end(), input.begin(), input.end());
  const auto header = ParsePesHeader(bytes);
  if (!header) return;
  if (header->payload_offset < kPesPrefixSize || header->payload_offset > bytes.size()) std::abort();
  if (header->packet_length != 0 && header->payload_offset > kPesPrefixSize + header->packet_length) std::abort();
  if (header->stream_id != bytes[3]) std::abort();
  if (header->form == PesForm::kMpeg2 && header->payload_offset != kPesMpeg2HeaderStart + bytes[8]) std::abort();
  if ((header->pts && *header->pts > kTimeStampMask) || (header->dts && *header->dts > kTimeStampMask)) std::abort();
  if (header->dts && header->pts_dts_flags != 3) std::abort();
  if (header->form == PesForm::kHeaderless && (header->pts_dts_flags != 0 || header->payload_offset != kPesPrefixSize))
    std::abort();
  // A header whose stamps were all read, written again without its stuffing, reads back the same.
  if ((header->pts_dts_flags >= 2 && !header->pts) || (header->pts_dts_flags == 3 && !header->dts)) return;
  const PesHeaderFields fields{.stream_id = header->stream_id,
                               .packet_length = header->packet_length,
                               .form = header->form,
                               .pts = header->pts,
                               .dts = header->dts};
  std::vector<std::uint8_t> written;
  WritePesHeader(fields, written);
  const auto again = ParsePesHeader(written);
  if (!again || written.size() != PesHeaderSize(fields) || again->payload_offset != written.size() ||
      again->stream_id != header->stream_id || again->packet_length != header->packet_length ||
      again->form != header->form || again->pts != header->pts || again->dts != header->dts ||
      again->pts_dts_flags != header->pts_dts_flags)
    std::abort();
}

// The packet's adaptation field read, written again and read back: the same field, the same
// length and flags bytes, and the payload right after it when the packet has both.
void CheckAdaptationField(const std::uint8_t* packet, const TsHeader& header, std::span<const std::uint8_t> payload) {
  const std::optional<AdaptationField> field = ParseAdaptationField(packet, header);
  if (!field) return;
  if (kTsHeaderSize + field->Size() > kTsPacketSize) std::abort();
  if (header.adaptation_control == kAfcBoth && !payload.empty() &&
      payload.data() != packet + kTsHeaderSize + field->Size())
    std::abort();
  std::array<std::uint8_t, kTsPacketSize - kTsHeaderSize> written{};
  if (WriteAdaptationField(*field, written) != field->Size()) std::abort();
  if (!(ParseAdaptationField(std::span<const std::uint8_t>(written)) == field)) std::abort();
  // The length and flags bytes come back as they were (the PCR's reserved bits may not).
  const std::size_t fixed = std::min<std::size_t>(field->Size(), kPcrOffsetInField);
  if (!std::equal(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(fixed), packet + kTsHeaderSize))
    std::abort();
}

// The code points of well-formed UTF-8, or nothing when a byte is out of place.
std::optional<std::u32string> ReadUtf8(const std::string& text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return std::nullopt;
    static constexpr std::uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code = lead & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<std::uint8_t>(text[at + i]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = code << 6 | (next & 0x3F);
    }
    static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kShortest[length]) return std::nullopt;
    out.push_back(code);
    at += length;
  }
  return out;
}

void CheckDvbText(std::span<const std::uint8_t> input) {
  const std::u32string decoded = DecodeDvbText(input);
  for (const char32_t code : decoded) {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || (code < 0x20 && code != U'\n')) std::abort();
  }
  if (ReadUtf8(DvbTextToUtf8(input)) != decoded) std::abort();
  const std::wstring wide = DvbTextToWide(input);
  if (!std::equal(wide.begin(), wide.end(), decoded.begin(), decoded.end())) std::abort();
  std::u32string one_line = DecodeDvbText(input, DvbLineBreak::kSpace);
  std::u32string broken = decoded;
  std::replace(broken.begin(), broken.end(), U'\n', U' ');
  if (one_line != broken) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zun::systems;
  CheckTables({data, size});
  CheckProgramStreamHeaders({data, size});
  CheckPesHeader({data, size});
  CheckDvbText({data, size});
  // The same bytes closed by their CRC, so the long-section tables read further.
  std::vector<std::uint8_t> closed(data, data + size);
  if (closed.size() >= 3) {
    const std::size_t length = closed.size() + kSectionCrcSize - 3;  // what follows the length field
    closed[1] = static_cast<std::uint8_t>((closed[1] & 0xF0) | ((length >> 8) & 0x0F));
    closed[2] = static_cast<std::uint8_t>(length);
  }

  for (std::size_t at = 0; at + kTsPacketSize <= size; at += kTsPacketSize) {
    const std::uint8_t* packet = data + at;
    const TsHeader header = ParseTsHeader(packet);
    const std::span<const std::uint8_t> payload = TsPayload(packet, header);
    if (!payload.empty() &&
        (payload.data() < packet + kTsHeaderSize || payload.data() + payload.size() != packet + kTsPacketSize))
      std::abort();
    std::array<std::uint8_t, kTsHeaderSize> written{};
    WriteTsHeader(header, written.data());
    if (!(ParseTsHeader(written.data()) == header)) std::abort();
    for (std::size_t i = 1; i < kTsHeaderSize; ++i) {
      if (written[i] != packet[i]) std::abort();
    }
    CheckAdaptationField(packet, header, payload);
  }
  constexpr std::size_t kAssemblyLimit = 1024;
  SectionAssembler assembler(kAssemblyLimit);
  for (std::size_t at = 0; at + kTsPacketSize <= size; at += kTsPacketSize) {
    assembler.Push(data + at, [](std::span<const std::uint8_t> section) {
      if (section.size() > kAssemblyLimit || SectionSize(section) != section.size()) std::abort();
    });
  }
  for (std::size_t at = 0; at + kTimeStampBytes <= size; at += kTimeStampBytes) {
    const std::uint64_t value = ReadTimeStamp(data + at);
    if (value > kTimeStampMask) std::abort();
    const TimeStampField field = EncodeTimeStamp(static_cast<std::uint8_t>(data[at] >> 4), value);
    if (ReadTimeStamp(field.data()) != value || !TimeStampMarkersSet(field.data())) std::abort();
    if (TimeStampMarkersSet(data + at) &&
        field != TimeStampField{data[at], data[at + 1], data[at + 2], data[at + 3], data[at + 4]})
      std::abort();
  }
  std::vector<std::uint8_t> section(data, data + size);
  const std::uint32_t crc = Crc32Mpeg2(section);
  for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<std::uint8_t>(crc >> shift));
  if (!SectionCrcValid(section)) std::abort();
  if (closed.size() >= 3 && closed.size() + 4 <= kMaxSectionSize) {
    const std::uint32_t closing = Crc32Mpeg2(closed);
    for (int shift = 24; shift >= 0; shift -= 8) closed.push_back(static_cast<std::uint8_t>(closing >> shift));
    CheckTables(closed);
  }
  return 0;
}
