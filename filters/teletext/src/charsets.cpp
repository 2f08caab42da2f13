/*
 * Maps teletext character codes to Unicode for a numbered national character set, and works out
 * which set applies. A page's header flags give a subset, its designation or a default gives a
 * group, and the two together index a table of set numbers. A language code leads to a set number
 * too, and from there to a group. Set numbers are positions shared by kNational, kCharsets and the
 * values of kNationalOptionTable, so the three must be reordered together.
 */
#include "teletext/charsets.h"

#include <cstddef>

namespace zun::teletext {
namespace {

// The national positions of the G0 set (EN 300 706, 15.2).
constexpr std::array<uint8_t, 13> kNationalPositions = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E,
                                                        0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

// One row per set, its columns in the order of kNationalPositions: code 0x5B is column 3, so set 4
// (German) draws it as 0x00C4.
constexpr char32_t kNational[kCharsetCount][13] = {
    {0x00A3, 0x0024, 0x0040, 0x2190, 0x00BD, 0x2192, 0x2191, 0x0023, 0x2500, 0x00BC, 0x2551, 0x00BE, 0x00F7},
    {0x0023, 0x016F, 0x010D, 0x0165, 0x017E, 0x00FD, 0x00ED, 0x0159, 0x00E9, 0x00E1, 0x011B, 0x00FA, 0x0161},
    {0x0023, 0x00F5, 0x0160, 0x00C4, 0x00D6, 0x017D, 0x00DC, 0x00D5, 0x0161, 0x00E4, 0x00F6, 0x017E, 0x00FC},
    {0x00E9, 0x00EF, 0x00E0, 0x00EB, 0x00EA, 0x00F9, 0x00EE, 0x0023, 0x00E8, 0x00E2, 0x00F4, 0x00FB, 0x00E7},
    {0x0023, 0x0024, 0x00A7, 0x00C4, 0x00D6, 0x00DC, 0x02C6, 0x005F, 0x00B0, 0x00E4, 0x00F6, 0x00FC, 0x00DF},
    {0x00A3, 0x0024, 0x00E9, 0x00B0, 0x00E7, 0x2192, 0x2191, 0x0023, 0x00F9, 0x00E0, 0x00F2, 0x00E8, 0x00EC},
    {0x0023, 0x0024, 0x0160, 0x0117, 0x0065, 0x017D, 0x010D, 0x016B, 0x0161, 0x0105, 0x0173, 0x017E, 0x0069},
    {0x0023, 0x0144, 0x0105, 0x017B, 0x015A, 0x0139, 0x0107, 0x00F3, 0x0119, 0x017C, 0x015B, 0x013A, 0x017A},
    {0x00E7, 0x0024, 0x0069, 0x00E1, 0x00E9, 0x00ED, 0x00F3, 0x00FA, 0x00BF, 0x00FC, 0x00F1, 0x00E8, 0x00E0},
    {0x0023, 0x00A4, 0x0162, 0x00C2, 0x015E, 0x0102, 0x00CE, 0x0131, 0x0163, 0x00E2, 0x015F, 0x0103, 0x00EE},
    {0x0023, 0x00CB, 0x010C, 0x0106, 0x017D, 0x0110, 0x0160, 0x00EB, 0x010D, 0x0107, 0x017E, 0x0111, 0x0161},
    {0x0023, 0x00A4, 0x00C9, 0x00C4, 0x00D6, 0x00C5, 0x00DC, 0x005F, 0x00E9, 0x00E4, 0x00F6, 0x00E5, 0x00FC},
    {0x0054, 0x011F, 0x0130, 0x015E, 0x00D6, 0x00C7, 0x00DC, 0x011E, 0x0131, 0x015F, 0x00F6, 0x00E7, 0x00FC},
    {0x0023, 0x0024, 0x042E, 0x0428, 0x042D, 0x0429, 0x0427, 0x042B, 0x044E, 0x0448, 0x044D, 0x0449, 0x0447},
};

// Cyrillic G0 set, option 2 (Russian/Bulgarian), codes 0x40-0x5F (EN 300 706, 15.6.4); the
// lower-case letters at 0x60-0x7E follow the same order.
constexpr char32_t kCyrillicUpper[32] = {0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,
                                         0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,
                                         0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
                                         0x042C, 0x042A, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042B};
// The capital stands at 0x5F, so its small letter would fall on 0x7F, past the 0x7E end of the
// small letters; it has this code instead.
constexpr uint8_t kCyrillicSmallYeru = 0x26;

// Designation group (rows) by national option subset C12-C14 (columns).
constexpr int kDesignationGroups = 8;
constexpr int kOptionSubsets = 8;
// Zero is the English set as well as the filler, so every group and subset pair yields a valid
// set.
constexpr int kNationalOptionTable[kDesignationGroups][kOptionSubsets] = {
    {0, 4, 11, 5, 3, 8, 1, 0}, {7, 4, 11, 5, 3, 0, 1, 0}, {0, 4, 11, 5, 3, 8, 12, 0}, {0, 0, 0, 0, 0, 10, 0, 9},
    {0, 4, 2, 6, 13, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0, 12, 0},  {0, 0, 0, 0, 0, 0, 0, 0},
};

}  // namespace

// Codes must be lower case here, because CharsetOfLanguage lowers only the code it is asked for.
const std::array<CharsetEntry, kCharsetCount> kCharsets = {{
    {"eng", "bng", "English"},
    {"ces", "cze", "Czech"},
    {"est", "est", "Estonian"},
    {"fre", "fre", "French"},
    {"deu", "ger", "German"},
    {"ita", "ita", "Italian"},
    {"lav", "lit", "Lettish"},
    {"pol", "pol", "Polish"},
    {"esl", "spa", "Spanish"},
    {"ron", "rum", "Rumanian"},
    {"sem", "scv", "Serbian"},
    {"sve", "swe", "Swedish"},
    {"tur", "ota", "Trukish"},
    {"rus", "rus", "Russian"},
}};

// Reads three characters without a length check; "eng" gives 0x656E67. The casts to uint8_t keep a
// signed char from spreading its sign over the higher bits.
uint32_t PackLanguageCode(const char* code) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 | static_cast<uint8_t>(code[2]);
}

char32_t CharacterOf(int charset, uint8_t code) {
  if (charset < 0 || charset >= kCharsetCount) charset = kCharsetEnglish;
  if (charset == kCharsetRussian) {
    if (code == kCyrillicSmallYeru) return 0x044B;
    if (code >= 0x40 && code <= 0x5F) return kCyrillicUpper[code - 0x40];
    // Code 0x61 takes entry 1, 0x0410, and becomes 0x0430.
    if (code >= 0x60 && code <= 0x7E) return kCyrillicUpper[code - 0x60] + 0x20;  // the small letters
  }
  for (std::size_t i = 0; i < kNationalPositions.size(); ++i) {
    if (kNationalPositions[i] == code) return kNational[charset][i];
  }
  // Codes outside the national positions, control codes included, come back as their own value.
  return code;
}

int CharsetOfLanguage(uint32_t code) {
  // Lower-case each of the three letters; other bytes stay as they are.
  uint32_t lower = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    uint32_t letter = (code >> shift) & 0xFF;
    if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
    lower |= letter << shift;
  }
  for (int i = 0; i < kCharsetCount; ++i) {
    const CharsetEntry& entry = kCharsets[static_cast<size_t>(i)];
    if (PackLanguageCode(entry.first_code) == lower || PackLanguageCode(entry.second_code) == lower) return i;
  }
  // No entry matches, as for code 0; CharacterOf would draw this -1 as English.
  return -1;
}

int NationalOptionCharset(int group, int subset) {
  return kNationalOptionTable[group & 7][subset & 7];
}

// The lowest group holding the set wins: Turkish (12) is in groups 2 and 6 and gives 2. A set
// found nowhere, such as -1, gives 0.
int GroupOfCharset(int charset) {
  for (int group = 0; group < kDesignationGroups; ++group) {
    for (int subset = 0; subset < kOptionSubsets; ++subset) {
      if (kNationalOptionTable[group][subset] == charset) return group;
    }
  }
  return 0;
}

// C12 is the lowest of the three flag bits but the highest of the result, so the order is
// reversed: 0x0800 gives 4 and 0x2000 gives 1.
int OptionSubsetOfHeader(uint32_t header_flags) {
  // EN 300 706, Table 32 reads the subset as C12 C13 C14, C12 the most significant bit.
  const uint32_t c12 = (header_flags >> 11) & 1, c13 = (header_flags >> 12) & 1, c14 = (header_flags >> 13) & 1;
  return static_cast<int>(c12 << 2 | c13 << 1 | c14);
}

int DrawingCharset(PageLanguage page, int default_group) {
  int group = default_group;
  // A negative designation, or one of 64 and up, leaves the default group. Designation 0x20
  // selects group 4, where subset 4 is Russian (13); its low three bits are dropped, since the
  // subset comes from the page.
  if (page.designation >= 0 && (page.designation >> 3) < kDesignationGroups) group = page.designation >> 3;
  return NationalOptionCharset(group, page.subset);
}

}  // namespace zun::teletext
