// The input buffer's count of picture start codes, however the bytes arrive.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "videodec/bitstream_buffer.h"

namespace zun::videodec {
namespace {

int NaiveCount(const std::vector<uint8_t>& bytes) {
  int count = 0;
  for (size_t i = 3; i < bytes.size(); ++i)
    if (bytes[i - 3] == 0 && bytes[i - 2] == 0 && bytes[i - 1] == 1 && bytes[i] == 0) ++count;
  return count;
}

// Mostly zeros and ones, so codes and near misses crowd together, some back to back.
std::vector<uint8_t> CrowdedBytes(std::mt19937& rng) {
  std::vector<uint8_t> bytes(1 + rng() % 3000);
  for (uint8_t& b : bytes) {
    const uint32_t r = rng() % 8;
    b = r < 4 ? 0 : r < 6 ? 1 : static_cast<uint8_t>(rng());
  }
  return bytes;
}

// Bytes without zeros but for a few codes and lone zeros, so long stretches are passed
// over whole and codes start and end at every offset within them.
std::vector<uint8_t> SparseBytes(std::mt19937& rng) {
  std::vector<uint8_t> bytes(1 + rng() % 3000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(1 + rng() % 255);
  for (size_t i = 0; i + 4 <= bytes.size(); i += 1 + rng() % 60) {
    if (rng() % 4 == 0) {
      bytes[i] = 0;
    } else {
      bytes[i] = bytes[i + 1] = bytes[i + 3] = 0;
      bytes[i + 2] = 1;
    }
  }
  return bytes;
}

// Pieces of up to 40 bytes put codes across appends; pieces of up to 400 let whole codes
// fall at every position of the wide steps of the count.
TEST(BitstreamBufferTest, CountsEveryPictureStartAcrossAppendsOfAnySize) {
  std::mt19937 rng(4);
  for (auto* make : {&CrowdedBytes, &SparseBytes}) {
    for (int round = 0; round < 200; ++round) {
      const std::vector<uint8_t> bytes = make(rng);
      const uint32_t largest_piece = round % 2 == 0 ? 40 : 400;
      BitstreamBuffer buffer;
      for (size_t at = 0; at < bytes.size();) {
        const size_t piece = std::min<size_t>(bytes.size() - at, rng() % largest_piece);
        buffer.Append(std::span<const uint8_t>(bytes.data() + at, piece));
        at += piece;
      }
      ASSERT_EQ(buffer.pictureStarts(), NaiveCount(bytes)) << "round " << round;
      ASSERT_EQ(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.fill()), bytes);
    }
  }
}

}  // namespace
}  // namespace zun::videodec
