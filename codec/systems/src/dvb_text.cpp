/*
 * Splits a DVB text into the leading bytes that select a character table and the characters after
 * them, and joins the two again. Both parts stay raw bytes; no character is converted. The table
 * and the ISO 8859 part are worked out from the selector alone, and since Parse puts each byte in
 * one part or the other, Write restores the input.
 */
#include "systems/dvb_text.h"

#include <algorithm>
#include <cstddef>

namespace zun::systems {
namespace {

// EN 300 468 Table A.3.
constexpr std::uint8_t kFirstCharacter = 0x20;
constexpr std::uint8_t kFirstIso8859Selector = 0x01;  // 0x01..0x0B: ISO/IEC 8859-5 to 8859-15
constexpr std::uint8_t kLastIso8859Selector = 0x0B;
// Selector 0x01 means part 5 and 0x0B part 15.
constexpr int kIso8859PartOffset = 4;
constexpr std::uint8_t kSelectorIso8859ByNumber = 0x10;  // then 0x00 and the part's number
constexpr std::uint8_t kSelectorUcs2 = 0x11;
constexpr std::uint8_t kSelectorKsx1001 = 0x12;
constexpr std::uint8_t kSelectorGb2312 = 0x13;
constexpr std::uint8_t kSelectorBig5 = 0x14;
constexpr std::uint8_t kSelectorUtf8 = 0x15;
constexpr std::uint8_t kSelectorEncodingTypeId = 0x1F;  // then the encoding_type_id

// A first byte of 0x20 or more is already a character, so there is no selector. Other values below
// 0x20 not named here count as one-byte selectors.
std::size_t SelectorSize(std::uint8_t first) {
  if (first >= kFirstCharacter) return 0;
  if (first == kSelectorIso8859ByNumber) return 3;
  if (first == kSelectorEncodingTypeId) return 2;
  return 1;
}

}  // namespace

DvbText DvbText::Parse(std::span<const std::uint8_t> text) {
  DvbText out;
  if (text.empty()) return out;
  // Limits a selector cut short by the end of the text: a lone 0x10 becomes a one-byte selector,
  // which Table reports as reserved.
  const std::size_t selector = std::min(SelectorSize(text[0]), text.size());
  out.selector.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(selector));
  out.characters.assign(text.begin() + static_cast<std::ptrdiff_t>(selector), text.end());
  return out;
}

std::vector<std::uint8_t> DvbText::Write() const {
  std::vector<std::uint8_t> out = selector;
  out.insert(out.end(), characters.begin(), characters.end());
  return out;
}

TextTable DvbText::Table() const {
  if (selector.empty()) return TextTable::kDefault;
  const std::uint8_t first = selector[0];
  if (first >= kFirstIso8859Selector && first <= kLastIso8859Selector) return TextTable::kIso8859;
  switch (first) {
    case kSelectorIso8859ByNumber:
      return selector.size() == 3 && selector[1] == 0 ? TextTable::kIso8859 : TextTable::kReserved;
    case kSelectorUcs2:
      return TextTable::kUcs2;
    case kSelectorKsx1001:
      return TextTable::kKsx1001;
    case kSelectorGb2312:
      return TextTable::kGb2312;
    case kSelectorBig5:
      return TextTable::kBig5;
    case kSelectorUtf8:
      return TextTable::kUtf8;
    case kSelectorEncodingTypeId:
      return selector.size() == 2 ? TextTable::kEncodingTypeId : TextTable::kReserved;
    default:
      return TextTable::kReserved;
  }
}

int DvbText::Iso8859Part() const {
  if (Table() != TextTable::kIso8859) return 0;
  // Table has already required three selector bytes for this form, so index 2 exists.
  if (selector[0] == kSelectorIso8859ByNumber) return selector[2];
  return selector[0] + kIso8859PartOffset;
}

}  // namespace zun::systems
