// The colour and brightness edits against their formulas, as tables of components,
// pixels and colour table entries at every depth.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bmp_fixture.h"
#include "colour_edits.h"
#include "imagora/imagora.h"

// Colour table entries compare field by field (found by argument lookup in the global namespace).
static bool operator==(const ImageColourBmp& a, const ImageColourBmp& b) {
  // The reserved byte counts too, so the tests notice an edit that changes it or fails to keep it.
  return a.blue == b.blue && a.green == b.green && a.red == b.red && a.reserved == b.reserved;
}

namespace zun::imagora {
namespace {

using testing::Block;
using testing::CopyToBlock;
using testing::MakeHeader;

// One-row pictures built from given pixel bytes.
struct Row {
  std::vector<BYTE> header;
  std::vector<BYTE> bits;
  // The pointer goes stale when `header` is resized, so it is fetched anew for each use.
  ImageHeaderBmp* Info() { return reinterpret_cast<ImageHeaderBmp*>(header.data()); }
  DWORD HeaderLength() const { return static_cast<DWORD>(header.size()); }
};

// The width follows from the byte count, so the bytes must make up whole pixels: three bytes at 24
// bits are one pixel, and the row is then padded to 4 bytes.
Row DeepRow(int depth, std::vector<BYTE> pixelBytes, bool is565 = false) {
  const int width = static_cast<int>(pixelBytes.size()) / (depth / 8);
  Row row{MakeHeader(width, 1, depth, 0), std::move(pixelBytes)};
  row.bits.resize(testing::RowBytes(width, depth), 0xEE);  // padding the edits must not touch
  if (is565) {
    row.header.resize(52);
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(row.header.data() + 40, masks, sizeof masks);
    // The masks alone do not mark the row as 5-6-5; the compression field has to say that they are
    // there.
    row.Info()->biCompression = kImageCompressionBitFields;
  }
  return row;
}

// The pixels are the indexes 0 to 3 whatever the table's length, so a test can see that an edit of
// the table left them alone.
Row TableRow(std::vector<ImageColourBmp> entries) {
  Row row{MakeHeader(4, 1, 8, entries.size()), {0, 1, 2, 3}};
  std::memcpy(row.header.data() + 40, entries.data(), entries.size() * 4);
  return row;
}

// The number of entries comes from the header's length, not from a field in it: 48 bytes hold two.
std::vector<ImageColourBmp> Table(const Row& row) {
  std::vector<ImageColourBmp> entries((row.header.size() - 40) / 4);
  std::memcpy(entries.data(), row.header.data() + 40, entries.size() * 4);
  return entries;
}

// Low byte first, as pixels lie in memory: 0x1234 becomes 0x34, 0x12.
std::vector<BYTE> Bytes16(std::initializer_list<unsigned> pixels) {
  std::vector<BYTE> bytes;
  for (unsigned p : pixels) {
    bytes.push_back(static_cast<BYTE>(p));
    bytes.push_back(static_cast<BYTE>(p >> 8));
  }
  return bytes;
}

// Copies through AdjustBmpColor (or AdjustBmpBrightness when all percentages agree).
Row CopyEdited(Row source, int red, int green, int blue) {
  // The destination starts as zeros, so a header or padding that equals the source's afterwards
  // was put there by the edit.
  Row destination{std::vector<BYTE>(source.header.size()), std::vector<BYTE>(source.bits.size())};
  // Three equal percentages go to the brightness export, so a test of AdjustBmpColor has to pass
  // percentages that differ.
  const BOOL done =
      red == green && green == blue
          ? AdjustBmpBrightness(source.bits.data(), destination.bits.data(), source.Info(), destination.Info(),
                                source.HeaderLength(), 0, red, static_cast<DWORD>(source.bits.size()))
          : AdjustBmpColor(source.bits.data(), destination.bits.data(), source.Info(), destination.Info(),
                           source.HeaderLength(), 0, red, green, blue, static_cast<DWORD>(source.bits.size()));
  EXPECT_EQ(done, TRUE);
  return destination;
}

// A positive percentage covers that share of the way to 255, a negative one that share of the way
// to 0. The distance is truncated, not the result: 101 by -50 moves by 50 (from 50.5) and gives
// 51, and 200 by 33 moves by 55 * 33 / 100 = 18 and gives 218.
TEST(Percent, MovesTowardTheEndsAndTruncates) {
  struct Case {
    int component, percent, expected;
  };
  for (const Case& c : {Case{101, -50, 51},
                        {100, 50, 177},
                        {0, 100, 255},
                        {255, -100, 0},
                        {7, -33, 5},
                        {200, 33, 218},
                        {255, 100, 255},
                        {0, -100, 0},
                        {99, 0, 99},
                        {1, 1, 3},
                        {254, -1, 252}})
    EXPECT_EQ(Percent(c.component, c.percent), c.expected) << c.component << " by " << c.percent << "%";
}

TEST(Brightness, EveryDepthByItsLayout) {
  struct Case {
    const char* name;
    Row source;
    int percent;
    std::vector<BYTE> expectedBits;
  };
  // The expected rows include the 0xEE padding, which has to arrive in the destination unchanged.
  // In "24 down" the components 101, 7 and 255 lose 50, 3 and 127.
  std::vector<Case> cases = {
      // 24 bits: blue, green, red each moved.
      {"24 up", DeepRow(24, {100, 0, 255}), 50, {177, 127, 255, 0xEE}},
      {"24 down", DeepRow(24, {101, 7, 255}), -50, {51, 4, 128, 0xEE}},
      // 32 bits: the fourth byte stays.
      {"32 keeps byte 4", DeepRow(32, {100, 100, 100, 0x5A}), 50, {177, 177, 177, 0x5A}},
      // 16 bits: 0 drops the bits the 8-bit decoding loses.
      {"555 zero", DeepRow(16, Bytes16({0xFFFF})), 0, {0xFF, 0x7F, 0xEE, 0xEE}},
      {"565 zero", DeepRow(16, Bytes16({0xFFFF}), true), 0, {0xDF, 0xFF, 0xEE, 0xEE}},
      // 5-5-5 red field 16 -> 128 -> 128 + 127 * 50 / 100 = 191 -> 0xB8 -> field 23;
      // green and blue 0 -> 127 -> 0x78 -> field 15.
      {"555 up", DeepRow(16, Bytes16({0x4000})), 50, Bytes16({(23u << 10) | (15u << 5) | 15u, 0xEEEE})},
      // 5-6-5 green top bits 0x20 -> 0x80 -> 191 -> 0xB8 -> six-bit field 46.
      {"565 up", DeepRow(16, Bytes16({0x0400}), true), 50, Bytes16({(15u << 11) | (46u << 5) | 15u, 0xEEEE})},
  };
  for (Case& c : cases) {
    c.source.bits.resize(c.expectedBits.size(), 0xEE);
    const Row result = CopyEdited(c.source, c.percent, c.percent, c.percent);
    EXPECT_EQ(result.bits, c.expectedBits) << c.name;
    // The header is compared whole, so the 5-6-5 cases also check that the masks and the
    // compression field are carried over.
    EXPECT_EQ(result.header, c.source.header) << c.name;
  }
}

// At 8 bits the pixels are indexes, so brightness is applied to the table and the row is copied as
// it is. The reserved bytes 9 and 0x77 keep their values while 200 drops to 100 and 7 to 4.
TEST(Brightness, ColourTablesChangeAndPixelsStay) {
  Row source = TableRow({{100, 101, 0, 9}, {255, 200, 7, 0x77}});
  const Row result = CopyEdited(source, -50, -50, -50);
  EXPECT_EQ(Table(result), (std::vector<ImageColourBmp>{{50, 51, 0, 9}, {128, 100, 4, 0x77}}));
  EXPECT_EQ(result.bits, source.bits);
}

// The percentages come in the order red, green, blue, but the bytes lie as blue, green, red. So
// -50, 50, 10 on three components of 100 gives 115, 177, 50: blue gains 155 * 10 / 100 = 15, green
// gains 77 and red loses 50.
TEST(ColourBalance, EachChannelByItsOwnPercentage) {
  const Row full = CopyEdited(DeepRow(32, {10, 20, 30, 40, 200, 100, 0, 0xFF}), 100, 0, 0);
  EXPECT_EQ(full.bits, (std::vector<BYTE>{10, 20, 255, 40, 200, 100, 255, 0xFF}));
  const Row mixed = CopyEdited(DeepRow(24, {100, 100, 100}), -50, 50, 10);
  EXPECT_EQ(std::vector<BYTE>(mixed.bits.begin(), mixed.bits.begin() + 3), (std::vector<BYTE>{115, 177, 50}));
  const Row table = CopyEdited(TableRow({{100, 100, 100, 1}}), 100, -100, 0);
  EXPECT_EQ(Table(table), (std::vector<ImageColourBmp>{{100, 0, 255, 1}}));
}

TEST(CopyingEdits, RefuseMissingSourceBlocks) {
  Row row = DeepRow(24, {1, 2, 3});
  std::vector<BYTE> out(row.bits.size(), 0x11);
  EXPECT_EQ(AdjustBmpBrightness(nullptr, out.data(), row.Info(), row.Info(), 40, 0, 10, 4), FALSE);
  EXPECT_EQ(AdjustBmpColor(row.bits.data(), out.data(), nullptr, row.Info(), 40, 0, 1, 2, 3, 4), FALSE);
  // The byte set beforehand is still there, so neither refused call wrote to the destination's
  // start.
  EXPECT_EQ(out[0], 0x11);
}

// Runs an in-place edit through its export and checks the record holds the same blocks.
template <typename Edit>
void InPlace(Row& row, Edit edit) {
  // The edit works on copies in library blocks, and the result is copied back into `row` for the
  // caller to compare.
  Block header = CopyToBlock(row.header);
  Block bits = CopyToBlock(row.bits);
  RotateInfo* record = edit(bits.get(), reinterpret_cast<ImageHeaderBmp*>(header.get()), row.HeaderLength());
  // A fatal assertion returns from this function alone, which is why it returns void; the caller
  // goes on with an unedited row.
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->bits, bits.get());
  EXPECT_EQ(record->header, reinterpret_cast<ImageHeaderBmp*>(header.get()));
  // This must release the record and leave its blocks alone: they are read just below and freed
  // later by their Block owners.
  FreeRotateInfoBmp(record);
  std::memcpy(row.header.data(), header.get(), row.header.size());
  std::memcpy(row.bits.data(), bits.get(), row.bits.size());
}

// The negative flips the reserved byte of a table entry as well, 0x00 to 0xFF, where the
// brightness edits keep it. The 8-bit pixels stay, since they are indexes into the changed table.
TEST(Negative, TablesAndEveryPixelByte) {
  Row table = TableRow({{0, 0x0F, 0xFF, 0x00}, {1, 2, 3, 4}});
  InPlace(table, InversePictureColorBmp);
  EXPECT_EQ(Table(table), (std::vector<ImageColourBmp>{{0xFF, 0xF0, 0x00, 0xFF}, {0xFE, 0xFD, 0xFC, 0xFB}}));
  EXPECT_EQ(table.bits, (std::vector<BYTE>{0, 1, 2, 3}));

  Row deep32 = DeepRow(32, {0x00, 0x10, 0xFF, 0x5A});
  InPlace(deep32, InversePictureColorBmp);
  EXPECT_EQ(deep32.bits, (std::vector<BYTE>{0xFF, 0xEF, 0x00, 0xA5}));  // the fourth byte flips too

  Row deep16 = DeepRow(16, Bytes16({0x1234}));
  InPlace(deep16, InversePictureColorBmp);
  EXPECT_EQ(deep16.bits, Bytes16({0xEDCB, 0xEEEE}));  // every bit, padding untouched
}

// Table entries and pixels of 24 and 32 bits take the plain mean, truncated, and it goes into the
// fourth byte too where there is one: (10 + 20 + 31) / 3 = 20. In 5-6-5 the grey is a five-bit
// value placed in the upper bits of the green field, so white comes out as 0xFFDF with the lowest
// green bit clear.
TEST(Grey, TableEntriesAndPixelsByLayout) {
  Row table = TableRow({{10, 20, 31, 0xAA}, {255, 255, 254, 0}});
  InPlace(table, GrayedPictureColorBmp);
  EXPECT_EQ(Table(table), (std::vector<ImageColourBmp>{{20, 20, 20, 20}, {254, 254, 254, 254}}));

  struct Case {
    const char* name;
    Row row;
    std::vector<BYTE> expected;
  };
  std::vector<Case> cases = {
      {"565 white", DeepRow(16, Bytes16({0xFFFF}), true), Bytes16({0xFFDF, 0xEEEE})},
      // R5 31, G5 0, B5 0: (93 + 0 + 0) / 10 = 9 in every field.
      {"565 red", DeepRow(16, Bytes16({0xF800}), true), Bytes16({(9u << 11) | (9u << 6) | 9u, 0xEEEE})},
      // 5-5-5: (31 + 0 + 1) / 3 = 10, top bit clear.
      {"555", DeepRow(16, Bytes16({0xFC01})), Bytes16({(10u << 10) | (10u << 5) | 10u, 0xEEEE})},
      {"24", DeepRow(24, {1, 2, 4}), {2, 2, 2, 0xEE}},
      {"32 fourth byte", DeepRow(32, {30, 60, 91, 0x77}), {60, 60, 60, 60}},
  };
  for (Case& c : cases) {
    InPlace(c.row, GrayedPictureColorBmp);
    EXPECT_EQ(c.row.bits, c.expected) << c.name;
  }
}

// The channel is numbered by its place in memory, 0 for blue, 1 for green and 2 for red, and the
// amount is added as it is, not as a percentage. 250 + 10 stops at 255 and 20 - 30 at 0. The
// 16-bit pixel 0x7C21 tells the layouts apart: its green field is 1 in 5-5-5 but would be 33 in
// 5-6-5.
TEST(AdditiveChannel, ClampsTheChosenChannelOnly) {
  struct Case {
    const char* name;
    Row row;
    int channel;
    int amount;
    std::vector<BYTE> expected;
  };
  std::vector<Case> cases = {
      {"24 blue", DeepRow(24, {250, 10, 20}), 0, 10, {255, 10, 20, 0xEE}},
      {"24 red", DeepRow(24, {250, 10, 20}), 2, -30, {250, 10, 0, 0xEE}},
      {"32 green", DeepRow(32, {1, 2, 3, 4}), 1, 100, {1, 102, 3, 4}},
      {"channel 3 changes nothing", DeepRow(24, {1, 2, 3}), 3, 100, {1, 2, 3, 0xEE}},
      // 16 bits always as 5-5-5, even with 5-6-5 masks: green 0x08 + 16 = 24 -> field 3.
      {"16 as 555", DeepRow(16, Bytes16({0x7C21}), true), 1, 16, Bytes16({0x7C61, 0xEEEE})},
  };
  for (Case& c : cases) {
    // InPlace passes three arguments, so the lambda supplies the channel and the amount.
    InPlace(c.row, [&](ImageBmp* bits, ImageHeaderBmp* header, DWORD length) {
      return AdjustPictureColorBmp(bits, header, length, c.channel, c.amount);
    });
    EXPECT_EQ(c.row.bits, c.expected) << c.name;
  }
  // The amount may exceed a byte: 2 + 300 still ends at 255, and the other components and the
  // reserved byte stay.
  Row table = TableRow({{1, 2, 3, 4}});
  InPlace(table, [](ImageBmp* bits, ImageHeaderBmp* header, DWORD length) {
    return AdjustPictureColorBmp(bits, header, length, 1, 300);
  });
  EXPECT_EQ(Table(table), (std::vector<ImageColourBmp>{{1, 255, 3, 4}}));
}

// The in-place edits return a record instead of a BOOL, so a refusal shows as a null pointer.
TEST(InPlaceEdits, RefuseMissingBlocks) {
  Row row = DeepRow(24, {1, 2, 3});
  EXPECT_EQ(InversePictureColorBmp(nullptr, row.Info(), 40), nullptr);
  EXPECT_EQ(GrayedPictureColorBmp(row.bits.data(), nullptr, 40), nullptr);
  EXPECT_EQ(AdjustPictureColorBmp(nullptr, row.Info(), 40, 0, 1), nullptr);
}

// Black and white both give U and V of 128, the stored value for no colour. Green shows the
// truncation: with the usual luma weight of 0.587 it comes to 149.7 and is stored as 149.
TEST(Yuv, ComponentsTruncateTowardZeroAndSaturate) {
  struct Case {
    int red, green, blue;
    int y, u, v;
  };
  // Red: V = 157 + 128 does not fit a byte and saturates; cyan: V = -157 + 128 does neither.
  for (const Case& c : {Case{0, 0, 0, 0, 128, 128},
                        {255, 255, 255, 255, 128, 128},
                        {255, 0, 0, 76, 91, 255},
                        {0, 255, 255, 178, 165, 0},
                        {0, 0, 255, 29, 238, 103},
                        {0, 255, 0, 149, 55, 0},
                        {10, 20, 30, 18, 133, 121}}) {
    const YuvSample s = RgbToYuv(c.red, c.green, c.blue);
    EXPECT_EQ(s.y, c.y) << c.red << "," << c.green << "," << c.blue;
    EXPECT_EQ(s.u, c.u) << c.red << "," << c.green << "," << c.blue;
    EXPECT_EQ(s.v, c.v) << c.red << "," << c.green << "," << c.blue;
  }
  // The way back is not exact. Red (255, 0, 0) becomes (76, 91, 255) above and returns as (254, 0,
  // 10), because V was cut off at 255 and the fractions were dropped. The rows of all 255 and all
  // 0 drive red and blue past the ends of the byte range, where they are clamped.
  struct Back {
    int y, u, v;
    int red, green, blue;
  };
  for (const Back& b : {Back{0, 128, 128, 0, 0, 0},
                        {255, 255, 255, 255, 120, 255},
                        {76, 91, 255, 254, 0, 10},
                        {100, 100, 150, 130, 93, 50},
                        {0, 0, 0, 0, 135, 0}}) {
    int red = 0, green = 0, blue = 0;
    YuvToRgb(b.y, b.u, b.v, red, green, blue);
    EXPECT_EQ(red, b.red) << b.y << "," << b.u << "," << b.v;
    EXPECT_EQ(green, b.green) << b.y << "," << b.u << "," << b.v;
    EXPECT_EQ(blue, b.blue) << b.y << "," << b.u << "," << b.v;
  }
}

TEST(Yuv, PlanesHoldTableEntriesOrPixelsInRowOrder) {
  Row table = TableRow({{0, 0, 255, 0}, {255, 255, 255, 0}});
  // With a colour table the planes hold one value per entry, so two are enough although the row
  // has four pixels. The first entry is red, as its bytes are blue, green, red.
  std::vector<BYTE> y(2), u(2), v(2);
  EXPECT_EQ(InvertBmpToYUV(table.bits.data(), table.Info(), y.data(), u.data(), v.data(), table.HeaderLength()), TRUE);
  EXPECT_EQ(y, (std::vector<BYTE>{76, 255}));
  EXPECT_EQ(v, (std::vector<BYTE>{255, 128}));

  // Two rows of one 24-bit pixel each, padded to 4 bytes.
  Row two{MakeHeader(1, 2, 24, 0), {255, 255, 255, 0, 0, 0, 0, 0}};
  // Fresh values replace the results of the table case, so leftovers cannot pass for the new ones.
  // The first row in memory is white and the second black.
  y.assign(2, 9);
  EXPECT_EQ(InvertBmpToYUV(two.bits.data(), two.Info(), y.data(), u.data(), v.data(), 40), TRUE);
  EXPECT_EQ(y, (std::vector<BYTE>{255, 0}));
}

TEST(AdditiveBrightness, AddsToLumaThroughThePlanes) {
  // 24 bits: (R, G, B) = (30, 20, 10); Y 21, U 122, V 133; Y + 50 = 71 back to colours.
  Row source = DeepRow(24, {10, 20, 30, 0, 0, 0});
  Row destination{std::vector<BYTE>(40), std::vector<BYTE>(source.bits.size())};
  // The pixel case hands over a destination that already has the source's header; the table case
  // further down starts from zeros and expects the edit to fill in the entries.
  std::memcpy(destination.header.data(), source.header.data(), 40);
  EXPECT_EQ(AdjustPictureBrightnessBmp(source.bits.data(), destination.bits.data(), source.Info(), destination.Info(),
                                       40, 0, 50, static_cast<DWORD>(source.bits.size())),
            TRUE);
  // The expected colours are worked out with the same two conversions the Yuv test checks by
  // number, so this test is about the path: to YUV, add to Y with a limit of 255, and back with U
  // and V unchanged.
  int red = 0, green = 0, blue = 0;
  const YuvSample s = RgbToYuv(30, 20, 10);
  YuvToRgb(std::min(s.y + 50, 255), s.u, s.v, red, green, blue);
  EXPECT_EQ(destination.bits[0], blue);
  EXPECT_EQ(destination.bits[1], green);
  EXPECT_EQ(destination.bits[2], red);
  EXPECT_EQ(destination.bits[3], 50);  // black + 50: (50, 50, 50) exactly
  EXPECT_EQ(destination.bits[5], 50);

  // Colour table: the source header is copied and its entries rewritten, reserved kept.
  Row table = TableRow({{0, 0, 0, 0x42}});
  Row out{std::vector<BYTE>(table.header.size()), std::vector<BYTE>(4)};
  // Adding 300 to a luma of 0 stops at 255, and with the neutral U and V of black that gives
  // white.
  EXPECT_EQ(AdjustPictureBrightnessBmp(table.bits.data(), out.bits.data(), table.Info(), out.Info(),
                                       table.HeaderLength(), 0, 300, 4),
            TRUE);
  EXPECT_EQ(Table(out), (std::vector<ImageColourBmp>{{255, 255, 255, 0x42}}));
  EXPECT_EQ(out.bits, table.bits);
}

}  // namespace
}  // namespace zun::imagora
