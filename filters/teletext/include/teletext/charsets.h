// Teletext character sets: the 14 national option sets with their ISO 639 codes, how each
// draws the national positions (and the Cyrillic set, every character), and the national
// option table of automatic language.
#pragma once

#include <array>
#include <cstdint>

namespace zun::teletext {

inline constexpr int kCharsetCount = 14;
inline constexpr int kCharsetEnglish = 0;
inline constexpr int kCharsetLatvian = 6;
inline constexpr int kCharsetTurkish = 12;
inline constexpr int kCharsetRussian = 13;

struct CharsetEntry {
  const char* first_code;   // ISO 639
  const char* second_code;  // ISO 639
  const char* name;
};
extern const std::array<CharsetEntry, kCharsetCount> kCharsets;

// An ISO 639 code as one number: first letter in bits 16-23, second 8-15, third 0-7.
uint32_t PackLanguageCode(const char* code);

// The character a 7-bit code draws as in a set.
char32_t CharacterOf(int charset, uint8_t code);

// Automatic language: the set of a designation group (0-7) and national option subset (0-7).
int NationalOptionCharset(int group, int subset);

// The set a page header's national option bits name in the default designation group:
// `header_flags` as the page store keeps them (C12 in bit 11, C13 in 12, C14 in 13).
int HeaderCharset(uint32_t header_flags);

}  // namespace zun::teletext
