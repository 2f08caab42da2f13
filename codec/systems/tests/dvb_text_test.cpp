// DVB texts read as Unicode by the character tables their selectors name, with the control
// codes read, as UTF-8 and as wide characters.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "systems/dvb_text.h"

namespace zun::systems {
namespace {

using namespace std::literals;

std::string Utf8(std::string_view bytes, DvbLineBreak line_break = DvbLineBreak::kNewLine) {
  return DvbTextToUtf8(DvbTextBytes(bytes), line_break);
}

TEST(DvbTextReading, EveryTableReadsAsUtf8) {
  const struct {
    std::string_view bytes;
    std::string_view utf8;
  } cases[] = {
      {""sv, ""sv},
      {"Plain text"sv, "Plain text"sv},
      // The default table: a non-spacing accent before its letter, the euro sign, 6937's own
      // letters, and bytes no character starts with.
      {"\xC1"
       "e \xC1"
       "a \xC1"
       "u \xC1"
       "i \xC1"
       "o"sv,
       "\xC3\xA8 \xC3\xA0 \xC3\xB9 \xC3\xAC \xC3\xB2"sv},
      {"Caf\xC2"
       "e cr\xC1"
       "eme \xC8"
       "uber \xCF"
       "c"sv,
       "Caf\xC3\xA9 cr\xC3\xA8me \xC3\xBC"
       "ber \xC4\x8D"sv},
      {"10 \xA4, \xE9t\xFB \xD0\xE2\xE0"sv, "10 \xE2\x82\xAC, \xC3\x98t\xC3\x9F \xE2\x80\x95\xC4\x90\xE2\x84\xA6"sv},
      {"\xC2"sv, "\xEF\xBF\xBD"sv},  // an accent without its letter
      // ISO/IEC 8859 by one selector byte (parts 5 and 9) and by number (part 2); no part 12.
      {"\x01\xD0\xB1"sv, "\xD0\xB0\xD0\x91"sv},
      {"\x05Ma\xFDl \xF0\xFE\xDD"sv, "Ma\xC4\xB1l \xC4\x9F\xC5\x9F\xC4\xB0"sv},
      {"\x10\x00\x02\xB1z"sv, "\xC4\x85z"sv},
      {"\x10\x00\x0C"
       "abc"sv,
       "\xEF\xBF\xBD"sv},
      // ISO/IEC 10646 in two bytes, its Big5 subset likewise; a byte left over.
      {"\x11\x20\xAC\x00"
       "A\x00\xE9"sv,
       "\xE2\x82\xAC"
       "A\xC3\xA9"sv},
      {"\x14\x4E\x2D\x00"sv, "\xE4\xB8\xAD\xEF\xBF\xBD"sv},
      {"\x11\xD8\x00"sv, "\xEF\xBF\xBD"sv},  // a surrogate is no character
      // KS X 1001 and GB-2312 through the C library's converters.
      {"\x12\xB0\xA1"sv, "\xEA\xB0\x80"sv},
      {"\x13\xD6\xD0\xCE\xC4"sv, "\xE4\xB8\xAD\xE6\x96\x87"sv},
      // UTF-8, and ill-formed bytes (a five-byte form, an overlong slash, a surrogate): each
      // byte becomes U+FFFD.
      {"\x15perch\xC3\xA9"sv, "perch\xC3\xA9"sv},
      {"\x15\xFF"
       "ok"sv,
       "\xEF\xBF\xBDok"sv},
      {"\x15\xF8\xB8\xB8\xB8\xB8"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"\x15\xC0\xAF"sv, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"\x15\xED\xA0\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      // A reserved selector and a compressed text are not readable.
      {"\x0C"
       "abc"sv,
       "\xEF\xBF\xBD"sv},
      {"\x1F\x01"
       "abc"sv,
       "\xEF\xBF\xBD"sv},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(c.bytes), c.utf8) << c.bytes;
}

TEST(DvbTextReading, ControlCodesBreakLinesOrVanish) {
  const struct {
    std::string_view bytes;
    std::string_view new_line, space;
  } cases[] = {
      // Line break 0x8A, emphasis on and off 0x86/0x87, and C0 codes inside the text.
      {"one\x8Atwo \x86stress\x87\x01!"sv, "one\ntwo stress!"sv, "one two stress!"sv},
      {"\x05"
       "bir\x8A\x86iki\x87"sv,
       "bir\niki"sv, "bir iki"sv},
      {"\x11\x00"
       "a\xE0\x8A\x00"
       "b\xE0\x86\x00\x8A"sv,
       "a\nb\n"sv, "a b "sv},
      {"\x15"
       "a\xC2\x8A"
       "b\xEE\x82\x8A"
       "c\xC2\x86"
       "d\xEE\x82\x87"sv,
       "a\nb\ncd"sv, "a b cd"sv},
      // An accent before a control code has no letter.
      {"\xC2\x8A"
       "e"sv,
       "\xEF\xBF\xBD\ne"sv, "\xEF\xBF\xBD e"sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8(c.bytes), c.new_line) << c.bytes;
    EXPECT_EQ(Utf8(c.bytes, DvbLineBreak::kSpace), c.space) << c.bytes;
  }
}

TEST(DvbTextReading, WideCharactersAreTheSameCodePoints) {
  const struct {
    std::string_view bytes;
    std::wstring_view wide;
  } cases[] = {
      {"\x15perch\xC3\xA9"sv, L"perch\u00E9"sv},
      {"\xC1"
       "e\x8A\xA4"sv,
       L"\u00E8\n\u20AC"sv},
      {"\x11\xD8\x3D\x01\x1F"sv, L"\uFFFD\u011F"sv},
      {"\x15\xF0\x9F\x98\x80"sv, L"\U0001F600"sv},
  };
  for (const auto& c : cases) EXPECT_EQ(DvbTextToWide(DvbTextBytes(c.bytes)), c.wide) << c.bytes;
}

}  // namespace
}  // namespace zun::systems
