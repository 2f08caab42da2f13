#include "teletext/hamming.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "packet_writer.h"

namespace zun::teletext {
namespace {

// The sixteen Hamming 8/4 code bytes as transmitted on the line, first bit in bit 0
// (EN 300 706, Table 3); the DVB PES stream carries each with its bit order reversed.
constexpr std::array<uint8_t, 16> kLineOrderCodes = {0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                                                     0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA};

TEST(Hamming84, EveryByteDecodesToItsNearestCodeOrIsRejected) {
  for (int byte = 0; byte < 256; ++byte) {
    int nearest = -1, distance = 9, ties = 0;
    for (int value = 0; value < 16; ++value) {
      const int d =
          std::popcount(static_cast<unsigned>(byte ^ ReverseBits(kLineOrderCodes[static_cast<size_t>(value)])));
      if (d < distance) {
        distance = d;
        nearest = value;
        ties = 1;
      } else if (d == distance) {
        ++ties;
      }
    }
    const int expected = distance <= 1 ? nearest : kHammingRejected;
    ASSERT_EQ(ties == 1 || distance > 1, true);
    EXPECT_EQ(DecodeHamming84(static_cast<uint8_t>(byte)), expected) << "byte 0x" << std::hex << byte;
  }
}

TEST(Hamming84, AcceptsExactlyOneHundredAndFortyFourBytes) {
  int accepted = 0;
  for (int byte = 0; byte < 256; ++byte) accepted += DecodeHamming84(static_cast<uint8_t>(byte)) != kHammingRejected;
  EXPECT_EQ(accepted, 16 * 9);  // each code and its eight single-bit errors
}

// Triplets as the writer codes them decode to their value; any one bit in error is
// corrected, any two are rejected.
TEST(Hamming2418, CorrectsOneErrorAndRejectsTwo) {
  for (const uint32_t value : {0x00000u, 0x00001u, 0x3FFFFu, 0x2AAAAu, 0x15555u, 0x03B80u}) {
    const auto code = testing::Hamming2418(value);
    EXPECT_EQ(DecodeHamming2418(code.data()), static_cast<int>(value)) << std::hex << value;
    for (int first = 0; first < 24; ++first) {
      auto once = code;
      once[static_cast<size_t>(first / 8)] ^= static_cast<uint8_t>(1u << (first % 8));
      EXPECT_EQ(DecodeHamming2418(once.data()), static_cast<int>(value)) << std::hex << value << " bit " << first;
      for (int second = first + 1; second < 24; ++second) {
        auto twice = once;
        twice[static_cast<size_t>(second / 8)] ^= static_cast<uint8_t>(1u << (second % 8));
        EXPECT_EQ(DecodeHamming2418(twice.data()), kHammingRejected)
            << std::hex << value << " bits " << first << ", " << second;
      }
    }
  }
}

}  // namespace
}  // namespace zun::teletext
