// Teletext character sets: the 14 national option sets with their ISO 639 codes, how each
// draws the national positions (and the Cyrillic set, every character), and which set a
// page is drawn in: the designation group of its X/28 or M/29 packet (else the group of the
// language the service announces) with the national option subset of its header.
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

// The set of an ISO 639 code in the packed form above, letters in either case ("ITA" is
// "ita"); -1 when no set has that code.
int CharsetOfLanguage(uint32_t code);

// The set of a designation group (0-7) and national option subset (0-7).
int NationalOptionCharset(int group, int subset);

// The designation group a set belongs to first (English, German, Italian... group 0,
// Polish 1, Turkish 2, Serbian and Rumanian 3, Estonian, Lettish and Russian 4).
int GroupOfCharset(int charset);

// What a page says of its characters: the national option subset of its header bits
// C12-C14 (C12 the most significant bit) and, when an X/28 or M/29 packet carries one, the
// 7-bit default G0 set designation (group in bits 3-6, -1 when none was received).
inline constexpr int kNoDesignation = -1;
struct PageLanguage {
  int subset = 0;
  int designation = kNoDesignation;
};
// The subset named by header flags as the page store keeps them (C12-C14 in bits 11-13).
int OptionSubsetOfHeader(uint32_t header_flags);

// The set a page is drawn in: its designation's group, else `default_group` (the group of
// the language the service announces), with the page's own subset. A designation of a
// group none of the sets here belongs to falls back to the default group.
int DrawingCharset(PageLanguage page, int default_group);

}  // namespace zun::teletext
