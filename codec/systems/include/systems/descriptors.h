// Descriptors of the PSI/SI tables (ISO/IEC 13818-1 2.6, EN 300 468 6): a descriptor loop
// read into tag and body and written back, and the descriptors the suite reads or writes,
// each with a parse from and a write to its raw form that invert each other. Texts are the
// transmitted bytes, character-table selector included (systems/dvb_text.h reads it).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zun::systems {

inline constexpr std::uint8_t kTagLanguage = 0x0A;         // ISO/IEC 13818-1 2.6.18
inline constexpr std::uint8_t kTagNetworkName = 0x40;      // EN 300 468 6.2.27
inline constexpr std::uint8_t kTagService = 0x48;          // 6.2.33
inline constexpr std::uint8_t kTagShortEvent = 0x4D;       // 6.2.37
inline constexpr std::uint8_t kTagExtendedEvent = 0x4E;    // 6.2.15
inline constexpr std::uint8_t kTagComponent = 0x50;        // 6.2.8
inline constexpr std::uint8_t kTagContent = 0x54;          // 6.2.9
inline constexpr std::uint8_t kTagParentalRating = 0x55;   // 6.2.28
inline constexpr std::uint8_t kTagTeletext = 0x56;         // 6.2.43
inline constexpr std::uint8_t kTagLocalTimeOffset = 0x58;  // 6.2.20

inline constexpr std::size_t kMaxDescriptorBody = 255;

struct Descriptor {
  std::uint8_t tag = 0;
  std::vector<std::uint8_t> body;  // at most kMaxDescriptorBody bytes

  bool operator==(const Descriptor&) const = default;
};

// Tag, length and body of each descriptor, in order.
std::vector<std::uint8_t> SerializeDescriptors(const std::vector<Descriptor>& descriptors);

// The descriptors of a whole loop; nothing when one runs past the loop's end.
std::optional<std::vector<Descriptor>> ParseDescriptors(std::span<const std::uint8_t> loop);

// The first descriptor with `tag`, or none.
const Descriptor* FindDescriptor(const std::vector<Descriptor>& descriptors, std::uint8_t tag);

// A three-character language or country code as transmitted; a shorter one is written
// padded with spaces.
using LanguageCode = std::string;

// Each typed descriptor: Parse reads a descriptor of its tag (nothing for another tag or a
// body of the wrong form), Write makes one (std::invalid_argument when a text or list does
// not fit its length field).
struct LanguageDescriptor {
  LanguageCode language;
  std::uint8_t audio_type = 0;

  static std::optional<LanguageDescriptor> Parse(const Descriptor& descriptor);
  Descriptor Write() const;
  bool operator==(const LanguageDescriptor&) const = default;
};

struct NetworkNameDescriptor {
  std::string name;

  static std::optional<NetworkNameDescriptor> Parse(const Descriptor& descriptor);
  Descriptor Write() const;
  bool operator==(const NetworkNameDescriptor&) const = default;
};

struct ServiceDescriptor {
  std::uint8_t service_type = 0;
  std::string provider;
  std::string name;

  static std::optional<ServiceDescriptor> Parse(const Descriptor& descriptor);
  Descriptor Write() const;
  bool operator==(const ServiceDescriptor&) const = default;
};

struct ShortEventDescriptor {
  LanguageCode language;
  std::string name;
  std::string text;

  static std::optional<ShortEventDescriptor> Parse(const Descriptor& descriptor);
  Descriptor Write() const;
  bool operator==(const ShortEventDescriptor&) const = default;
};

struct ExtendedEventDescriptor {
  struct Item {
    std::string description;
    std::string text;
    bool operator==(const Item&) const = default;
  };
  std::uint8_t number = 0;       // 0..15
  std::uint8_t last_number = 0;  // 0..15
  LanguageCode language;
  std::vector<Item> items;
  std::string text;

  static std::optional<ExtendedEventDescriptor> Parse(const Descriptor& descriptor);
  Descriptor Write() const;
  bool operator==(const ExtendedEventDescriptor&) const = default;
};

struct ComponentDescriptor {
  std::uint8_t stream_content = 0;  // 0..15
  std::uint8_t component_type = 0;
  std::uint8_t component_tag = 0;
  LanguageCode language;
  std::string text;

  static std::optional<ComponentDescriptor> Parse(const Descriptor& descriptor);
  Descriptor Write() const;
  bool operator==(const ComponentDescriptor&) const = default;
};

struct ContentDescriptor {
  // (content_nibble_level_1 << 4 | level_2, user byte) pairs.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> items;

  static std::optional<ContentDescriptor> Parse(const Descriptor& descriptor);
  Descriptor Write() const;
  bool operator==(const ContentDescriptor&) const = default;
};

struct ParentalRatingDescriptor {
  std::vector<std::pair<LanguageCode, std::uint8_t>> ratings;  // country, rating

  static std::optional<ParentalRatingDescriptor> Parse(const Descriptor& descriptor);
  Descriptor Write() const;
  bool operator==(const ParentalRatingDescriptor&) const = default;
};

struct TeletextEntry {
  LanguageCode language;      // three characters
  std::uint8_t type = 1;      // 1 initial page, 2 subtitle page ...
  std::uint8_t magazine = 1;  // 0..7 (0 means magazine 8)
  std::uint8_t page = 0x00;   // BCD page number within the magazine
  bool operator==(const TeletextEntry&) const = default;
};

struct TeletextDescriptor {
  std::vector<TeletextEntry> entries;

  static std::optional<TeletextDescriptor> Parse(const Descriptor& descriptor);
  Descriptor Write() const;
  bool operator==(const TeletextDescriptor&) const = default;
};

struct LocalTimeOffset {
  LanguageCode country;
  std::uint8_t region = 0;  // 0..63
  bool negative = false;
  std::uint16_t offset = 0;          // BCD hhmm
  std::uint64_t time_of_change = 0;  // MJD + BCD UTC, 40 bits
  std::uint16_t next_offset = 0;     // BCD hhmm
  bool operator==(const LocalTimeOffset&) const = default;
};

struct LocalTimeOffsetDescriptor {
  std::vector<LocalTimeOffset> offsets;

  static std::optional<LocalTimeOffsetDescriptor> Parse(const Descriptor& descriptor);
  Descriptor Write() const;
  bool operator==(const LocalTimeOffsetDescriptor&) const = default;
};

}  // namespace zun::systems
