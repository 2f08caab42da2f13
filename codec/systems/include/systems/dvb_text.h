// The character tables of DVB texts (EN 300 468 Annex A): a text's first bytes, when below
// 0x20, select its table; without them the text is in the default Latin table. A text read
// into its selector and characters writes back to the same bytes, and reads as Unicode by
// the table it names: the one reading of broadcast texts for the whole suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

// What the line-break control code (0x8A) becomes: a new line, or a space for a text shown
// on one line (a list's cell, a line of a listing).
enum class DvbLineBreak { kNewLine, kSpace };

// A DVB text as transmitted, selector included, read by the table its selector names
// (Annex A): the default table (ISO/IEC 6937 with the euro sign at 0xA4, a non-spacing
// accent 0xC1-0xCF before its letter), ISO/IEC 8859 parts 1-11 and 13-15 (0x01-0x0B, or
// 0x10 and the part's number), ISO/IEC 10646 in two bytes (0x11, and its Big5 subset,
// 0x14), KS X 1001 (0x12), GB-2312 (0x13) and UTF-8 (0x15). The control codes of Table A.1
// are read: the line break as `line_break` says, the emphasis marks and the other codes
// dropped. A byte sequence the table does not hold becomes U+FFFD and reading goes on
// after it; a reserved selector or a compressed text (0x1F) reads as one U+FFFD.
std::u32string DecodeDvbText(std::span<const std::uint8_t> text, DvbLineBreak line_break = DvbLineBreak::kNewLine);
std::string DvbTextToUtf8(std::span<const std::uint8_t> text, DvbLineBreak line_break = DvbLineBreak::kNewLine);
// The same as the wide characters of the windows (one code point each).
std::wstring DvbTextToWide(std::span<const std::uint8_t> text, DvbLineBreak line_break = DvbLineBreak::kNewLine);
// The length of the longest start of UTF-8 `text` no longer than `limit` bytes that ends
// between characters, for a decoded text cut to fit a fixed field.
inline std::size_t Utf8CharacterBoundary(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  while (limit > 0 && (static_cast<std::uint8_t>(text[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}
// The bytes of a text kept in a string (a descriptor's field, a tree's copy).
inline std::span<const std::uint8_t> DvbTextBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace zun::systems
