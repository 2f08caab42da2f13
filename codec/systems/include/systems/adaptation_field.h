// The adaptation field of a transport packet (ISO/IEC 13818-1 2.4.3.4, 2.4.3.5): its length,
// the discontinuity, random-access and priority flags, the program clock reference (a 33-bit
// base at 90 kHz and a 9-bit extension at 27 MHz) and the stuffing that fills the rest.
// The fields behind the other four flags (OPCR, splicing, private data, extension) are not
// read: their flags are kept and their bytes counted in the length.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "systems/ts_packet.h"

namespace zun::systems {

// The 27 MHz clock runs 300 ticks to each tick of the 90 kHz base.
inline constexpr std::uint64_t kPcrTicksPerBase = 300;
inline constexpr std::uint64_t kPcrBaseModulus = std::uint64_t{1} << 33;
inline constexpr std::size_t kPcrBytes = 6;
// The PCR's place in the field: after the length byte and the flags byte.
inline constexpr std::size_t kPcrOffsetInField = 2;
// The longest field: the packet after its header and the length byte.
inline constexpr std::size_t kAdaptationFieldMaxLength = kTsPacketSize - kTsHeaderSize - 1;
inline constexpr std::uint8_t kAdaptationStuffingByte = 0xFF;

// Flags of the field's second byte.
inline constexpr std::uint8_t kAfDiscontinuity = 0x80;
inline constexpr std::uint8_t kAfRandomAccess = 0x40;
inline constexpr std::uint8_t kAfPriority = 0x20;
inline constexpr std::uint8_t kAfPcr = 0x10;
inline constexpr std::uint8_t kAfOptionalFlags = 0x0F;  // OPCR, splicing, private data, extension

struct Pcr {
  std::uint64_t base = 0;       // 33 bits, 90 kHz
  std::uint16_t extension = 0;  // 9 bits, 0..299 in a valid stream

  // The clock in 27 MHz ticks.
  std::uint64_t Ticks() const { return base * kPcrTicksPerBase + extension; }
  // The clock of `ticks` (27 MHz), its base taken modulo 2^33.
  static Pcr FromTicks(std::uint64_t ticks) {
    return {(ticks / kPcrTicksPerBase) % kPcrBaseModulus, static_cast<std::uint16_t>(ticks % kPcrTicksPerBase)};
  }
  bool operator==(const Pcr&) const = default;
};

using PcrField = std::array<std::uint8_t, kPcrBytes>;

// The PCR of the kPcrBytes bytes at `field`; the six reserved bits are ignored.
Pcr ReadPcr(const std::uint8_t* field);
// The bytes of `pcr` (base cut to 33 bits, extension to 9), the reserved bits set.
PcrField EncodePcr(const Pcr& pcr);

struct AdaptationField {
  bool discontinuity = false;
  bool random_access = false;
  bool es_priority = false;
  std::optional<std::uint64_t> pcr_base = std::nullopt;  // 33 bits
  std::uint16_t pcr_extension = 0;                       // 9 bits, 0..299
  // The low four flags as they stand; their fields are not read or written (their bytes
  // are part of what follows the PCR).
  std::uint8_t optional_flags = 0;
  // adaptation_field_length: the bytes after the length byte. 0 is a field of the length
  // byte alone (no flags); otherwise the flags byte, the PCR and stuffing up to it.
  std::size_t length = 0;

  // The smallest length that holds the flags byte and the PCR; a field of no flag may also
  // have length 0.
  std::size_t MinimumLength() const { return 1 + (pcr_base ? kPcrBytes : 0); }
  bool HasFlags() const { return discontinuity || random_access || es_priority || pcr_base || optional_flags != 0; }
  // The bytes after the PCR: stuffing (and the unread fields of the optional flags).
  std::size_t Stuffing() const { return length - std::min(length, MinimumLength()); }
  // The bytes the field takes in a packet, the length byte included.
  std::size_t Size() const { return length + 1; }
  bool operator==(const AdaptationField&) const = default;
};

// The field at the start of `bytes` (its length byte first). Empty when the length runs past
// `bytes` or past kAdaptationFieldMaxLength, or the PCR flag is set in a field too short for
// the PCR. Stuffing is not checked for its value.
std::optional<AdaptationField> ParseAdaptationField(std::span<const std::uint8_t> bytes);

// The field of a packet of kTsPacketSize bytes: empty when its header says it has none or the
// field is damaged.
std::optional<AdaptationField> ParseAdaptationField(const std::uint8_t* packet, const TsHeader& header);

// Writes the field (Size() bytes) at the start of `out`: length, flags, the PCR when given,
// then kAdaptationStuffingByte up to the length. ParseAdaptationField reads it back as it
// was. Throws std::invalid_argument for a length under MinimumLength() (but for 0 without
// flags) or over
// kAdaptationFieldMaxLength, or for `out` shorter than Size(). Returns Size().
std::size_t WriteAdaptationField(const AdaptationField& field, std::span<std::uint8_t> out);

}  // namespace zun::systems
