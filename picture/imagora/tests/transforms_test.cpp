// Quarter turns, mirror, flip and thumbnails against a plain pixel model, the mended
// cases (turns at every depth, a turn without memory, a thumbnail of size 0) and small
// pictures worked out by hand (a 3 x 2 turn, a one-bit row of ten mirrored).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "bmp_fixture.h"
#include "heap.h"
#include "imagora/imagora.h"
#include "transforms.h"

namespace zun::imagora {
namespace {

using testing::Block;
using testing::CopyToBlock;
using testing::FromBlocks;
using testing::MakePicture;
using testing::Picture;
using testing::RowBytes;

// Fails the n-th allocation (counting from 1) and every one after it; serves the others
// from the library heap.
class FailingHeap final : public Heap {
 public:
  explicit FailingHeap(int failFrom) : failFrom_(failFrom) {}
  // Refused calls count too and Free never lowers the count, so the number means the call's place
  // since construction; each failure case needs a heap of its own. With failFrom 3, calls 1 and 2
  // are served and call 3 gives null.
  void* Allocate(std::size_t size) override { return ++count_ >= failFrom_ ? nullptr : LibraryHeap().Allocate(size); }
  // Served blocks belong to the library heap, which is why the tests can give a record made
  // through this heap to the exported FreeRotateInfoBmp.
  void Free(void* block) override { LibraryHeap().Free(block); }

 private:
  int failFrom_;
  int count_ = 0;
};

// Every bit of a row after the last pixel is zero.
void ExpectClearPadding(const Picture& picture) {
  // Bits are numbered from the top bit of each byte, as pixels are packed. A one-bit row of width
  // 10 has a stride of 4, so bits 10 to 31 are checked; bit 10 is byte 1 shifted right by 5. A
  // failed ASSERT here leaves this helper, not the calling test.
  const std::size_t stride = RowBytes(picture.width, picture.depth);
  const std::size_t usedBits = static_cast<std::size_t>(picture.width) * picture.depth;
  for (int y = 0; y < picture.height; ++y)
    for (std::size_t bit = usedBits; bit < stride * 8; ++bit)
      ASSERT_EQ((picture.bits[y * stride + bit / 8] >> (7 - bit % 8)) & 1, 0) << "row " << y << " bit " << bit;
}

TEST(Exports, EachNameOfOneFunctionIsThatFunction) {
  EXPECT_EQ(reinterpret_cast<void*>(&AllocImageHeaderBmp), reinterpret_cast<void*>(&AllocImageBmp));
  EXPECT_EQ(reinterpret_cast<void*>(&FreeImageHeaderBmp), reinterpret_cast<void*>(&FreeImageBmp));
  EXPECT_EQ(reinterpret_cast<void*>(&FreeThumbnailPicData), reinterpret_cast<void*>(&FreeImageBmp));
  void* block = AllocImageHeaderBmp(1064);
  ASSERT_NE(block, nullptr);
  // A new block must be zero-filled, so a caller may fill in some fields and leave the rest.
  EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(block), static_cast<BYTE*>(block) + 1064), std::vector<BYTE>(1064, 0));
  FreeImageHeaderBmp(block);
  // Both release functions must accept null; a crash here is the failure.
  FreeImageBmp(nullptr);
  FreeRotateInfoBmp(nullptr);
}

TEST(CalcSize, HoldsThePictureInEitherOrientation) {
  EXPECT_EQ(CalcSizeBmp(3, 5, 24), 60u);  // 5 rows of 12 bytes against 3 rows of 16
  EXPECT_EQ(CalcSizeBmp(5, 3, 24), 60u);
  EXPECT_EQ(CalcSizeBmp(10, 1, 1), 40u);  // 10 rows of 4 bytes against 1 row of 4
  // Without width both orientations are empty: 7 rows of 0 bytes, or 0 rows of 8.
  EXPECT_EQ(CalcSizeBmp(0, 7, 8), 0u);
  EXPECT_EQ(CalcSizeHeaderBmp(1064), 1064u);
}

struct TurnCase {
  int width;
  int height;
  int depth;
};

class Turns : public ::testing::TestWithParam<TurnCase> {};

TEST_P(Turns, EveryDepthTurnsBothWaysPixelForPixel) {
  const TurnCase c = GetParam();
  for (const bool clockwise : {true, false}) {
    SCOPED_TRACE(clockwise ? "clockwise" : "counter-clockwise");
    const Picture source = MakePicture(c.width, c.height, c.depth, 7u * c.width + c.depth);
    Block header = CopyToBlock(source.header);
    Block bits = CopyToBlock(source.bits);
    // The blocks are released because the turn takes them over. From here on the test frees just
    // what the record points to, and freeing the sources as well would be a double free.
    RotateInfo* record = RotateImageBmp(bits.release(), reinterpret_cast<ImageHeaderBmp*>(header.release()),
                                        source.HeaderLength(), clockwise ? 1 : 0);
    ASSERT_NE(record, nullptr);
    const Picture turned = FromBlocks(record->header, source.HeaderLength(), record->bits);
    ASSERT_EQ(turned.width, c.height);
    ASSERT_EQ(turned.height, c.width);
    // The field keeps the source's value even where the turned rows need another amount: 5 x 3 at
    // 8 bits takes 3 rows of 8 bytes, turned 5 rows of 4.
    EXPECT_EQ(turned.Info().biSizeImage, source.Info().biSizeImage);
    // Whatever follows the 40-byte header, such as the colour table, must survive the turn byte
    // for byte.
    EXPECT_EQ(0, std::memcmp(turned.header.data() + 40, source.header.data() + 40, source.header.size() - 40));
    for (int i = 0; i < turned.height; ++i)
      for (int j = 0; j < turned.width; ++j) {
        // Rows count from the bottom, as a BMP with positive height stores them, so a clockwise
        // turn makes the right column the first row. For a 3 x 2 source, turned row 0 column 0
        // comes from source column 2 row 0 clockwise, and from column 0 row 1 the other way.
        const std::uint32_t expected = clockwise ? source.Pixel(c.width - 1 - i, j) : source.Pixel(i, c.height - 1 - j);
        ASSERT_EQ(turned.Pixel(j, i), expected) << "row " << i << " column " << j;
      }
    ExpectClearPadding(turned);
    // The record, its header and its bits are three separate blocks. The record goes last because
    // its pointers are read for the other two.
    FreeImageBmp(record->bits);
    FreeImageHeaderBmp(record->header);
    FreeRotateInfoBmp(record);
  }
}

// Most sizes leave a row ending inside a byte or before a 4-byte boundary in at least one
// orientation: 13 one-bit pixels fill one byte and 5 bits, 7 four-bit pixels end on half a byte.
INSTANTIATE_TEST_SUITE_P(Depths, Turns,
                         ::testing::Values(TurnCase{13, 7, 1}, TurnCase{9, 17, 1}, TurnCase{11, 5, 2},
                                           TurnCase{6, 10, 2}, TurnCase{7, 9, 4}, TurnCase{10, 3, 4}, TurnCase{5, 3, 8},
                                           TurnCase{3, 5, 16}, TurnCase{3, 2, 24}, TurnCase{7, 4, 24},
                                           TurnCase{4, 6, 32}, TurnCase{1, 1, 24}),
                         [](const auto& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores. Several depths appear twice, so the size is part of the
                           // name, as in 1bit_13x7.
                           return std::to_string(info.param.depth) + "bit_" + std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

TEST(Rotate, ThreeByTwoOf24BitsGetsPaddedRowsAndKeepsTheOldImageSize) {
  const Picture source = MakePicture(3, 2, 24, 1);
  Block header = CopyToBlock(source.header);
  Block bits = CopyToBlock(source.bits);
  RotateInfo* record = RotateImageBmp(bits.release(), reinterpret_cast<ImageHeaderBmp*>(header.release()), 40, 1);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->header->biWidth, 2);
  EXPECT_EQ(record->header->biHeight, 3);
  EXPECT_EQ(record->header->biSizeImage, 24u);  // 2 rows of 12 bytes, as before the turn
  // A turned row is 2 pixels of 3 bytes, padded from 6 to 8, so bytes 6 and 7 of each row are
  // padding.
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(record->bits[row * 8 + 6], 0);
    EXPECT_EQ(record->bits[row * 8 + 7], 0);
  }
  FreeImageBmp(record->bits);
  FreeImageBmp(record->header);
  FreeRotateInfoBmp(record);
}

TEST(Rotate, FourQuarterTurnsGiveThePictureBack) {
  for (const int depth : {1, 2, 4, 8, 16, 24, 32}) {
    const Picture source = MakePicture(11, 6, depth, 99);
    auto* bits = CopyToBlock(source.bits).release();
    auto* header = reinterpret_cast<ImageHeaderBmp*>(CopyToBlock(source.header).release());
    for (int turn = 0; turn < 4; ++turn) {
      // Of these depths just 24 divides by 3, so it turns clockwise and the others
      // counter-clockwise.
      RotateInfo* record = RotateImageBmp(bits, header, source.HeaderLength(), depth % 3 == 0);
      ASSERT_NE(record, nullptr);
      // The record's blocks become the next turn's input, which takes them over in its turn.
      // Freeing the record leaves them alive, so the pointers must be copied out first.
      bits = record->bits;
      header = record->header;
      FreeRotateInfoBmp(record);
    }
    // Whole blocks are compared, so row padding has to match as well as the pixels.
    EXPECT_EQ(FromBlocks(header, source.HeaderLength(), bits).bits, source.bits) << depth << " bits";
    FreeImageBmp(bits);
    FreeImageBmp(header);
  }
}

TEST(Rotate, WithoutMemoryTheRecordHoldsTheUntouchedPicture) {
  // Allocation 1 is the record, 2 the turned header, 3 the turned bits.
  for (const int failFrom : {2, 3}) {
    // With 2 the turned header is refused; with 3 the header is served and the bits are refused.
    FailingHeap heap(failFrom);
    const Picture source = MakePicture(5, 3, 8, 4);
    Block header = CopyToBlock(source.header);
    Block bits = CopyToBlock(source.bits);
    RotateInfo* record =
        Rotate(heap, bits.get(), reinterpret_cast<ImageHeaderBmp*>(header.get()), source.HeaderLength(), true);
    // The blocks were passed with get(), not release(): on this path the record points back at the
    // caller's own blocks, which Block still frees. Just the record is freed by hand.
    ASSERT_NE(record, nullptr) << failFrom;
    EXPECT_EQ(record->bits, bits.get());
    EXPECT_EQ(record->header, reinterpret_cast<ImageHeaderBmp*>(header.get()));
    const Picture after = FromBlocks(record->header, source.HeaderLength(), record->bits);
    EXPECT_EQ(after.header, source.header);
    EXPECT_EQ(after.bits, source.bits);
    FreeRotateInfoBmp(record);
  }
  // Without even a record there is nothing to return, so the answer is null and the caller keeps
  // both blocks.
  FailingHeap noRecord(1);
  const Picture source = MakePicture(5, 3, 8, 4);
  Block header = CopyToBlock(source.header);
  Block bits = CopyToBlock(source.bits);
  EXPECT_EQ(Rotate(noRecord, bits.get(), reinterpret_cast<ImageHeaderBmp*>(header.get()), 40, true), nullptr);
}

TEST(Rotate, RefusesMissingBlocksAndShortHeaders) {
  Block header = CopyToBlock(testing::MakeHeader(2, 2, 24, 0));
  Block bits = CopyToBlock(std::vector<BYTE>(16, 1));
  EXPECT_EQ(RotateImageBmp(nullptr, reinterpret_cast<ImageHeaderBmp*>(header.get()), 40, 1), nullptr);
  EXPECT_EQ(RotateImageBmp(bits.get(), nullptr, 40, 1), nullptr);
  // One byte short of the 40-byte header. Refused calls do not take the blocks over, so Block can
  // go on owning them.
  EXPECT_EQ(RotateImageBmp(bits.get(), reinterpret_cast<ImageHeaderBmp*>(header.get()), 39, 1), nullptr);
}

class Mirrors : public ::testing::TestWithParam<TurnCase> {};

TEST_P(Mirrors, EveryDepthMirrorsAndFlipsPixelForPixel) {
  const TurnCase c = GetParam();
  for (const bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "flip" : "mirror");
    const Picture source = MakePicture(c.width, c.height, c.depth, 3u * c.height + c.depth);
    // The source block is taken over here too, and just the result is freed. Mirroring keeps the
    // size, so the source's header also describes the result.
    ImageBmp* result = InverseImageBmp(CopyToBlock(source.bits).release(), c.width, c.height, c.depth, vertical);
    ASSERT_NE(result, nullptr);
    const Picture mirrored = FromBlocks(&source.Info(), source.HeaderLength(), result);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        // For 10 x 3, mirrored column 0 comes from column 9 of the same row, and flipped row 0
        // from row 2 of the same column.
        const std::uint32_t expected = vertical ? source.Pixel(x, c.height - 1 - y) : source.Pixel(c.width - 1 - x, y);
        ASSERT_EQ(mirrored.Pixel(x, y), expected) << "row " << y << " column " << x;
      }
    ExpectClearPadding(mirrored);
    FreeImageBmp(result);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, Mirrors,
                         ::testing::Values(TurnCase{10, 3, 1}, TurnCase{13, 2, 2}, TurnCase{7, 4, 4}, TurnCase{5, 3, 8},
                                           TurnCase{3, 3, 16}, TurnCase{5, 2, 24}, TurnCase{3, 4, 32}),
                         [](const auto& info) { return std::to_string(info.param.depth) + "bit"; });

TEST(Mirror, OneBitRowOfTenPutsTheLastPixelFirst) {
  // Pixels 0..9 of one row: only pixel 9 set, then only pixel 0.
  std::vector<BYTE> row = {0x00, 0x40, 0x00, 0x00};
  // Pixel 9 is the second bit of byte 1 (0x40) and must land on the top bit of byte 0 (0x80).
  // Reversing whole bytes would go wrong, as the row's last 22 bits are padding and must not move
  // into the picture.
  ImageBmp* result = InverseImageBmp(CopyToBlock(row).release(), 10, 1, 1, 0);
  EXPECT_EQ(std::vector<BYTE>(result, result + 4), (std::vector<BYTE>{0x80, 0x00, 0x00, 0x00}));
  FreeImageBmp(result);
  row = {0x80, 0x00, 0x00, 0x00};
  result = InverseImageBmp(CopyToBlock(row).release(), 10, 1, 1, 0);
  EXPECT_EQ(std::vector<BYTE>(result, result + 4), (std::vector<BYTE>{0x00, 0x40, 0x00, 0x00}));
  FreeImageBmp(result);
}

TEST(Mirror, WithoutMemoryTheSourceComesBack) {
  FailingHeap heap(1);
  Block bits = CopyToBlock(std::vector<BYTE>{1, 2, 3, 0});
  // Getting the source pointer back tells the caller that nothing was mirrored; the block is still
  // the caller's, with its bytes unchanged.
  EXPECT_EQ(Mirror(heap, bits.get(), 1, 1, 24, false), bits.get());
  EXPECT_EQ(bits.get()[0], 1);
  EXPECT_EQ(InverseImageBmp(nullptr, 1, 1, 24, 0), nullptr);
}

// A thumbnail through the export, the header being a copy of the source's with the wanted size.
struct Thumb {
  // Copied whole from the source, so its width and height members keep the source's size. The
  // thumbnail's size is read through Info().
  Picture header;  // header only
  // Null on failure; otherwise the test that asked for it must free it.
  ImageBmp* bits;
};

Thumb MakeThumbnail(const Picture& source, int wantedWidth, int wantedHeight, bool wordWise) {
  Picture header = source;
  auto* info = reinterpret_cast<ImageHeaderBmp*>(header.header.data());
  info->biWidth = wantedWidth;
  info->biHeight = wantedHeight;
  // The header is both input and output: it brings the wanted size and, on success, leaves with
  // the size really made. It must therefore be copied into the result after this call.
  ImageBmp* bits = CreateThumbnailImage(&source.Info(), source.bits.data(), info, wordWise);
  return {header, bits};
}

TEST(Thumbnail, StepsAreIntegerDivisionsOfTheWantedSize) {
  const Picture source = MakePicture(1000, 600, 8, 5);
  Thumb thumb = MakeThumbnail(source, 80, 48, false);
  ASSERT_NE(thumb.bits, nullptr);
  const ImageHeaderBmp& info = thumb.header.Info();
  // 1000 / 80 gives step 12, and 1000 / 12 gives 83 columns, more than the 80 wanted; 600 / 48 is
  // also 12, giving 50 rows. The last column sampled is 82 x 12 = 984, still inside the source.
  EXPECT_EQ(info.biWidth, 83);
  EXPECT_EQ(info.biHeight, 50);
  EXPECT_EQ(info.biSizeImage, 84u * 50);
  const Picture result = FromBlocks(&info, thumb.header.HeaderLength(), thumb.bits);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 83; ++x) ASSERT_EQ(result.Pixel(x, y), source.Pixel(x * 12, y * 12));
  FreeThumbnailPicData(thumb.bits);
}

TEST(Thumbnail, BothImplementationsSampleEveryDepthAlike) {
  for (const int depth : {1, 2, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(std::to_string(depth) + " bits");
    // 301 / 80 and 257 / 68 both give step 3, so the thumbnail is 100 x 85 and neither source side
    // divides evenly.
    const Picture source = MakePicture(301, 257, depth, depth);
    Thumb portable = MakeThumbnail(source, 80, 68, false);
    Thumb wordWise = MakeThumbnail(source, 80, 68, true);
    ASSERT_NE(portable.bits, nullptr);
    ASSERT_NE(wordWise.bits, nullptr);
    EXPECT_EQ(portable.header.header, wordWise.header.header);
    const Picture a = FromBlocks(&portable.header.Info(), portable.header.HeaderLength(), portable.bits);
    const Picture b = FromBlocks(&wordWise.header.Info(), wordWise.header.HeaderLength(), wordWise.bits);
    // Padding is compared as well, so the checks below on one result hold for both.
    EXPECT_EQ(a.bits, b.bits);
    ExpectClearPadding(a);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) ASSERT_EQ(a.Pixel(x, y), source.Pixel(x * 3, y * 3));
    FreeImageBmp(portable.bits);
    FreeImageBmp(wordWise.bits);
  }
}

TEST(Thumbnail, FourBitOddWidthEndsRowsWithAClearLowNibble) {
  const Picture source = MakePicture(500, 300, 4, 11);
  Thumb thumb = MakeThumbnail(source, 71, 30, false);  // step 7: 71 pixels wide
  ASSERT_NE(thumb.bits, nullptr);
  ASSERT_EQ(thumb.header.Info().biWidth, 71);
  const std::size_t stride = RowBytes(71, 4);
  // 71 pixels of 4 bits take 35 and a half bytes: the last pixel sits in the high nibble of byte
  // 35 and the low nibble is padding.
  for (int y = 0; y < thumb.header.Info().biHeight; ++y) EXPECT_EQ(thumb.bits[y * stride + 35] & 0x0F, 0);
  FreeImageBmp(thumb.bits);
}

TEST(Thumbnail, SmallSourceAtItsOwnSizeIsCopiedWhole) {
  for (const bool wordWise : {false, true}) {
    // Equal sizes give step 1 both ways, so each pixel is taken, and the rows of 720 bytes need no
    // padding.
    const Picture source = MakePicture(240, 17, 24, 2);
    Thumb thumb = MakeThumbnail(source, 240, 17, wordWise);
    ASSERT_NE(thumb.bits, nullptr);
    EXPECT_EQ(std::vector<BYTE>(thumb.bits, thumb.bits + source.bits.size()), source.bits);
    FreeImageBmp(thumb.bits);
  }
}

TEST(Thumbnail, ASizeOfZeroOrBeyondTheSourceFailsCleanly) {
  const Picture source = MakePicture(300, 200, 24, 3);
  // Zero would be a divisor of the step, and a size beyond the source would make the step 0 (300 /
  // 301). The first pair is spelled out so that the type of the list can be deduced.
  for (const auto& [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}, {301, 10}, {10, 201}}) {
    Thumb thumb = MakeThumbnail(source, w, h, false);
    EXPECT_EQ(thumb.bits, nullptr) << w << " x " << h;
    EXPECT_EQ(thumb.header.Info().biWidth, w);  // the header is left as it was
    EXPECT_EQ(thumb.header.Info().biHeight, h);
  }
}

}  // namespace
}  // namespace zun::imagora
