// The character tables of DVB texts (EN 300 468 Annex A): a text's first bytes, when below
// 0x20, select its table; without them the text is in the default Latin table. A text read
// into its selector and characters writes back to the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zun::systems {

enum class TextTable {
  kDefault,         // table 00 (no selector)
  kIso8859,         // ISO/IEC 8859, its part in `iso8859_part`
  kUcs2,            // ISO/IEC 10646, two bytes a character (0x11)
  kKsx1001,         // 0x12
  kGb2312,          // 0x13
  kBig5,            // the Big5 subset of ISO/IEC 10646 (0x14)
  kUtf8,            // 0x15
  kEncodingTypeId,  // 0x1F and an encoding_type_id
  kReserved,        // any other selector
};

struct DvbText {
  std::vector<std::uint8_t> selector;  // the selector bytes as transmitted (none for table 00)
  std::string characters;              // the bytes after them

  // Splits transmitted bytes; a selector cut short by the text's end leaves no characters.
  static DvbText Parse(std::span<const std::uint8_t> text);
  std::vector<std::uint8_t> Write() const;

  TextTable Table() const;
  // The ISO/IEC 8859 part of a kIso8859 text (5 to 15 for the one-byte selectors, the
  // number given after 0x10 otherwise); 0 for other tables.
  int Iso8859Part() const;

  bool operator==(const DvbText&) const = default;
};

}  // namespace zun::systems
