// DVB texts into UTF-8 by the character tables of their selectors, and the texts of an
// EIT section's short event descriptors found with their selectors.
#include "dvb_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "eit_sections.h"
#include "zun/testing/ts_writer.h"

namespace {

using namespace std::literals;

std::string Utf8(std::string_view text) {
  return zun::eitdump::DvbTextToUtf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(DvbText, ReadsEveryTableAsUtf8) {
  const struct {
    std::string_view bytes;
    std::string_view utf8;
  } cases[] = {
      {""sv, ""sv},
      {"Plain text"sv, "Plain text"sv},
      // Table 00: a non-spacing accent before its letter, the euro sign, control codes.
      {"Caf\xC2"
       "e cr\xC1"
       "eme"sv,
       "Caf\xC3\xA9 cr\xC3\xA8me"sv},
      {"10 \xA4"sv, "10 \xE2\x82\xAC"sv},
      {"one\x8Atwo \x86stress\x87"sv, "one two stress"sv},
      {"\xC8uber"sv,
       "\xC3\xBC"
       "ber"sv},
      // ISO/IEC 8859-5 and -9 by one selector byte, 8859-2 by number.
      {"\x01\xD0\xB1"sv, "\xD0\xB0\xD0\x91"sv},
      {"\x05Ma\xFDl"sv, "Ma\xC4\xB1l"sv},
      {"\x10\x00\x02\xB1z"sv, "\xC4\x85z"sv},
      // ISO/IEC 10646 in two bytes, with its line-break control code.
      {"\x11\x20\xAC\xE0\x8A\x00"
       "A"sv,
       "\xE2\x82\xAC A"sv},
      // UTF-8, with a control code and a broken byte.
      {"\x15"
       "Caf\xC3\xA9\xEE\x82\x8A!"sv,
       "Caf\xC3\xA9 !"sv},
      {"\x15\xFF"
       "ok"sv,
       "\xEF\xBF\xBDok"sv},
      // Ill-formed UTF-8 the system converter lets through: a five-byte form, an overlong
      // slash, a surrogate; each byte becomes U+FFFD.
      {"\x15\xF8\xB8\xB8\xB8\xB8"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"\x15\xC0\xAF"sv, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"\x15\xED\xA0\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      // A reserved selector and a compressed encoding are not readable.
      {"\x0C"
       "abc"sv,
       "\xEF\xBF\xBD"sv},
      {"\x1F\x01"
       "abc"sv,
       "\xEF\xBF\xBD"sv},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(c.bytes), c.utf8) << c.bytes;
}

TEST(DvbText, FindsTheShortEventTextsOfASectionWithTheirSelectors) {
  zun::testing::Eit eit;
  eit.table_id = 0x4E;
  eit.service_id = 7;
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"\x05"
                                                                       "Caf\xE9",
                                                                       "\x05"
                                                                       "Bir"},
                                   {"Plain", ""},
                                   {"", "Only text"}}) {
    zun::testing::EitEvent event;
    event.descriptors.push_back(zun::testing::ShortEventDescriptor("tur", name, text));
    eit.events.push_back(event);
  }
  zun::testing::EitEvent without;
  eit.events.push_back(without);
  const zun::testing::Bytes section = zun::testing::EitSection(eit);
  const auto texts = zun::eitdump::ShortEventTexts(section);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].name,
            "\x05"
            "Caf\xE9");
  EXPECT_EQ(texts[0].text,
            "\x05"
            "Bir");
  EXPECT_EQ(texts[1].name, "Plain");
  EXPECT_EQ(texts[2].text, "Only text");
  EXPECT_TRUE(texts[3].name.empty() && texts[3].text.empty());
  // A section cut anywhere, or with a byte changed, does not read whole: no texts.
  for (std::size_t size = 0; size < section.size(); ++size) {
    EXPECT_TRUE(zun::eitdump::ShortEventTexts({section.data(), size}).empty()) << size;
  }
  zun::testing::Bytes damaged = section;
  damaged[20] ^= 0x01;
  EXPECT_TRUE(zun::eitdump::ShortEventTexts(damaged).empty());
}

}  // namespace
