// Damaged real streams: every buffer access stays inside its buffer (the sanitizer runs
// check that), decoding goes on, and every picture put out has the stream's geometry.
#include <gtest/gtest.h>

#include <random>

#include "decode_support.h"
#include "zun/testing/test_paths.h"

namespace zun::videodec::testing {
namespace {

class DamageTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DamageTest, DecodingSurvivesCorruptionAndCuts) {
  // The corpus files begin with the fuzz target's option byte.
  const std::vector<uint8_t> file = ReadFile(zun::testing::SourceDir() / "codec/videodec/tests/corpus" / GetParam());
  ASSERT_GT(file.size(), 200u);
  const std::vector<uint8_t> clean(file.begin() + 1, file.end());
  const DecodeRun reference = DecodeStream(clean);
  ASSERT_FALSE(reference.frames.empty());
  const size_t frame_bytes = reference.frames.front().planar.size();

  std::mt19937 rng(4242);
  for (int variant = 0; variant < 150; ++variant) {
    std::vector<uint8_t> damaged = clean;
    const int kind = variant % 3;
    if (kind == 0) {
      for (int i = 0; i < 1 + variant % 8; ++i)
        damaged[20 + rng() % (damaged.size() - 20)] = static_cast<uint8_t>(rng());
    } else if (kind == 1) {
      damaged.resize(20 + rng() % (damaged.size() - 20));
    } else {
      // A run of zeros or of ones across slice data.
      const size_t at = 20 + rng() % (damaged.size() - 40);
      std::fill(damaged.begin() + static_cast<ptrdiff_t>(at),
                damaged.begin() + static_cast<ptrdiff_t>(at + 1 + rng() % 16),
                (variant & 1) ? uint8_t{0} : uint8_t{0xFF});
    }
    DecodeOptions options;
    options.convert = (variant & 4) != 0;
    options.format = static_cast<OutputFormat>(variant % 3);
    options.deinterlaceMode = 1 + (variant & 1);
    options.piece = 64 + rng() % 512;
    const DecodeRun run = DecodeStream(damaged, options);
    for (const DecodedFrame& frame : run.frames) {
      ASSERT_EQ(frame.planar.size(), frame_bytes) << "variant " << variant;
    }
    if (kind == 0) {
      EXPECT_FALSE(run.frames.empty()) << "variant " << variant;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamageTest,
                         ::testing::Values("mpeg2_interlaced.bin", "mpeg2_tools.bin", "mpeg2_422.bin", "mpeg1.bin"));

}  // namespace
}  // namespace zun::videodec::testing
