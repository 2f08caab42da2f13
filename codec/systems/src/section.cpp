/*
 * Builds and parses long-form sections: an eight-byte header, a body and a CRC over both.
 * LongSection computes the length and appends the CRC last, over the finished bytes.
 * ParseLongSection goes the other way, trimming its input to the stated length and checking the
 * CRC before it reads a field.
 */
#include "systems/section.h"

#include <stdexcept>

#include "bytes/byte_stream.h"
#include "systems/crc32.h"

namespace zun::systems {
namespace {

constexpr std::size_t kBytesBeforeLength = 3;  // table_id and the 16 bits ending in the length
constexpr std::size_t kAfterLengthFixed = 5;   // extension, version byte, two section numbers
constexpr std::uint8_t kSyntaxIndicator = 0x80;
constexpr std::uint8_t kPrivateIndicator = 0x40;
constexpr std::uint8_t kReservedBits = 0x30;

}  // namespace

Bytes LongSection(const SectionHeader& header, std::span<const std::uint8_t> body, bool private_indicator,
                  std::optional<std::uint16_t> length_override) {
  // An empty body gives 5 + 0 + 4 = 9, written as B0 09 when the private bit is clear.
  const std::size_t section_length = kAfterLengthFixed + body.size() + kSectionCrcSize;
  if (section_length > kMaxSectionSize - kBytesBeforeLength) {
    throw std::invalid_argument("section longer than 4096 bytes");
  }
  // An override changes only the written length field, of which 12 bits are kept. The size check,
  // the body and the CRC still follow the real bytes.
  const unsigned length = length_override ? *length_override : static_cast<unsigned>(section_length);
  bytes::ByteWriter out(bytes::ByteOrder::kBigEndian);
  out.Reserve(kBytesBeforeLength + section_length);
  out.U8(header.table_id);
  out.U8(static_cast<std::uint8_t>(kSyntaxIndicator | (private_indicator ? kPrivateIndicator : 0) | kReservedBits |
                                   ((length >> 8) & 0x0F)));
  out.U8(static_cast<std::uint8_t>(length));
  out.U16(header.table_id_extension);
  // The two top bits are reserved and set; version wraps at 32.
  out.U8(static_cast<std::uint8_t>(0xC0 | ((header.version & 0x1F) << 1) | (header.current_next ? 1 : 0)));
  out.U8(header.section_number);
  out.U8(header.last_section_number);
  out.Bytes(body.data(), body.size());
  Bytes section = out.Take();
  const std::uint32_t crc = Crc32Mpeg2(section);
  for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<std::uint8_t>(crc >> shift));
  return section;
}

// The size the section claims, which may exceed the bytes given; 0 when the length is not there
// yet.
std::size_t SectionSize(std::span<const std::uint8_t> section) {
  if (section.size() < kBytesBeforeLength) return 0;
  return kBytesBeforeLength + (static_cast<std::size_t>(section[1] & 0x0F) << 8 | section[2]);
}

std::optional<LongSectionView> ParseLongSection(std::span<const std::uint8_t> section) {
  const std::size_t size = SectionSize(section);
  // The lower bound leaves room for header and CRC, so the body length taken below cannot go
  // negative.
  if (size < kLongSectionHeaderSize + kSectionCrcSize || size > section.size()) return std::nullopt;
  // Bytes after the section must go first, since the CRC check and the body's end both count from
  // the end of the span.
  section = section.first(size);
  if ((section[1] & kSyntaxIndicator) == 0 || !SectionCrcValid(section)) return std::nullopt;
  bytes::ByteReader in(section, bytes::ByteOrder::kBigEndian);
  LongSectionView view;
  view.header.table_id = in.U8();
  view.private_indicator = (in.U8() & kPrivateIndicator) != 0;
  in.Skip(1);
  view.header.table_id_extension = in.U16();
  const std::uint8_t version = in.U8();
  view.header.version = static_cast<std::uint8_t>((version >> 1) & 0x1F);
  view.header.current_next = (version & 1) != 0;
  view.header.section_number = in.U8();
  view.header.last_section_number = in.U8();
  view.body = in.View(in.remaining() - kSectionCrcSize);
  return view;
}

}  // namespace zun::systems
