/*
 * Converts the adaptation field of a transport packet between its bytes and AdaptationField, with
 * the PCR packed and unpacked by a pair of helpers. Parsing proves from the length byte that the
 * flags and PCR are present before it reads them, and gives nothing otherwise. Writing makes all
 * its checks before the first byte goes out, so an exception leaves the output untouched.
 */
#include "systems/adaptation_field.h"

#include <algorithm>
#include <stdexcept>

namespace zun::systems {
namespace {

// The six bits between the base's lowest bit and the extension's top bit, set on writing and
// ignored on reading.
constexpr std::uint8_t kPcrReservedBits = 0x7E;

}  // namespace

Pcr ReadPcr(const std::uint8_t* field) {
  Pcr pcr;
  // The 33 bits of the base are four whole bytes and the top bit of the fifth. With field[4] =
  // 0xFE and field[5] = 0x0A the base ends in 1 and the extension is 10.
  pcr.base = std::uint64_t{field[0]} << 25 | std::uint64_t{field[1]} << 17 | std::uint64_t{field[2]} << 9 |
             std::uint64_t{field[3]} << 1 | field[4] >> 7;
  pcr.extension = static_cast<std::uint16_t>((field[4] & 1) << 8 | field[5]);
  return pcr;
}

PcrField EncodePcr(const Pcr& pcr) {
  const std::uint64_t base = pcr.base & (kPcrBaseModulus - 1);
  const unsigned extension = pcr.extension & 0x1FFu;
  return {static_cast<std::uint8_t>(base >> 25),
          static_cast<std::uint8_t>(base >> 17),
          static_cast<std::uint8_t>(base >> 9),
          static_cast<std::uint8_t>(base >> 1),
          static_cast<std::uint8_t>((base & 1) << 7 | kPcrReservedBits | extension >> 8),
          static_cast<std::uint8_t>(extension)};
}

std::optional<AdaptationField> ParseAdaptationField(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  AdaptationField field;
  field.length = bytes[0];
  // The length does not count its own byte, so a length equal to the size is already one byte
  // short.
  if (field.length > kAdaptationFieldMaxLength || field.length >= bytes.size()) return std::nullopt;
  // A zero length is a valid one-byte field without flags; bytes[1] may not exist then.
  if (field.length == 0) return field;
  const std::uint8_t flags = bytes[1];
  field.discontinuity = (flags & kAfDiscontinuity) != 0;
  field.random_access = (flags & kAfRandomAccess) != 0;
  field.es_priority = (flags & kAfPriority) != 0;
  field.optional_flags = flags & kAfOptionalFlags;
  if ((flags & kAfPcr) != 0) {
    if (field.length < 1 + kPcrBytes) return std::nullopt;
    const Pcr pcr = ReadPcr(&bytes[kPcrOffsetInField]);
    field.pcr_base = pcr.base;
    field.pcr_extension = pcr.extension;
  }
  return field;
}

std::optional<AdaptationField> ParseAdaptationField(const std::uint8_t* packet, const TsHeader& header) {
  // A bit test, so that it accepts both adaptation-only (2) and adaptation with payload (3).
  if ((header.adaptation_control & kAfcAdaptationOnly) == 0) return std::nullopt;
  return ParseAdaptationField(std::span(packet + kTsHeaderSize, kTsPacketSize - kTsHeaderSize));
}

std::size_t WriteAdaptationField(const AdaptationField& field, std::span<std::uint8_t> out) {
  if (field.length > kAdaptationFieldMaxLength) throw std::invalid_argument("adaptation field longer than a packet");
  // Length 0 passes below the minimum only when no flag is set, since it leaves no flags byte.
  if (field.length < field.MinimumLength() && (field.length != 0 || field.HasFlags()))
    throw std::invalid_argument("adaptation field too short for its fields");
  if (out.size() < field.Size()) throw std::invalid_argument("no room for the adaptation field");
  out[0] = static_cast<std::uint8_t>(field.length);
  if (field.length == 0) return field.Size();
  out[1] =
      static_cast<std::uint8_t>((field.discontinuity ? kAfDiscontinuity : 0) |
                                (field.random_access ? kAfRandomAccess : 0) | (field.es_priority ? kAfPriority : 0) |
                                (field.pcr_base ? kAfPcr : 0) | (field.optional_flags & kAfOptionalFlags));
  std::size_t at = kPcrOffsetInField;
  if (field.pcr_base) {
    const PcrField pcr = EncodePcr({*field.pcr_base, field.pcr_extension});
    std::copy(pcr.begin(), pcr.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    at += kPcrBytes;
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(field.Size()),
            kAdaptationStuffingByte);
  return field.Size();
}

}  // namespace zun::systems
