/*
 * Follows microcode from file bytes to the chip: ReadMicrocode turns a file into 16-bit words,
 * FindMicrocodeBlock walks those words to the block of a wanted type, and LoadMicrocode sends the
 * type-0 block to a simulated demodulator. The first two stages are driven by tables of good and
 * damaged input. The upload is judged by the write transactions that the simulated port records.
 * An image is a block count followed by the blocks, each with four header words (type, length in
 * words, check flag, CRC) and then its data.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <numeric>

#include "sim_card.h"
#include "tunelink/type1/microcode.h"
#include "tunelink/type1/sp7.h"
#include "win/clock.h"
#include "zun/testing/test_paths.h"

namespace {

using namespace zun::tunelink::type1;

// Joins byte pairs high byte first, so {0x01, 0x02} gives 0x0102. An odd last byte is dropped, and
// writing the bound as i + 1 < size keeps an empty input from wrapping below zero.
std::vector<std::uint16_t> Words(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint16_t> words;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    words.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
  return words;
}

struct ReadCase {
  const char* what;
  std::size_t size;
  int result;
};
class ReadMicrocodeFile : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadMicrocodeFile, SizesAndResults) {
  const ReadCase& c = GetParam();
  const auto path = zun::testing::ScratchDir() / "sp7code.mc";
  std::vector<std::uint8_t> bytes(c.size);
  // The bytes count up from 1 and wrap after 255, so the two halves of a word differ and a swapped
  // byte order shows.
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<std::uint16_t> image;
  std::size_t length = 0;
  EXPECT_EQ(ReadMicrocode(file, &length, &image), c.result);
  if (c.result == 1) {
    EXPECT_EQ(length, c.size);
    EXPECT_EQ(image, Words(bytes)) << "words are stored high byte first";
  }
  // Missing outputs give -1 even with an open file, whatever its size; -2 is kept for unusable
  // content.
  EXPECT_EQ(ReadMicrocode(file, nullptr, nullptr), -1);
  std::fclose(file);
}

// 32768 bytes is the largest size accepted. 32770 is even, so it is refused for its size and not
// for a split word.
INSTANTIATE_TEST_SUITE_P(Files, ReadMicrocodeFile,
                         testing::Values(ReadCase{"small", 6, 1}, ReadCase{"full_buffer", 32768, 1},
                                         ReadCase{"odd_length", 7, -2}, ReadCase{"empty", 0, -2},
                                         ReadCase{"beyond_buffer", 32770, -2}),
                         [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.what); });

TEST(ReadMicrocode, NoFile) {
  EXPECT_EQ(ReadMicrocode(nullptr, nullptr, nullptr), -1);
}

struct FindCase {
  const char* what;
  std::vector<std::uint16_t> image;
  std::optional<std::uint16_t> first_data_word;  // of the type-0 block found
};
class FindBlock : public testing::TestWithParam<FindCase> {};

TEST_P(FindBlock, Walk) {
  const auto block = FindMicrocodeBlock(GetParam().image, 0);
  ASSERT_EQ(block.has_value(), GetParam().first_data_word.has_value());
  if (block) {
    EXPECT_EQ(block->data.front(), *GetParam().first_data_word);
  }
}

// Made with the function under test, so the cases below check how the CRC is used; the CRC's own
// value is checked in sp7_math_test.cpp.
const std::uint16_t kCrcOfAB = MicrocodeCrc(std::vector<std::uint16_t>{0xA, 0xB});

// In the first image the count is 2; the 0x2000 block has length 1, so its four header words and
// 0x77 are stepped over to reach the type-0 block, whose data starts with 0xA. A check flag of 0
// makes the walk ignore the CRC, as with 0x1234. The damaged images claim more blocks, header
// words or data than they hold and must yield no block.
INSTANTIATE_TEST_SUITE_P(
    Images, FindBlock,
    testing::Values(
        FindCase{"after_a_type_1_block", {2, 0x2000, 1, 0, 0, 0x77, 0x0000, 2, 1, kCrcOfAB, 0xA, 0xB}, 0xA},
        FindCase{"crc_mismatch", {1, 0x0000, 2, 1, static_cast<std::uint16_t>(kCrcOfAB ^ 1), 0xA, 0xB}, std::nullopt},
        FindCase{"unchecked_block", {1, 0x0000, 2, 0, 0x1234, 0xA, 0xB}, 0xA},
        FindCase{"no_type_0", {1, 0x4000, 2, 0, 0, 0xA, 0xB}, std::nullopt},
        FindCase{"count_beyond_data", {3, 0x2000, 0, 0, 0}, std::nullopt},
        FindCase{"length_beyond_data", {1, 0x0000, 500, 0, 0, 0xA}, std::nullopt},
        FindCase{"header_cut", {1, 0x0000, 2}, std::nullopt},
        FindCase{"skip_beyond_data", {2, 0x2000, 0xFFFF, 0, 0, 0x1}, std::nullopt},
        FindCase{"empty", {}, std::nullopt}),
    [](const testing::TestParamInfo<FindCase>& info) { return std::string(info.param.what); });

// The order of the members matters: scoped_clock_ is built from clock_ and sp7_ from card_.port,
// so each follows what it uses.
class MicrocodeUpload : public testing::Test {
 protected:
  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_clock_{clock_};
  simtest::SimCard card_;
  Sp7Driver sp7_{card_.port};
};

TEST_F(MicrocodeUpload, ThreeHundredWordsGoInWritesOf126126And48) {
  std::vector<std::uint16_t> data(300);
  std::iota(data.begin(), data.end(), std::uint16_t{0x100});
  // The 0x2000 block comes first, so the upload has to step over it and send only the 300 words
  // after it.
  const auto image = Words(EncodeMicrocodeFile({{0x2000, {1, 2, 3}}, {0x0000, data}}));
  card_.sp7.ExpectMicrocode(data);
  ASSERT_EQ(sp7_.LoadMicrocode(image), 1);
  EXPECT_TRUE(card_.sp7.MicrocodeRunning());
  std::vector<std::size_t> bursts;
  for (const auto& write : card_.port.writes) {
    // Picks the writes that carry data after the three-byte prefix; other register traffic is left
    // out of the count.
    if (write.size() > 3 && write[0] == 0xE0 && write[1] == 0xCF && write[2] == 0x0A) bursts.push_back(write.size());
  }
  // Two bytes per word after the prefix: 255, 255 and 99 bytes, for 126 + 126 + 48 = 300 words.
  EXPECT_EQ(bursts, (std::vector<std::size_t>{3 + 2 * 126, 3 + 2 * 126, 3 + 2 * 48}));
}

TEST_F(MicrocodeUpload, BlockMarkedNotLoadableIsRefusedWithoutTraffic) {
  const auto image = Words(EncodeMicrocodeFile({{0x8000, {1, 2, 3}}}));
  EXPECT_EQ(sp7_.LoadMicrocode(image), -1);
  EXPECT_TRUE(card_.port.writes.empty());
}

}  // namespace
