// The ring file of the time-shift component: order of the stored bytes across the wrap,
// positions, the writer overtaking the play position, and a file that cannot be made.
#include "timeshift_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "zun/testing/test_paths.h"

namespace zun::outside {
namespace {

// The byte at stream offset `offset`: a pattern whose period (251) divides no block size.
std::uint8_t ByteAt(std::uint64_t offset) {
  return static_cast<std::uint8_t>(offset % 251);
}

class TimeShiftRingTest : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kSize = 1000;
  static constexpr std::uint32_t kSegments = 4;  // 250 bytes each

  void SetUp() override { ASSERT_TRUE(ring_.Open(zun::testing::ScratchDir() / "ring.mpg", kSize, kSegments)); }

  void WriteBlocks(int count, std::size_t length) {
    for (int i = 0; i < count; ++i) {
      std::vector<std::uint8_t> block(length);
      for (std::size_t j = 0; j < length; ++j) block[j] = ByteAt(written_ + j);
      ASSERT_TRUE(ring_.Write(block.data(), block.size()));
      written_ += length;
    }
  }

  // Reads everything from the play position and checks it continues the stream from
  // stream offset `from`.
  void ExpectReads(std::uint64_t from, std::uint64_t bytes) {
    std::vector<std::uint8_t> got;
    std::uint8_t chunk[128];
    while (std::size_t n = ring_.Read(chunk, sizeof chunk)) got.insert(got.end(), chunk, chunk + n);
    ASSERT_EQ(got.size(), bytes);
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], ByteAt(from + i)) << "byte " << i;
  }

  TimeShiftRing ring_;
  std::uint64_t written_ = 0;
};

TEST_F(TimeShiftRingTest, FollowsTheWriterUntilAPlayPositionIsSet) {
  WriteBlocks(3, 100);
  EXPECT_EQ(ring_.WritePosition(), 300u);
  EXPECT_EQ(ring_.PlayPosition(), 300u);
  EXPECT_EQ(ring_.RingLength(), 0u);
  EXPECT_EQ(ring_.Readable(), 0u);
  std::uint8_t byte = 0;
  EXPECT_EQ(ring_.Read(&byte, 1), 0u) << "nothing is read while following";

  ASSERT_TRUE(ring_.SetPlayPosition(120));
  EXPECT_EQ(ring_.Readable(), 180u);
  WriteBlocks(1, 100);
  ExpectReads(120, 280);
  EXPECT_EQ(ring_.PlayPosition(), 400u);
  ring_.Follow(true);
  WriteBlocks(1, 100);
  EXPECT_EQ(ring_.PlayPosition(), 500u);
}

// Leaving the live stream keeps its place: the player starts where following began (the
// ring's start when opened, the return to live later), or one segment past the oldest
// byte when the writer has covered that place again meanwhile.
TEST_F(TimeShiftRingTest, StoppingToFollowGoesBackToWhereFollowingBegan) {
  WriteBlocks(3, 100);
  ring_.Follow(false);
  EXPECT_EQ(ring_.PlayPosition(), 0u);
  ExpectReads(0, 300);

  ring_.Follow(true);
  WriteBlocks(2, 100);
  ring_.Follow(true);  // following already: the place stays
  WriteBlocks(1, 100);
  EXPECT_EQ(ring_.PlayPosition(), 600u) << "following, the play position is the writer's";
  ring_.Follow(false);
  EXPECT_EQ(ring_.PlayPosition(), 300u);
  EXPECT_FALSE(ring_.TakeOvertaken());
  ExpectReads(300, 300);
  ring_.Follow(false);  // not following: no change
  EXPECT_EQ(ring_.PlayPosition(), 600u);

  ring_.Follow(true);   // at stream offset 600
  WriteBlocks(4, 300);  // 600..900 in the first lap, then a lap of 900 from stream offset 900
  ring_.Follow(false);  // 600 was covered again; the oldest stored is stream offset 1800 - 900 = 900
  EXPECT_TRUE(ring_.TakeOvertaken());
  EXPECT_EQ(ring_.PlayPosition(), 250u) << "one segment past the oldest byte";
  ExpectReads(900 + 250, 650);
}

TEST_F(TimeShiftRingTest, BlocksStayWholeAcrossTheWrapAndPlayInOrder) {
  WriteBlocks(3, 300);  // 0..900: the fourth block does not fit
  WriteBlocks(1, 300);
  EXPECT_EQ(ring_.RingLength(), 900u);
  EXPECT_EQ(ring_.WritePosition(), 300u);
  EXPECT_EQ(std::filesystem::file_size(zun::testing::ScratchDir() / "ring.mpg"), 900u);

  // Offset 500 of the previous lap is stream offset 500; reading runs to the lap's end
  // and on at the file's start.
  ASSERT_TRUE(ring_.SetPlayPosition(500));
  EXPECT_EQ(ring_.Readable(), 700u);
  ExpectReads(500, 700);
  EXPECT_EQ(ring_.PlayPosition(), 300u);
}

TEST_F(TimeShiftRingTest, OnlyOffsetsThatHoldStoredBytesArePlayPositions) {
  WriteBlocks(2, 300);
  EXPECT_FALSE(ring_.SetPlayPosition(601)) << "past the write position";
  EXPECT_TRUE(ring_.SetPlayPosition(600)) << "the write position itself";
  WriteBlocks(2, 300);  // wraps: previous lap 0..900, write position 300
  EXPECT_FALSE(ring_.SetPlayPosition(900)) << "past the previous lap";
  EXPECT_FALSE(ring_.SetPlayPosition(950));
  EXPECT_TRUE(ring_.SetPlayPosition(299));
  EXPECT_TRUE(ring_.SetPlayPosition(301)) << "the previous lap beyond the writer";
  EXPECT_EQ(ring_.PlayPosition(), 301u);
}

TEST_F(TimeShiftRingTest, TheWriterOvertakingThePlayPositionMovesItOneSegmentOn) {
  WriteBlocks(3, 300);
  ASSERT_TRUE(ring_.SetPlayPosition(100));
  WriteBlocks(1, 300);  // wraps and covers file offsets 0..300 again
  EXPECT_TRUE(ring_.TakeOvertaken());
  EXPECT_FALSE(ring_.TakeOvertaken()) << "told once";
  // The oldest stored byte is file offset 300 of the previous lap (stream offset 300); the
  // play position goes one segment (250 bytes) past it.
  EXPECT_EQ(ring_.PlayPosition(), 550u);
  ExpectReads(550, 1200 - 550);

  // A play position in the current lap is never overtaken by the writer of that lap.
  ASSERT_TRUE(ring_.SetPlayPosition(0));
  WriteBlocks(1, 300);
  EXPECT_FALSE(ring_.TakeOvertaken());
  EXPECT_EQ(ring_.PlayPosition(), 0u);
  ExpectReads(900, 600);
}

TEST_F(TimeShiftRingTest, ABlockLargerThanTheRingIsNotStored) {
  WriteBlocks(1, 100);
  std::vector<std::uint8_t> huge(kSize + 1);
  EXPECT_TRUE(ring_.Write(huge.data(), huge.size()));
  EXPECT_EQ(ring_.WritePosition(), 100u);
  EXPECT_EQ(ring_.TotalWritten(), 100u);
}

TEST(TimeShiftRingFailureTest, AFileThatCannotBeCreatedLeavesTheRingClosed) {
  TimeShiftRing ring;
  EXPECT_FALSE(ring.Open(zun::testing::ScratchDir() / "no such folder" / "ring.mpg", 1000, 4));
  EXPECT_FALSE(ring.IsOpen());
  const std::uint8_t byte = 1;
  EXPECT_FALSE(ring.Write(&byte, 1));
  EXPECT_FALSE(ring.SetPlayPosition(0));
  EXPECT_EQ(ring.WritePosition(), 0u);
}

}  // namespace
}  // namespace zun::outside
