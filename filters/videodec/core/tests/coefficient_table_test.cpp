// The short DCT coefficient codes read with their sign in one lookup: the run, level, sign
// and length of codes written out by hand, in both tables, and the codes left to the full
// table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vlc.h"

namespace zun::videodec {
namespace {

struct ShortCase {
  bool tableOne;
  const char* bits;  // the code, its sign bit and more bits, left-aligned in the lookup
  int length, run, level, negative;  // length 0: not a short code
};

uint32_t Index(const std::string& bits) {
  uint32_t index = 0;
  for (int i = 0; i < kShortCoefficientBits; ++i)
    index = (index << 1) | (i < static_cast<int>(bits.size()) && bits[static_cast<size_t>(i)] == '1' ? 1u : 0u);
  return index;
}

TEST(ShortCoefficientTest, CodesCarryRunLevelSignAndLength) {
  const ShortCase cases[] = {
      {false, "110", 3, 0, 1, 0},           {false, "111", 3, 0, 1, 1},
      {false, "0110", 4, 1, 1, 0},          {false, "01001", 5, 0, 2, 1},
      {false, "00101011", 6, 0, 3, 0},      {false, "0000000100001", 0, 0, 0, 0},  // longer than the lookup
      {false, "0000010", 0, 0, 0, 0},       // escape
      {false, "001001100", 9, 0, 5, 0},     {false, "00000011011", 11, 15, 1, 1},
      {true, "100", 3, 0, 1, 0},            {true, "101", 3, 0, 1, 1},
      {true, "0100", 4, 1, 1, 0},           {true, "1101", 4, 0, 2, 1},
      {true, "0000010", 0, 0, 0, 0},        // escape
  };
  for (const ShortCase& c : cases) {
    const CoefficientTable& table = c.tableOne ? Tables().dctTableOne : Tables().dctTableZero;
    const ShortCoefficient code = table.shortCodes[Index(c.bits)];
    SCOPED_TRACE(std::string(c.tableOne ? "table one " : "table zero ") + c.bits);
    EXPECT_EQ(code.length, c.length);
    if (c.length == 0) continue;
    EXPECT_EQ(code.run, c.run);
    EXPECT_EQ(code.level, c.level);
    EXPECT_EQ(code.negative, c.negative);
  }
}

TEST(ShortCoefficientTest, EndOfBlockIsAShortCodeWithoutSign) {
  EXPECT_EQ(Tables().dctTableZero.shortCodes[Index("10")].run, kShortEndOfBlock);
  EXPECT_EQ(Tables().dctTableZero.shortCodes[Index("10")].length, 2);
  EXPECT_EQ(Tables().dctTableOne.shortCodes[Index("0110")].run, kShortEndOfBlock);
  EXPECT_EQ(Tables().dctTableOne.shortCodes[Index("0110")].length, 4);
}

}  // namespace
}  // namespace zun::videodec
