// The short DCT coefficient codes read with their sign in one lookup: the run, level, sign
// and length of codes written out by hand, in both tables, and the codes left to the full
// table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "videodec/vlc.h"

namespace zun::videodec {
namespace {

struct ShortCase {
  bool table_one;
  const char* bits;                  // the code, its sign bit and more bits, left-aligned in the lookup
  int length, run, level, negative;  // run: a marker for codes that are not ordinary short codes
};

// The leading `width` bits of `bits` as a lookup index (missing bits are zero).
uint32_t Index(const std::string& bits, int width = kShortCoefficientBits) {
  uint32_t index = 0;
  for (int i = 0; i < width; ++i)
    index = (index << 1) | (i < static_cast<int>(bits.size()) && bits[static_cast<size_t>(i)] == '1' ? 1u : 0u);
  return index;
}

// A code read the way the block reader reads it: the short lookup, then the long one
// where the short entry sends it.
ShortCoefficient Read(const CoefficientTable& table, const std::string& bits) {
  const ShortCoefficient code = table.ShortCodes()[Index(bits)];
  return code.advance == kShortLongCode ? table.LongCodes()[Index(bits, kLongCoefficientBits)] : code;
}

TEST(ShortCoefficientTest, CodesCarryRunLevelSignAndLength) {
  const ShortCase cases[] = {
      {false, "110", 3, 0, 1, 0},
      {false, "111", 3, 0, 1, 1},
      {false, "0110", 4, 1, 1, 0},
      {false, "01001", 5, 0, 2, 1},
      {false, "00101011", 6, 0, 3, 0},
      {false, "001001100", 9, 0, 5, 0},
      {false, "00000011011", 11, 15, 1, 1},
      // Longer than the short lookup: 12- to 16-bit codes and their sign.
      {false, "0000000100011", 13, 8, 2, 1},
      {false, "0000000111001", 13, 3, 3, 1},
      {false, "000000000111110", 15, 0, 16, 0},
      {false, "00000000000100111", 17, 1, 15, 1},
      {false, "00000000000111110", 17, 27, 1, 0},
      {false, "0000010", 6, kShortEscape, 0, 0},
      {false, "00000000000000001", 0, 0, 0, 0},  // no such code
      {true, "100", 3, 0, 1, 0},
      {true, "101", 3, 0, 1, 1},
      {true, "0100", 4, 1, 1, 0},
      {true, "1101", 4, 0, 2, 1},
      {true, "0000000111001", 13, 3, 3, 1},
      {true, "00000000000100111", 17, 1, 15, 1},
      {true, "0000010", 6, kShortEscape, 0, 0},
  };
  for (const ShortCase& c : cases) {
    const CoefficientTable& table = c.table_one ? Tables().dct_table_one : Tables().dct_table_zero;
    const ShortCoefficient code = Read(table, c.bits);
    SCOPED_TRACE(std::string(c.table_one ? "table one " : "table zero ") + c.bits);
    EXPECT_EQ(code.length, c.length);
    if (c.length == 0) continue;
    if (c.run == kShortEscape) {
      EXPECT_EQ(code.advance, kShortEscape);
      continue;
    }
    EXPECT_EQ(code.advance & kShortRunMask, c.run + 1);
    const int sign = c.negative != 0 ? -1 : 1;
    EXPECT_EQ(code.even_level, sign * 2 * c.level);
    EXPECT_EQ(code.odd_level, sign * (2 * c.level + 1));
  }
}

// Every code of both tables, followed by either sign, reads back as the full table has it.
TEST(ShortCoefficientTest, EveryCodeReadsAsTheFullTableHasIt) {
  for (const CoefficientTable* table : {&Tables().dct_table_zero, &Tables().dct_table_one}) {
    for (uint64_t bits = 0; bits < (uint64_t{1} << kLongCoefficientBits); ++bits) {
      const uint64_t window = bits << (64 - kLongCoefficientBits);
      const VlcTable::Entry& entry = table->codes.LookupWindow(window);
      const ShortCoefficient code = table->ShortCodes()[window >> (64 - kShortCoefficientBits)];
      const ShortCoefficient read =
          code.advance == kShortLongCode ? table->LongCodes()[window >> (64 - kLongCoefficientBits)] : code;
      SCOPED_TRACE(bits);
      if (entry.length == 0) {
        EXPECT_TRUE(code.advance == kShortNoCode || (code.advance == kShortLongCode && read.length == 0));
      } else if (entry.value == kEndOfBlock) {
        EXPECT_EQ(read.advance, kShortEndOfBlock);
        EXPECT_EQ(read.length, entry.length);
      } else if (entry.value == kEscape) {
        EXPECT_EQ(read.advance, kShortEscape);
        EXPECT_EQ(read.length, entry.length);
      } else {
        // A short code carries the end of block that follows it when both fit the lookup.
        const VlcTable::Entry& next = table->codes.LookupWindow(window << (entry.length + 1));
        const bool end_follows = code.advance != kShortLongCode && next.length != 0 && next.value == kEndOfBlock &&
                                 entry.length + 1 + next.length <= kShortCoefficientBits;
        EXPECT_EQ((read.advance & kShortThenEndOfBlock) != 0, end_follows);
        ASSERT_EQ(read.length, entry.length + 1 + (end_follows ? next.length : 0));
        EXPECT_EQ(read.advance & kShortRunMask, entry.value + 1);
        const int sign = ((window << entry.length) >> 63) != 0 ? -1 : 1;
        EXPECT_EQ(read.even_level, sign * 2 * entry.extra);
        EXPECT_EQ(read.odd_level, sign * (2 * entry.extra + 1));
      }
    }
  }
}

// The block reader's one table: the short codes, then the long codes, where a long entry
// without a code carries the no-code marker; every window finds its code's entry there
// by the reader's choice of index.
TEST(ShortCoefficientTest, AllCodesJoinTheShortAndTheLongCodes) {
  for (const CoefficientTable* table : {&Tables().dct_table_zero, &Tables().dct_table_one}) {
    ASSERT_EQ(table->all_codes.size(), table->ShortCodes().size() + table->LongCodes().size());
    for (uint64_t bits = 0; bits < (uint64_t{1} << kLongCoefficientBits); bits += 7) {
      const uint64_t window = bits << (64 - kLongCoefficientBits);
      const bool is_long = (window >> (64 - kLongCoefficientZeros)) == 0;
      const size_t index = is_long ? table->ShortCodes().size() + (window >> (64 - kLongCoefficientBits))
                                   : window >> (64 - kShortCoefficientBits);
      const ShortCoefficient& all = table->all_codes[index];
      std::string text;
      for (int i = kLongCoefficientBits - 1; i >= 0; --i) text += ((bits >> i) & 1) != 0 ? '1' : '0';
      const ShortCoefficient expected = Read(*table, text);
      SCOPED_TRACE(bits);
      EXPECT_EQ(all.length, expected.length);
      EXPECT_EQ(all.advance, expected.length == 0 ? kShortNoCode : expected.advance);
      EXPECT_EQ(all.even_level, expected.even_level);
      EXPECT_EQ(all.odd_level, expected.odd_level);
    }
  }
}

TEST(ShortCoefficientTest, ShortCodeFollowedByEndOfBlockEndsTheBlockInOneLookup) {
  struct Case {
    bool table_one;
    const char* bits;  // a code, its sign, then what follows
    int length;        // with the end of block when it follows
    bool end_of_block;
  };
  const Case cases[] = {
      {false,
       "111"
       "10",
       5, true},  // run 0, level -1, end of block
      {false,
       "0110"
       "10",
       6, true},  // run 1, level 1, end of block
      {false,
       "001001100"
       "10",
       11, true},  // a 9-bit code and its sign: the end still fits
      {false,
       "00000010100"
       "10",
       11, false},  // a 10-bit code and its sign fill the lookup
      {false,
       "111"
       "11",
       3, false},  // another code follows
      {true,
       "101"
       "0110",
       7, true},
      {true,
       "101"
       "10",
       3, false},
  };
  for (const Case& c : cases) {
    const CoefficientTable& table = c.table_one ? Tables().dct_table_one : Tables().dct_table_zero;
    const ShortCoefficient code = table.ShortCodes()[Index(c.bits)];
    SCOPED_TRACE(std::string(c.table_one ? "table one " : "table zero ") + c.bits);
    EXPECT_EQ(code.length, c.length);
    EXPECT_EQ((code.advance & kShortThenEndOfBlock) != 0, c.end_of_block);
  }
}

// The first code of a non-intra block beginning with a 1 bit is "1s", run 0 and level 1,
// and carries the end of block that follows it.
TEST(ShortCoefficientTest, FirstNonIntraCodeIsOneAndSign) {
  struct Case {
    const char* bits;
    int length, negative;
    bool end_of_block;
  };
  const Case cases[] = {
      {"10"
       "10",
       4, 0, true},
      {"11"
       "10",
       4, 1, true},
      {"10"
       "11",
       2, 0, false},
      {"11"
       "01",
       2, 1, false},
      {"11"
       "00",
       2, 1, false},
  };
  for (const Case& c : cases) {
    const ShortCoefficient code = Tables().dct_table_zero.first_codes[Index(c.bits, kFirstCoefficientBits)];
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(code.length, c.length);
    EXPECT_EQ((code.advance & kShortThenEndOfBlock) != 0, c.end_of_block);
    EXPECT_EQ(code.advance & kShortRunMask, 1);            // run 0
    EXPECT_EQ(code.even_level, c.negative != 0 ? -2 : 2);  // level 1
    EXPECT_EQ(code.odd_level, c.negative != 0 ? -3 : 3);
  }
}

TEST(ShortCoefficientTest, EndOfBlockIsAShortCodeWithoutSign) {
  EXPECT_EQ(Tables().dct_table_zero.ShortCodes()[Index("10")].advance, kShortEndOfBlock);
  EXPECT_EQ(Tables().dct_table_zero.ShortCodes()[Index("10")].length, 2);
  EXPECT_EQ(Tables().dct_table_one.ShortCodes()[Index("0110")].advance, kShortEndOfBlock);
  EXPECT_EQ(Tables().dct_table_one.ShortCodes()[Index("0110")].length, 4);
}

}  // namespace
}  // namespace zun::videodec
