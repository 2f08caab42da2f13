/*
 * Checks that ByteWriter and ByteReader agree on byte layout and that the reader fails cleanly at
 * the end of its data. Fixed images pin the layout, so a mistake shared by writer and reader would
 * still show. The failure tests rely on the reader keeping its position and its error from call to
 * call.
 */
#include "bytes/byte_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace zun::bytes {
namespace {

TEST(ByteStream, WritesAndReadsBackEveryWidthInBothOrders) {
  struct Case {
    ByteOrder order;
    std::vector<std::uint8_t> image;
  };
  const Case cases[] = {
      {ByteOrder::kBigEndian,
       {0x12, 0x34, 0x56, 0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFE, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67}},
      {ByteOrder::kLittleEndian,
       {0x12, 0x56, 0x34, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89}},
  };
  for (const Case& c : cases) {
    ByteWriter writer(c.order);
    writer.U8(0x12);
    writer.U16(0x3456);
    writer.U24(0x010203);
    // Stored in two's complement, so big-endian order gives FF FF FF FE.
    writer.I32(-2);
    writer.U64(0x89ABCDEF01234567ull);
    EXPECT_EQ(writer.size(), c.image.size());
    // Take moves the image out of the writer, so the size is checked first.
    EXPECT_EQ(writer.Take(), c.image);

    ByteReader reader(c.image, c.order);
    EXPECT_EQ(reader.U8(), 0x12);
    EXPECT_EQ(reader.U16(), 0x3456);
    EXPECT_EQ(reader.U24(), 0x010203u);
    EXPECT_EQ(reader.I32(), -2);
    EXPECT_EQ(reader.U64(), 0x89ABCDEF01234567ull);
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(reader.remaining(), 0u);
  }
}

TEST(ByteStream, AReadPastTheEndFailsAndEveryLaterReadFailsToo) {
  const std::array<std::uint8_t, 5> image{1, 2, 3, 4, 5};
  ByteReader reader(image, ByteOrder::kBigEndian);
  EXPECT_EQ(reader.View(2).size(), 2u);
  EXPECT_EQ(reader.remaining(), 3u);
  // The failed read consumes nothing, which is why the position is still 2 at the end.
  EXPECT_EQ(reader.U32(), 0u);  // four wanted, three there
  EXPECT_FALSE(reader.ok());
  EXPECT_EQ(reader.U8(), 0u);  // would fit, but the error is sticky
  EXPECT_TRUE(reader.View(1).empty());
  EXPECT_EQ(reader.remaining(), 0u);
  std::uint8_t out[2] = {7, 7};
  reader.Bytes(out, 1);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(reader.position(), 2u);
}

TEST(ByteStream, SkipAndViewStayInsideTheBytes) {
  const std::array<std::uint8_t, 4> image{9, 8, 7, 6};
  ByteReader reader(image, ByteOrder::kLittleEndian);
  reader.Skip(1);
  const auto view = reader.View(2);
  ASSERT_EQ(view.size(), 2u);
  EXPECT_EQ(view[0], 8);
  EXPECT_EQ(view[1], 7);
  // One byte is left after 1 + 2, so skipping two must fail.
  reader.Skip(2);
  EXPECT_FALSE(reader.ok());
}

}  // namespace
}  // namespace zun::bytes
