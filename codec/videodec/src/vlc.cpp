/*
 * Turns the code lists of ISO/IEC 13818-2 into lookup tables and supplies the scan orders and
 * quantiser tables as constants. Each list is written as strings of binary digits, and VlcTable
 * spreads every code over all the indices that begin with it, so a lookup needs no bit-by-bit
 * search. CoefficientTable goes through a finished VlcTable and works out ready answers for whole
 * bit windows: code, sign and, where it fits, the end of block behind it. The tables and scan
 * orders are built on the first call of their accessor and are constant from then on. Mistakes in
 * the lists, such as one code being the prefix of another, surface as std::logic_error during that
 * build.
 */
#include "videodec/vlc.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace zun::videodec {

namespace {

// Keeps only the digits 0 and 1, so codes can be written in groups of four as in the standard:
// "0000 0101 11" becomes ten digits. The code lengths used below are the sizes of these stripped
// strings.
std::string Bits(const char* text) {
  std::string bits;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p == '0' || *p == '1') bits.push_back(*p);
  return bits;
}

// Reads `count` digits from `from` as a number, first digit highest. A position past the end of
// the string counts as 0. Value("0101", 1, 3) is 5.
uint32_t Value(const std::string& bits, size_t from, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 1) | (from + i < bits.size() && bits[from + i] == '1' ? 1u : 0u);
  return value;
}

}  // namespace

// Builds a table of two levels. The first is indexed by the next `primary_bits` bits and answers
// for all codes up to that length; a longer code finds there a link to a second-level table,
// indexed by the bits that follow. The first pass sizes the second-level tables, the second pass
// fills in the codes. Two passes are needed because a second-level table must be wide enough for
// the longest code under its prefix before any code is put in it.
VlcTable::VlcTable(std::initializer_list<Code> codes, int primary_bits) : primary_bits_(primary_bits) {
  const size_t primary = size_t{1} << primary_bits;
  // Length 0 marks an entry as no code. Entries that no code claims keep it, and both the clash
  // checks below and CoefficientTable rely on it.
  entries_.assign(primary, Entry{kNoCode, 0, 0, 0, 0, 0});
  // Longest code below each long prefix decides the size of its second-level table.
  std::map<uint32_t, int> sub_bits;
  for (const Code& code : codes) {
    const std::string bits = Bits(code.bits);
    if (static_cast<int>(bits.size()) > primary_bits) {
      const uint32_t prefix = Value(bits, 0, primary_bits);
      // A prefix seen for the first time starts at width 0, so the maximum works without a special
      // case. With 8 primary bits, "0000 0100 11" asks for 2 more bits and "0000 0100 011" for 3,
      // which gives prefix 4 a width of 3.
      int& width = sub_bits[prefix];
      width = std::max(width, static_cast<int>(bits.size()) - primary_bits);
    }
  }
  // The second-level tables are appended to the same vector behind the first level, and `sub` is
  // the index at which each one starts. It has 16 bits, so every start must stay below 65536.
  for (const auto& [prefix, width] : sub_bits) {
    Entry& link = entries_[prefix];
    // Both fields of the link must be written before the resize: growing the vector may move its
    // storage and leave `link` dangling.
    link.sub = static_cast<uint16_t>(entries_.size());
    link.sub_bits = static_cast<uint8_t>(width);
    entries_.resize(entries_.size() + (size_t{1} << width), Entry{kNoCode, 0, 0, 0, 0, 0});
  }
  // All links are in place by now, so a short code that is also the beginning of a long one is
  // caught whichever of the two is listed first.
  for (const Code& code : codes) {
    const std::string bits = Bits(code.bits);
    const int length = static_cast<int>(bits.size());
    // The length is that of the whole code, also for entries of a second-level table, so it is the
    // number of bits to consume from the start of the code.
    const Entry leaf{code.value, code.extra, static_cast<uint8_t>(length), 0, 0, 0};
    if (length <= primary_bits) {
      // A code shorter than the index owns every index that starts with it. With 8 primary bits
      // "011" begins at 3 << 5 = 96 and fills the 32 entries 96 to 127.
      const uint32_t first = Value(bits, 0, length) << (primary_bits - length);
      for (uint32_t i = 0; i < (1u << (primary_bits - length)); ++i) {
        // A link here means this code is the prefix of a longer one; a length means another code,
        // or the same one listed twice, already covers the index.
        if (entries_[first + i].sub_bits != 0 || entries_[first + i].length != 0)
          throw std::logic_error("prefix clash in code table");
        entries_[first + i] = leaf;
      }
    } else {
      // Holding a reference is fine in this pass, since the vector no longer grows.
      const Entry& link = entries_[Value(bits, 0, primary_bits)];
      const int width = link.sub_bits;
      const int rest = length - primary_bits;
      // The same spreading within the second level. Under prefix 4 with width 3, "0000 0100 11"
      // has 2 bits left, begins at 3 << 1 = 6 and fills entries 6 and 7, while the 3-bit rest 011
      // fills entry 3 alone.
      const uint32_t first = Value(bits, primary_bits, rest) << (width - rest);
      for (uint32_t i = 0; i < (1u << (width - rest)); ++i) {
        if (entries_[link.sub + first + i].length != 0) throw std::logic_error("prefix clash in code table");
        entries_[link.sub + first + i] = leaf;
      }
    }
  }
}

// Computes the combined entries from `codes`, the member, because `table` has been moved from once
// the body runs. Windows are 64-bit values with the first bit of the stream at the top, and only
// their upper `bits` bits are real; the zeros below are padding. Every result is therefore checked
// against `bits`, so that nothing read from the padding counts as a code.
CoefficientTable::CoefficientTable(VlcTable table) : codes(std::move(table)) {
  // A code and its sign at the top of `window`, or length 0 when no ordinary code starts
  // there or it does not fit in `bits`.
  auto with_sign = [&](uint64_t window, int bits) {
    const VlcTable::Entry& entry = codes.LookupWindow(window);
    // The extra 1 is the sign bit that follows each run and level code. End of block has no sign
    // and is left to the caller, as is any value above it.
    if (entry.length == 0 || entry.value >= kEndOfBlock || entry.length + 1 > bits) return ShortCoefficient{0, 0, 0, 0};
    // The entry stores run + 1 in the bits of kShortRunMask, since the rest of that byte has to
    // take flags. The larger stored value, 2 * level + 1, must fit in a signed byte, which limits
    // levels to 63; the highest in the lists is 40.
    if (entry.value + 1 > kShortRunMask || entry.extra <= 0 || 2 * entry.extra + 1 > INT8_MAX)
      throw std::logic_error("a coefficient code out of the short entries' range");
    // Shifting the code out brings its sign bit to the top; 1 means negative.
    const int sign = ((window << entry.length) >> 63) != 0 ? -1 : 1;
    // The stored values are the doubled level and the doubled level moved one further from zero,
    // the two forms that inverse quantisation multiplies for intra and non-intra blocks. In table
    // zero "0100" followed by sign 1 is run 0, level 2: length 5, advance 1, values -4 and -5.
    return ShortCoefficient{static_cast<uint8_t>(entry.length + 1), static_cast<uint8_t>(entry.value + 1),
                            static_cast<int8_t>(sign * 2 * entry.extra),
                            static_cast<int8_t>(sign * (2 * entry.extra + 1))};
  };
  // One vector holds the short entries and, directly behind them, the long ones. It gets its final
  // size before the spans are taken, as a later resize could leave them pointing at freed storage.
  all_codes.resize(kShortCodeCount + kLongCodeCount);
  const std::span<ShortCoefficient> short_codes(all_codes.data(), kShortCodeCount);
  const std::span<ShortCoefficient> long_codes(all_codes.data() + kShortCodeCount, kLongCodeCount);
  // Marks `code` (at the top of `window`) as followed by the end of block when that code
  // comes next and both fit in `bits`.
  auto join_end_of_block = [&](ShortCoefficient& code, uint64_t window, int bits) {
    // The length test rejects an end of block completed by padding. In table zero that code is
    // "10", so a window whose last real bit is a 1 left over after the coefficient would seem to
    // match, but the sum of the lengths is then one more than `bits`.
    const VlcTable::Entry& next = codes.LookupWindow(window << code.length);
    if (next.length != 0 && next.value == kEndOfBlock && code.length + next.length <= bits) {
      // The length now covers both codes, so one step consumes them together, while the flag
      // leaves run + 1 intact in the low bits. In table zero "11", sign 0 and "10" give length 5,
      // advance 1 with the flag set, and values 2 and 3.
      code.length = static_cast<uint8_t>(code.length + next.length);
      code.advance = static_cast<uint8_t>(code.advance | kShortThenEndOfBlock);
    }
  };
  // Each index stands for the next kShortCoefficientBits bits of the stream and is moved to the
  // top of the window for the lookup.
  for (uint64_t bits = 0; bits < short_codes.size(); ++bits) {
    const uint64_t window = bits << (64 - kShortCoefficientBits);
    // Kept beside the result of with_sign, whose length 0 does not tell why there is no ordinary
    // code; the cases below need the entry to find out.
    const VlcTable::Entry& entry = codes.LookupWindow(window);
    ShortCoefficient& code = short_codes[bits];
    code = with_sign(window, kShortCoefficientBits);
    if (code.length != 0) {
      join_end_of_block(code, window, kShortCoefficientBits);
      continue;
    }
    // These two keep their real length, so they can be consumed like a coefficient, and are told
    // apart by the marker in `advance`. This test has to come before the one for leading zeros,
    // because the escape code starts with zeros itself.
    if (entry.value == kEndOfBlock || entry.value == kEscape) {
      code = ShortCoefficient{entry.length, entry.value == kEndOfBlock ? kShortEndOfBlock : kShortEscape, 0, 0};
    } else if ((window >> (64 - kLongCoefficientZeros)) == 0) {
      // The length stays 0: the window only shows that the code, if there is one, has to be looked
      // up among the long codes.
      code.advance = kShortLongCode;
    } else if (entry.length == 0) {
      code.advance = kShortNoCode;
    } else {
      // Reached by a code that does not fit here with its sign and yet has too few leading zeros
      // for the long codes. Neither lookup could deliver it, so the build stops.
      throw std::logic_error("a long coefficient code outside the long codes");
    }
  }
  // The first coefficient of a non-intra block has a shorter code for run 0, level 1: "1" and the
  // sign. This is unambiguous because such a block cannot begin with an end of block. Only the
  // upper half of the indices, those starting with 1, is filled here.
  for (uint64_t bits = first_codes.size() / 2; bits < first_codes.size(); ++bits) {
    const uint64_t window = bits << (64 - kFirstCoefficientBits);
    ShortCoefficient& code = first_codes[bits];
    const int sign = ((window << 1) >> 63) != 0 ? -1 : 1;
    // Length 2 is the single code bit and the sign, advance 1 is run 0. "10" gives the values 2
    // and 3, "11" gives -2 and -3.
    code = ShortCoefficient{2, 1, static_cast<int8_t>(2 * sign), static_cast<int8_t>(3 * sign)};
    join_end_of_block(code, window, kFirstCoefficientBits);
  }
  // The index is the plain value of the first kLongCoefficientBits bits, so the table begins with
  // the windows that have the most leading zeros. An end of block is not joined to these codes and
  // remains a code of its own.
  for (uint64_t bits = 0; bits < long_codes.size(); ++bits) {
    long_codes[bits] = with_sign(bits << (64 - kLongCoefficientBits), kLongCoefficientBits);
    // A code that fits the short lookup never reaches this one.
    if (long_codes[bits].length != 0 && long_codes[bits].length <= kShortCoefficientBits)
      throw std::logic_error("a short coefficient code among the long codes");
    // No code: a marker, so that the reader's one test of the position finds it.
    if (long_codes[bits].length == 0) long_codes[bits].advance = kShortNoCode;
  }
}

namespace {

// DCT coefficient codes shared by both tables (ten of the 12-bit codes and the 13 to
// 16-bit codes; ISO/IEC 13818-2, Tables B-14 and B-15).
#define ZUN_DCT_SHARED_CODES                                                                                          \
  {"0000 0001 1100", 3, 3}, {"0000 0001 0010", 4, 3}, {"0000 0001 1110", 6, 2}, {"0000 0001 0101", 7, 2},             \
      {"0000 0001 0001", 8, 2}, {"0000 0001 1111", 17, 1}, {"0000 0001 1010", 18, 1}, {"0000 0001 1001", 19, 1},      \
      {"0000 0001 0111", 20, 1}, {"0000 0001 0110", 21, 1}, {"0000 0000 1011 0", 1, 6}, {"0000 0000 1010 1", 1, 7},   \
      {"0000 0000 1010 0", 2, 5}, {"0000 0000 1001 1", 3, 4}, {"0000 0000 1001 0", 5, 3}, {"0000 0000 1000 1", 9, 2}, \
      {"0000 0000 1000 0", 10, 2}, {"0000 0000 1111 1", 22, 1}, {"0000 0000 1111 0", 23, 1},                          \
      {"0000 0000 1110 1", 24, 1}, {"0000 0000 1110 0", 25, 1}, {"0000 0000 1101 1", 26, 1},                          \
      {"0000 0000 0111 11", 0, 16}, {"0000 0000 0111 10", 0, 17}, {"0000 0000 0111 01", 0, 18},                       \
      {"0000 0000 0111 00", 0, 19}, {"0000 0000 0110 11", 0, 20}, {"0000 0000 0110 10", 0, 21},                       \
      {"0000 0000 0110 01", 0, 22}, {"0000 0000 0110 00", 0, 23}, {"0000 0000 0101 11", 0, 24},                       \
      {"0000 0000 0101 10", 0, 25}, {"0000 0000 0101 01", 0, 26}, {"0000 0000 0101 00", 0, 27},                       \
      {"0000 0000 0100 11", 0, 28}, {"0000 0000 0100 10", 0, 29}, {"0000 0000 0100 01", 0, 30},                       \
      {"0000 0000 0100 00", 0, 31}, {"0000 0000 0011 000", 0, 32}, {"0000 0000 0010 111", 0, 33},                     \
      {"0000 0000 0010 110", 0, 34}, {"0000 0000 0010 101", 0, 35}, {"0000 0000 0010 100", 0, 36},                    \
      {"0000 0000 0010 011", 0, 37}, {"0000 0000 0010 010", 0, 38}, {"0000 0000 0010 001", 0, 39},                    \
      {"0000 0000 0010 000", 0, 40}, {"0000 0000 0011 111", 1, 8}, {"0000 0000 0011 110", 1, 9},                      \
      {"0000 0000 0011 101", 1, 10}, {"0000 0000 0011 100", 1, 11}, {"0000 0000 0011 011", 1, 12},                    \
      {"0000 0000 0011 010", 1, 13}, {"0000 0000 0011 001", 1, 14}, {"0000 0000 0001 0011", 1, 15},                   \
      {"0000 0000 0001 0010", 1, 16}, {"0000 0000 0001 0001", 1, 17}, {"0000 0000 0001 0000", 1, 18},                 \
      {"0000 0000 0001 0100", 6, 3}, {"0000 0000 0001 1010", 11, 2}, {"0000 0000 0001 1001", 12, 2},                  \
      {"0000 0000 0001 1000", 13, 2}, {"0000 0000 0001 0111", 14, 2}, {"0000 0000 0001 0110", 15, 2},                 \
      {"0000 0000 0001 0101", 16, 2}, {"0000 0000 0001 1111", 27, 1}, {"0000 0000 0001 1110", 28, 1},                 \
      {"0000 0000 0001 1101", 29, 1}, {"0000 0000 0001 1100", 30, 1}, {                                               \
    "0000 0000 0001 1011", 31, 1                                                                                      \
  }

// Each row is a code, its value and an extra number. For coefficients these are run and level,
// without the sign bit that CoefficientTable adds; the motion codes contain their sign already.
// The extra number is 0 where the value says everything.
VlcTables BuildTables() {
  // The initialisers are matched by position, so their order must follow the members of VlcTables.
  // The number after each list is the width of the first level. Where it equals the longest code,
  // as for the macroblock types, the pattern and the DC sizes, one lookup is enough; address
  // increments, motion codes and coefficients have longer codes and use second-level tables.
  return VlcTables{
      // macroblock_address_increment (ISO/IEC 13818-2, Table B-1)
      VlcTable(
          {
              {"1", 1, 0},
              {"011", 2, 0},
              {"010", 3, 0},
              {"0011", 4, 0},
              {"0010", 5, 0},
              {"0001 1", 6, 0},
              {"0001 0", 7, 0},
              {"0000 111", 8, 0},
              {"0000 110", 9, 0},
              {"0000 1011", 10, 0},
              {"0000 1010", 11, 0},
              {"0000 1001", 12, 0},
              {"0000 1000", 13, 0},
              {"0000 0111", 14, 0},
              {"0000 0110", 15, 0},
              {"0000 0101 11", 16, 0},
              {"0000 0101 10", 17, 0},
              {"0000 0101 01", 18, 0},
              {"0000 0101 00", 19, 0},
              {"0000 0100 11", 20, 0},
              {"0000 0100 10", 21, 0},
              {"0000 0100 011", 22, 0},
              {"0000 0100 010", 23, 0},
              {"0000 0100 001", 24, 0},
              {"0000 0100 000", 25, 0},
              {"0000 0011 111", 26, 0},
              {"0000 0011 110", 27, 0},
              {"0000 0011 101", 28, 0},
              {"0000 0011 100", 29, 0},
              {"0000 0011 011", 30, 0},
              {"0000 0011 010", 31, 0},
              {"0000 0011 001", 32, 0},
              {"0000 0011 000", 33, 0},
              {"0000 0001 111", 34, 0},  // macroblock_stuffing
              {"0000 0001 000", 35, 0},  // macroblock_escape
          },
          8),  // codes up to 8 bits in one lookup: a small table stays in the cache
      // macroblock_type in I pictures (Table B-2)
      VlcTable({{"1", kMbIntra, 0}, {"01", kMbIntra | kMbQuant, 0}}, 2),
      // macroblock_type in P pictures (Table B-3)
      VlcTable(
          {
              {"1", kMbForward | kMbPattern, 0},
              {"01", kMbPattern, 0},
              {"001", kMbForward, 0},
              {"0001 1", kMbIntra, 0},
              {"0001 0", kMbQuant | kMbForward | kMbPattern, 0},
              {"0000 1", kMbQuant | kMbPattern, 0},
              {"0000 01", kMbQuant | kMbIntra, 0},
          },
          6),
      // macroblock_type in B pictures (Table B-4)
      VlcTable(
          {
              {"10", kMbForward | kMbBackward, 0},
              {"11", kMbForward | kMbBackward | kMbPattern, 0},
              {"010", kMbBackward, 0},
              {"011", kMbBackward | kMbPattern, 0},
              {"0010", kMbForward, 0},
              {"0011", kMbForward | kMbPattern, 0},
              {"0001 1", kMbIntra, 0},
              {"0001 0", kMbQuant | kMbForward | kMbBackward | kMbPattern, 0},
              {"0000 11", kMbQuant | kMbForward | kMbPattern, 0},
              {"0000 10", kMbQuant | kMbBackward | kMbPattern, 0},
              {"0000 01", kMbQuant | kMbIntra, 0},
          },
          6),
      // coded_block_pattern (Table B-9)
      VlcTable(
          {
              {"111", 60, 0},         {"1101", 4, 0},         {"1100", 8, 0},         {"1011", 16, 0},
              {"1010", 32, 0},        {"1001 1", 12, 0},      {"1001 0", 48, 0},      {"1000 1", 20, 0},
              {"1000 0", 40, 0},      {"0111 1", 28, 0},      {"0111 0", 44, 0},      {"0110 1", 52, 0},
              {"0110 0", 56, 0},      {"0101 1", 1, 0},       {"0101 0", 61, 0},      {"0100 1", 2, 0},
              {"0100 0", 62, 0},      {"0011 11", 24, 0},     {"0011 10", 36, 0},     {"0011 01", 3, 0},
              {"0011 00", 63, 0},     {"0010 111", 5, 0},     {"0010 110", 9, 0},     {"0010 101", 17, 0},
              {"0010 100", 33, 0},    {"0010 011", 6, 0},     {"0010 010", 10, 0},    {"0010 001", 18, 0},
              {"0010 000", 34, 0},    {"0001 1111", 7, 0},    {"0001 1110", 11, 0},   {"0001 1101", 19, 0},
              {"0001 1100", 35, 0},   {"0001 1011", 13, 0},   {"0001 1010", 49, 0},   {"0001 1001", 21, 0},
              {"0001 1000", 41, 0},   {"0001 0111", 14, 0},   {"0001 0110", 50, 0},   {"0001 0101", 22, 0},
              {"0001 0100", 42, 0},   {"0001 0011", 15, 0},   {"0001 0010", 51, 0},   {"0001 0001", 23, 0},
              {"0001 0000", 43, 0},   {"0000 1111", 25, 0},   {"0000 1110", 37, 0},   {"0000 1101", 26, 0},
              {"0000 1100", 38, 0},   {"0000 1011", 29, 0},   {"0000 1010", 45, 0},   {"0000 1001", 53, 0},
              {"0000 1000", 57, 0},   {"0000 0111", 30, 0},   {"0000 0110", 46, 0},   {"0000 0101", 54, 0},
              {"0000 0100", 58, 0},   {"0000 0011 1", 31, 0}, {"0000 0011 0", 47, 0}, {"0000 0010 1", 55, 0},
              {"0000 0010 0", 59, 0}, {"0000 0001 1", 27, 0}, {"0000 0001 0", 39, 0}, {"0000 0000 1", 0, 0},
          },
          9),
      // motion_code (Table B-10)
      VlcTable(
          {
              {"1", 0, 0},
              {"010", 1, 0},
              {"011", -1, 0},
              {"0010", 2, 0},
              {"0011", -2, 0},
              {"0001 0", 3, 0},
              {"0001 1", -3, 0},
              {"0000 110", 4, 0},
              {"0000 111", -4, 0},
              {"0000 1010", 5, 0},
              {"0000 1011", -5, 0},
              {"0000 1000", 6, 0},
              {"0000 1001", -6, 0},
              {"0000 0110", 7, 0},
              {"0000 0111", -7, 0},
              {"0000 0101 10", 8, 0},
              {"0000 0101 11", -8, 0},
              {"0000 0101 00", 9, 0},
              {"0000 0101 01", -9, 0},
              {"0000 0100 10", 10, 0},
              {"0000 0100 11", -10, 0},
              {"0000 0100 010", 11, 0},
              {"0000 0100 011", -11, 0},
              {"0000 0100 000", 12, 0},
              {"0000 0100 001", -12, 0},
              {"0000 0011 110", 13, 0},
              {"0000 0011 111", -13, 0},
              {"0000 0011 100", 14, 0},
              {"0000 0011 101", -14, 0},
              {"0000 0011 010", 15, 0},
              {"0000 0011 011", -15, 0},
              {"0000 0011 000", 16, 0},
              {"0000 0011 001", -16, 0},
          },
          8),  // as macroblock_address_increment
      // dct_dc_size_luminance (Table B-12)
      VlcTable(
          {
              {"100", 0, 0},
              {"00", 1, 0},
              {"01", 2, 0},
              {"101", 3, 0},
              {"110", 4, 0},
              {"1110", 5, 0},
              {"1111 0", 6, 0},
              {"1111 10", 7, 0},
              {"1111 110", 8, 0},
              {"1111 1110", 9, 0},
              {"1111 1111 0", 10, 0},
              {"1111 1111 1", 11, 0},
          },
          9),
      // dct_dc_size_chrominance (Table B-13)
      VlcTable(
          {
              {"00", 0, 0},
              {"01", 1, 0},
              {"10", 2, 0},
              {"110", 3, 0},
              {"1110", 4, 0},
              {"1111 0", 5, 0},
              {"1111 10", 6, 0},
              {"1111 110", 7, 0},
              {"1111 1110", 8, 0},
              {"1111 1111 0", 9, 0},
              {"1111 1111 10", 10, 0},
              {"1111 1111 11", 11, 0},
          },
          10),
      // DCT coefficients, table zero (Table B-14)
      VlcTable(
          {
              {"10", kEndOfBlock, 0},
              {"11", 0, 1},
              {"011", 1, 1},
              {"0100", 0, 2},
              {"0101", 2, 1},
              {"0010 1", 0, 3},
              {"0011 1", 3, 1},
              {"0011 0", 4, 1},
              {"0001 10", 1, 2},
              {"0001 11", 5, 1},
              {"0001 01", 6, 1},
              {"0001 00", 7, 1},
              {"0000 110", 0, 4},
              {"0000 100", 2, 2},
              {"0000 111", 8, 1},
              {"0000 101", 9, 1},
              {"0000 01", kEscape, 0},
              {"0010 0110", 0, 5},
              {"0010 0001", 0, 6},
              {"0010 0101", 1, 3},
              {"0010 0100", 3, 2},
              {"0010 0111", 10, 1},
              {"0010 0011", 11, 1},
              {"0010 0010", 12, 1},
              {"0010 0000", 13, 1},
              {"0000 0010 10", 0, 7},
              {"0000 0011 00", 1, 4},
              {"0000 0010 11", 2, 3},
              {"0000 0011 11", 4, 2},
              {"0000 0010 01", 5, 2},
              {"0000 0011 10", 14, 1},
              {"0000 0011 01", 15, 1},
              {"0000 0010 00", 16, 1},
              {"0000 0001 1101", 0, 8},
              {"0000 0001 1000", 0, 9},
              {"0000 0001 0011", 0, 10},
              {"0000 0001 0000", 0, 11},
              {"0000 0001 1011", 1, 5},
              {"0000 0001 0100", 2, 4},
              {"0000 0000 1101 0", 0, 12},
              {"0000 0000 1100 1", 0, 13},
              {"0000 0000 1100 0", 0, 14},
              {"0000 0000 1011 1", 0, 15},
              ZUN_DCT_SHARED_CODES,
          },
          10),
      // DCT coefficients, table one (Table B-15)
      VlcTable(
          {
              {"0110", kEndOfBlock, 0}, {"10", 0, 1},          {"010", 1, 1},          {"110", 0, 2},
              {"0010 1", 2, 1},         {"0111", 0, 3},        {"0011 1", 3, 1},       {"0001 10", 4, 1},
              {"0011 0", 1, 2},         {"0001 11", 5, 1},     {"0000 110", 6, 1},     {"0000 100", 7, 1},
              {"1110 0", 0, 4},         {"0000 111", 2, 2},    {"0000 101", 8, 1},     {"1111 000", 9, 1},
              {"0000 01", kEscape, 0},  {"1110 1", 0, 5},      {"0001 01", 0, 6},      {"1111 001", 1, 3},
              {"0010 0110", 3, 2},      {"1111 010", 10, 1},   {"0010 0001", 11, 1},   {"0010 0101", 12, 1},
              {"0010 0100", 13, 1},     {"0001 00", 0, 7},     {"0010 0111", 1, 4},    {"1111 1100", 2, 3},
              {"1111 1101", 4, 2},      {"0000 0010 0", 5, 2}, {"0000 0010 1", 14, 1}, {"0000 0011 1", 15, 1},
              {"0000 0011 01", 16, 1},  {"1111 011", 0, 8},    {"1111 100", 0, 9},     {"0010 0011", 0, 10},
              {"0010 0010", 0, 11},     {"0010 0000", 1, 5},   {"0000 0011 00", 2, 4}, {"1111 1010", 0, 12},
              {"1111 1011", 0, 13},     {"1111 1110", 0, 14},  {"1111 1111", 0, 15},   ZUN_DCT_SHARED_CODES,
          },
          10),
  };
}

#undef ZUN_DCT_SHARED_CODES

}  // namespace

// Built once, on the first call, and the language makes that safe when several threads arrive
// together. An exception from the checks leaves through this call, and the next call then tries
// the build again.
const VlcTables& Tables() {
  static const VlcTables tables = BuildTables();
  return tables;
}

// Zigzag scan, alternate_scan 0 (ISO/IEC 13818-2, 7.3, Figure 7-2).
const uint8_t kZigzagScan[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                                 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                                 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Alternate scan, alternate_scan 1 (Figure 7-3).
const uint8_t kAlternateScan[64] = {0,  8,  16, 24, 1, 9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                                    41, 33, 26, 18, 3, 11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                                    51, 59, 20, 28, 5, 13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                                    53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

// The default intra_quantiser_matrix (6.3.11).
const uint8_t kDefaultIntraMatrix[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                         19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                         22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                         26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

namespace {

// Pairs each scan index with the block position it stands for and with a mask of the rows touched
// so far. The index of the last coefficient is then enough to know which rows may be non-zero,
// with no bookkeeping per coefficient.
ScanOrder MakeScanOrder(const uint8_t* scan) {
  ScanOrder order{};
  uint8_t rows = 0;
  for (int i = 0; i < 64; ++i) {
    order.positions[i] = scan[i];
    // Positions count along rows of eight, so position >> 3 is the row. The zigzag scan starts 0,
    // 1, 8, 16 and gives the masks 1, 1, 3, 7; the alternate scan starts 0, 8, 16, 24 and gives 1,
    // 3, 7, 15.
    rows = static_cast<uint8_t>(rows | (1u << (scan[i] >> 3)));
    // The mask includes rows the scan has passed even if their coefficients are zero, so it may
    // name too many rows but does not miss one up to index i.
    order.rows_up_to[i] = rows;
  }
  return order;
}

}  // namespace

// The returned reference stays valid for the rest of the program, so a caller can fetch it once
// and keep it.
const ScanOrder& ZigzagScanOrder() {
  static const ScanOrder order = MakeScanOrder(kZigzagScan);
  return order;
}

// Separate from the zigzag order so that each is built only when a stream first asks for it.
const ScanOrder& AlternateScanOrder() {
  static const ScanOrder order = MakeScanOrder(kAlternateScan);
  return order;
}

// quantiser_scale for q_scale_type 1 (7.4.2.2, Table 7-6).
const uint8_t kNonLinearQuantiserScale[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                              24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

}  // namespace zun::videodec
