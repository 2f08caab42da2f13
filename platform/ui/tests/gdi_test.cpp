// The drawing surface pixel for pixel: regions and their combinations, raster operations,
// DIB sections in the Windows layouts, stretching, BMP files, fonts and text.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontInfo>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/gdi.h"
#include "ui/testing/qt_app.h"
#include "zun/testing/test_paths.h"

namespace {

// Exercises drawing contexts, bitmaps, regions, pens, brushes, fonts and text through GDI-style
// calls, then reads back pixels, raw bitmap bytes or reported metrics. Many tests draw on a
// Canvas, a memory context with its own bitmap, and check the result with GetPixel or with the
// QImage that ImageOf returns. Raw DIB tests build the bytes by hand, so row order, padding and
// colour order are checked against memory as well. Objects share one rule throughout: a selected
// object can't be deleted, so cleanup first selects the old one again. Text output is also
// compared with a stored picture.
class Gdi : public zun::ui::testing::QtApp {};

// A memory context with a fresh bitmap selected; cleans up after itself.
class Canvas {
 public:
  Canvas(int width, int height)
      : dc_(CreateCompatibleDC(nullptr)), bitmap_(CreateCompatibleBitmap(nullptr, width, height)) {
    // Drawing goes to whichever bitmap is selected, so this has to happen before first use. The
    // previous selection is kept for the destructor.
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    // The order matters: deleting a bitmap that is still selected is refused, so the old one goes
    // back in first, and the context is deleted last.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC Dc() const { return dc_; }
  void Fill(COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    BITMAP info{};
    // The size is read back from the bitmap, so the class need not store it. Right and bottom
    // edges are exclusive, so width and height as edges cover the last column and row.
    GetObject(bitmap_, sizeof info, &info);
    RECT all{0, 0, info.bmWidth, info.bmHeight};
    // FillRect takes the brush directly without selecting it, which is why the brush can be
    // deleted straight afterwards.
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// A region's pixels in a w x h box as rows of '#' and '.'.
std::string Mask(HRGN region, int width, int height) {
  std::string rows;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) rows += PtInRegion(region, x, y) ? '#' : '.';
    // Each row ends in a newline, the last one too: a 5 x 4 mask is 4 * 6 = 24 characters long.
    rows += '\n';
  }
  return rows;
}

TEST_F(Gdi, RegionCombinationsMatchTheirPointTestsAndFillThoseMasks) {
  struct Case {
    int mode;
    // Takes "in a" and "in b" for one pixel and tells whether the combined region should hold it.
    bool (*inside)(bool, bool);
    // The complexity CombineRgn should report. Combining the rectangle with the ellipse leaves
    // curved edges, hence complex; RGN_COPY ignores b and gives back the plain rectangle.
    int kind;
  };
  const Case cases[] = {
      {RGN_AND, [](bool a, bool b) { return a && b; }, COMPLEXREGION},
      {RGN_OR, [](bool a, bool b) { return a || b; }, COMPLEXREGION},
      {RGN_XOR, [](bool a, bool b) { return a != b; }, COMPLEXREGION},
      {RGN_DIFF, [](bool a, bool b) { return a && !b; }, COMPLEXREGION},
      {RGN_COPY, [](bool a, bool) { return a; }, SIMPLEREGION},
  };
  // Larger than both shapes, which span 2 to 18 together, so pixels outside either one are tested
  // on all sides.
  constexpr int kSize = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    HRGN a = CreateRectRgn(2, 2, 12, 12);
    HRGN b = CreateEllipticRgn(6, 6, 18, 18);
    // CombineRgn writes into an existing region, so an empty one is made to receive the result.
    HRGN result = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(result, a, b, c.mode), c.kind);
    Canvas canvas(kSize, kSize);
    canvas.Fill(RGB(0, 0, 0));
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    ASSERT_TRUE(FillRgn(canvas.Dc(), result, white));
    DeleteObject(white);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        // The expectation comes from point tests on a and b themselves, so the exact outline of
        // the ellipse need not be known here. Comparing with FALSE turns the BOOL into a proper
        // bool.
        const bool expected = c.inside(PtInRegion(a, x, y) != FALSE, PtInRegion(b, x, y) != FALSE);
        ASSERT_EQ(PtInRegion(result, x, y) != FALSE, expected) << x << "," << y;
        ASSERT_EQ(GetPixel(canvas.Dc(), x, y), expected ? RGB(255, 255, 255) : RGB(0, 0, 0)) << x << "," << y;
      }
    }
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(result);
  }
}

TEST_F(Gdi, RegionShapesOffsetsAndBoxes) {
  // Windows's rules: right and bottom edges are outside.
  HRGN rect = CreateRectRgn(1, 1, 4, 3);
  // From (1, 1) to (4, 3) with exclusive edges means columns 1 to 3 and rows 1 and 2.
  EXPECT_EQ(Mask(rect, 5, 4), ".....\n.###.\n.###.\n.....\n");
  EXPECT_EQ(OffsetRgn(rect, 1, 1), SIMPLEREGION);
  RECT box{};
  EXPECT_EQ(GetRgnBox(rect, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 2);
  // The box moved from 1,1-4,3 to 2,2-5,4, and its bottom is still the exclusive edge: the last
  // row inside is 3.
  EXPECT_EQ(box.bottom, 4);
  // The corner ellipse is 6 x 6, so about 3 pixels are rounded off at each corner: (0, 0) falls
  // outside while the middles of the top and left edges stay inside.
  HRGN round = CreateRoundRectRgn(0, 0, 10, 8, 6, 6);
  EXPECT_FALSE(PtInRegion(round, 0, 0));
  EXPECT_TRUE(PtInRegion(round, 5, 0));
  EXPECT_TRUE(PtInRegion(round, 0, 4));
  EXPECT_TRUE(PtInRegion(round, 5, 4));
  // The slanted side runs along x + y = 10, so (1, 1) with sum 2 is inside and (8, 8) with sum 16
  // is outside.
  const POINT triangle[] = {{0, 0}, {10, 0}, {0, 10}};
  HRGN polygon = CreatePolygonRgn(triangle, 3, ALTERNATE);
  EXPECT_TRUE(PtInRegion(polygon, 1, 1));
  EXPECT_FALSE(PtInRegion(polygon, 8, 8));
  HRGN empty = CreateRectRgn(0, 0, 0, 0);
  HRGN far = CreateRectRgn(50, 50, 60, 60);
  // The far square starts at 50 and the rounded one ends at 10, so nothing is shared. An empty
  // result is a success with its own code, distinct from an error.
  EXPECT_EQ(CombineRgn(empty, far, round, RGN_AND), NULLREGION);
  for (HRGN r : {rect, round, polygon, empty, far}) EXPECT_TRUE(DeleteObject(r));
  // The handle was deleted in the loop above; a second delete has to be recognised and reported as
  // a failure.
  EXPECT_FALSE(DeleteObject(rect));
}

TEST_F(Gdi, RasterOperationsCombineSourceAndDestinationBits) {
  // The red bytes 0xF0 and 0x3C contain all four pairings of a set or clear source and destination
  // bit, so each operation shows its full truth table there: AND gives 0x30, OR 0xFC and XOR 0xCC.
  constexpr COLORREF kDest = RGB(0xF0, 0x0F, 0x55);
  constexpr COLORREF kSource = RGB(0x3C, 0xFF, 0x0A);
  // A COLORREF uses its low 24 bits. Inverting also sets the top byte, so it is masked off:
  // ~0x000AFF3C is 0xFFF500C3, which becomes 0x00F500C3.
  auto bits = [](COLORREF c) { return c & 0xFFFFFF; };
  struct Case {
    DWORD rop;
    COLORREF expected;
  };
  const Case cases[] = {
      {SRCCOPY, kSource},
      {SRCAND, bits(kSource) & bits(kDest)},
      {SRCPAINT, bits(kSource) | bits(kDest)},
      {SRCINVERT, bits(kSource) ^ bits(kDest)},
      {NOTSRCCOPY, ~bits(kSource) & 0xFFFFFF},
      {DSTINVERT, ~bits(kDest) & 0xFFFFFF},
      {BLACKNESS, RGB(0, 0, 0)},
      {WHITENESS, RGB(255, 255, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rop);
    Canvas dest(3, 3);
    Canvas source(3, 3);
    dest.Fill(kDest);
    source.Fill(kSource);
    // The 2 x 2 target at (1, 1) reaches the last row and column of the 3 x 3 bitmap and leaves
    // row 0 and column 0 alone.
    ASSERT_TRUE(BitBlt(dest.Dc(), 1, 1, 2, 2, source.Dc(), 0, 0, c.rop));
    EXPECT_EQ(GetPixel(dest.Dc(), 1, 1), c.expected);
    EXPECT_EQ(GetPixel(dest.Dc(), 2, 2), c.expected);
    // Outside the target nothing changes.
    EXPECT_EQ(GetPixel(dest.Dc(), 0, 0), kDest);
    // The result stays opaque.
    EXPECT_EQ(qAlpha(zun::ui::ImageOf(dest.Dc()).pixel(1, 1)), 255);
  }
}

TEST_F(Gdi, DibSectionsKeepTheWindowsLayoutBothWays) {
  for (const int bit_count : {24, 32}) {
    for (const bool bottom_up : {true, false}) {
      SCOPED_TRACE(std::to_string(bit_count) + (bottom_up ? " bottom-up" : " top-down"));
      constexpr int kWidth = 3;
      constexpr int kHeight = 2;
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = kWidth;
      // A negative height in the header means that the first row in memory is the top one.
      info.bmiHeader.biHeight = bottom_up ? kHeight : -kHeight;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = static_cast<WORD>(bit_count);
      void* raw = nullptr;
      HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
      ASSERT_NE(dib, nullptr);
      auto* bits = static_cast<BYTE*>(raw);
      // Rows are padded to a multiple of four bytes. At 24 bits, 72 + 31 = 103, divided by 32 is
      // 3, so 12 bytes: 9 of pixels and 3 of padding. At 32 bits the 96 bits also take 12 bytes.
      const int stride = ((kWidth * bit_count + 31) / 32) * 4;
      const int step = bit_count / 8;
      // The picture's top row written as blue-green-red bytes: x = 2 is pure red.
      BYTE* top_row = bits + (bottom_up ? (kHeight - 1) * stride : 0);
      // Red is the third byte of a pixel: offset 2 * 3 + 2 = 8 at 24 bits, 2 * 4 + 2 = 10 at 32
      // bits. The fourth byte of the 32-bit pixel stays 0 and must not affect the colour read
      // back.
      top_row[2 * step + 2] = 0xFF;
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(dc, dib);
      EXPECT_EQ(GetPixel(dc, 2, 0), RGB(255, 0, 0));
      // Nothing wrote this pixel, so the check also relies on a new section starting out zeroed.
      EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0, 0, 0));
      // Drawn pixels land in the bits: the bottom row's first pixel green.
      SetPixel(dc, 0, 1, RGB(0, 255, 0));
      BYTE* bottom_row = bits + (bottom_up ? 0 : (kHeight - 1) * stride);
      // The bytes are read right after SetPixel without GdiFlush, so the drawing must have reached
      // memory by the time the call returns.
      EXPECT_EQ(bottom_row[1], 0xFF);
      EXPECT_EQ(bottom_row[0], 0x00);
      BITMAP described{};
      ASSERT_EQ(GetObject(dib, sizeof described, &described), static_cast<int>(sizeof described));
      EXPECT_EQ(described.bmBitsPixel, bit_count);
      EXPECT_EQ(described.bmWidthBytes, stride);
      EXPECT_EQ(described.bmBits, raw);
      // Selected objects are not deleted.
      EXPECT_FALSE(DeleteObject(dib));
      // The refused delete must leave the bitmap usable. Once it is no longer selected, the same
      // call succeeds below.
      SelectObject(dc, old);
      DeleteDC(dc);
      EXPECT_TRUE(DeleteObject(dib));
    }
  }
}

TEST_F(Gdi, StretchingScalesMirrorsAndReadsBottomUpRows) {
  Canvas source(2, 2);
  SetPixel(source.Dc(), 0, 0, RGB(255, 0, 0));
  SetPixel(source.Dc(), 1, 0, RGB(0, 255, 0));
  SetPixel(source.Dc(), 0, 1, RGB(0, 0, 255));
  SetPixel(source.Dc(), 1, 1, RGB(255, 255, 255));
  Canvas dest(4, 4);
  // This mode repeats or drops pixels without blending them, so exact colours can be expected:
  // each source pixel becomes a 2 x 2 block.
  SetStretchBltMode(dest.Dc(), COLORONCOLOR);
  ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 4, 4, source.Dc(), 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(GetPixel(dest.Dc(), 1, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dest.Dc(), 3, 0), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dest.Dc(), 0, 3), RGB(0, 0, 255));
  // A negative width mirrors left to right.
  ASSERT_TRUE(StretchBlt(dest.Dc(), 3, 0, -4, 4, source.Dc(), 0, 0, 2, 2, SRCCOPY));
  // The target starts at column 3 and runs left over four columns, so column 0 shows source column
  // 1, which is green in the top row, and column 3 shows source column 0, blue in the bottom row.
  EXPECT_EQ(GetPixel(dest.Dc(), 0, 0), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dest.Dc(), 3, 3), RGB(0, 0, 255));

  // A packed bottom-up 24-bit picture of 2 x 2: its first row in memory is the bottom.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  // A row holds 2 * 3 = 6 bytes padded to 8, so two rows make 16. The bytes go blue, green, red,
  // which makes 0, 0, 255 red.
  const std::array<BYTE, 16> packed = {0,   0, 255, 0,   0, 255, 0, 0,   // bottom: red red
                                       255, 0, 0,   255, 0, 0,   0, 0};  // top: blue blue
  // The count returned is of source rows, so it is 2 although four rows are drawn.
  EXPECT_EQ(StretchDIBits(dest.Dc(), 0, 0, 4, 4, 0, 0, 2, 2, packed.data(), &info, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(GetPixel(dest.Dc(), 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dest.Dc(), 3, 3), RGB(255, 0, 0));
}

// A part of a 4 x 3 picture drawn unscaled, for each row order and depth: the part read is
// the one named, counted from the lower left corner for bottom-up rows, and the same
// context draws pieces of other sizes in turn.
TEST_F(Gdi, StretchDIBitsReadsTheSourceRectangleOfEachRowOrderAndDepth) {
  // Pixel (x, y) of the picture, y from the top, is RGB(10 * x, 10 * y, 7).
  const auto colour = [](int x, int y) { return RGB(10 * x, 10 * y, 7); };
  for (const WORD bit_count : {WORD{24}, WORD{32}}) {
    for (const bool bottom_up : {false, true}) {
      SCOPED_TRACE(testing::Message() << bit_count << (bottom_up ? " bottom-up" : " top-down"));
      // Four pixels take 12 bytes at 24 bits and 16 at 32 bits, both already multiples of four, so
      // no padding arises here.
      const int stride = ((4 * bit_count + 31) / 32) * 4;
      std::vector<BYTE> rows(static_cast<std::size_t>(stride) * 3, 0);
      for (int y = 0; y < 3; ++y) {
        // For bottom-up rows the picture's top row, y = 0, goes to memory row 2, the last one.
        BYTE* row = rows.data() + static_cast<std::size_t>(bottom_up ? 2 - y : y) * stride;
        for (int x = 0; x < 4; ++x) {
          BYTE* pixel = row + x * (bit_count / 8);
          pixel[0] = GetBValue(colour(x, y));
          pixel[1] = GetGValue(colour(x, y));
          pixel[2] = GetRValue(colour(x, y));
        }
      }
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = 4;
      info.bmiHeader.biHeight = bottom_up ? 3 : -3;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = bit_count;
      Canvas dest(4, 3);
      // Two columns and two rows from (1, 0) of the source's own measure.
      ASSERT_EQ(StretchDIBits(dest.Dc(), 0, 0, 2, 2, 1, 0, 2, 2, rows.data(), &info, DIB_RGB_COLORS, SRCCOPY), 2);
      // Bottom-up, a source y of 0 with height 2 takes the two lowest picture rows, 1 and 2, so
      // row 1 is at the top and the first pixel is colour(1, 1). Top-down it takes rows 0 and 1,
      // so the first pixel is colour(1, 0).
      const int top = bottom_up ? 1 : 0;  // the picture's row shown at the top of the part
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) EXPECT_EQ(GetPixel(dest.Dc(), x, y), colour(1 + x, top + y)) << x << "," << y;
      }
      // The whole picture through the same context.
      ASSERT_EQ(StretchDIBits(dest.Dc(), 0, 0, 4, 3, 0, 0, 4, 3, rows.data(), &info, DIB_RGB_COLORS, SRCCOPY), 3);
      // This corner lies outside the 2 x 2 piece drawn before, and (0, 0) inside it, so together
      // they show that the second draw uses its own size and offset.
      EXPECT_EQ(GetPixel(dest.Dc(), 3, 2), colour(3, 2));
      EXPECT_EQ(GetPixel(dest.Dc(), 0, 0), colour(0, 0));
    }
  }
}

// A BITMAPINFO with room for a whole 8-bit colour table.
struct PaletteInfo {
  // The header must come first with the colours right behind it, because Info() hands the same
  // memory out as a BITMAPINFO, whose own colour array has one entry.
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

TEST_F(Gdi, PalettedDibsDrawThroughTheirColourTable) {
  PaletteInfo info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biClrUsed = 3;
  // RGBQUAD lists blue, green, red and a reserved byte, the reverse of RGB(): {255, 128, 0, 0} is
  // RGB(0, 128, 255).
  info.bmiColors[0] = RGBQUAD{0, 0, 0, 0};
  info.bmiColors[1] = RGBQUAD{0, 0, 255, 0};    // red
  info.bmiColors[2] = RGBQUAD{255, 128, 0, 0};  // blue with some green

  // 8, 4 and 1 bits: the same 3 x 2 picture, bottom-up, rows padded to four bytes.
  struct Case {
    WORD bit_count;
    std::vector<BYTE> rows;  // bottom row first
    COLORREF top_left, top_right, bottom_left;
  };
  // At 4 bits the high half of a byte is the left pixel, so 0x20, 0x10 reads 2, 0, 1, the same as
  // the 8-bit bottom row. At 1 bit the highest bit is leftmost: 0xA0 begins 1, 0, 1, so the top
  // row is red, black, red. One bit cannot hold index 2, hence that case has its own pixels and
  // colours.
  const Case cases[] = {
      {8, {2, 0, 1, 0, 1, 1, 2, 0}, RGB(255, 0, 0), RGB(0, 128, 255), RGB(0, 128, 255)},
      {4, {0x20, 0x10, 0, 0, 0x11, 0x20, 0, 0}, RGB(255, 0, 0), RGB(0, 128, 255), RGB(0, 128, 255)},
      {1, {0x00, 0, 0, 0, 0xA0, 0, 0, 0}, RGB(255, 0, 0), RGB(255, 0, 0), RGB(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit_count);
    info.bmiHeader.biWidth = 3;
    info.bmiHeader.biHeight = 2;
    info.bmiHeader.biBitCount = c.bit_count;
    // The table length follows the depth: one bit can address two entries, while the deeper cases
    // use three of those they could address.
    info.bmiHeader.biClrUsed = c.bit_count == 1 ? 2 : 3;
    Canvas dest(3, 2);
    ASSERT_EQ(StretchDIBits(dest.Dc(), 0, 0, 3, 2, 0, 0, 3, 2, c.rows.data(), info.Info(), DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(GetPixel(dest.Dc(), 0, 0), c.top_left);
    EXPECT_EQ(GetPixel(dest.Dc(), 2, 0), c.top_right);
    EXPECT_EQ(GetPixel(dest.Dc(), 0, 1), c.bottom_left);
  }

  // An 8-bit DIB section: its bits read through the table, drawing writes the nearest entry.
  info.bmiHeader.biBitCount = 8;
  // The width of 3 carries over from the last case, so a row is 3 index bytes padded to 4.
  info.bmiHeader.biClrUsed = 3;
  info.bmiHeader.biHeight = -2;  // top-down
  void* raw = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, &raw, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  auto* bits = static_cast<BYTE*>(raw);
  // Top-down, byte 1 is pixel (1, 0). The bytes left at 0 select entry 0, black.
  bits[1] = 1;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
  SetPixel(dc, 2, 1, RGB(10, 120, 240));
  // Row 1 starts at byte 4. RGB(10, 120, 240) differs from entry 2 by 10, 8 and 15 in its channels
  // and is far from black and red, so index 2 is stored.
  EXPECT_EQ(bits[4 + 2], 2);
  SetPixel(dc, 0, 1, RGB(200, 30, 30));
  EXPECT_EQ(bits[4 + 0], 1);
  // Drawing elsewhere must leave indices written directly into the bits as they were.
  EXPECT_EQ(bits[1], 1);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(dib);
}

TEST_F(Gdi, ShapesWithPensAndBrushesStayInsideTheirRectangle) {
  Canvas canvas(10, 10);
  canvas.Fill(RGB(255, 255, 255));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ old_pen = SelectObject(canvas.Dc(), pen);
  HGDIOBJ old_brush = SelectObject(canvas.Dc(), brush);
  // With exclusive right and bottom edges the outline runs from 2 to 5, the brush fills 3 and 4,
  // and (6, 6) keeps the background.
  ASSERT_TRUE(Rectangle(canvas.Dc(), 2, 2, 6, 6));
  EXPECT_EQ(GetPixel(canvas.Dc(), 2, 2), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(canvas.Dc(), 5, 5), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(canvas.Dc(), 3, 3), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(canvas.Dc(), 6, 6), RGB(255, 255, 255));
  // A line leaves out its last point.
  MoveToEx(canvas.Dc(), 0, 8, nullptr);
  LineTo(canvas.Dc(), 5, 8);
  EXPECT_EQ(GetPixel(canvas.Dc(), 4, 8), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(canvas.Dc(), 5, 8), RGB(255, 255, 255));
  HRGN corner = CreateRectRgn(0, 0, 2, 2);
  // The region covers pixels 0 and 1 in each direction; inverting the white there gives black.
  ASSERT_TRUE(InvertRgn(canvas.Dc(), corner));
  EXPECT_EQ(GetPixel(canvas.Dc(), 1, 1), RGB(0, 0, 0));
  DeleteObject(corner);
  // Pen and brush have to leave the context before they are deleted, since the deletes below are
  // expected to succeed.
  SelectObject(canvas.Dc(), old_pen);
  SelectObject(canvas.Dc(), old_brush);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
}

// Writes a small BMP file: 3 x 2 pixels at 8 bits with a palette, bottom-up.
std::filesystem::path WriteBmp() {
  // The process id keeps test processes running at the same time from overwriting each other's
  // file. The caller removes it.
  const auto path = std::filesystem::temp_directory_path() / ("zun_ui_test_" + std::to_string(getpid()) + ".bmp");
  // File header 14, info header 40, four palette entries of 4 bytes and two rows of 3 pixels
  // padded to 4: 78 bytes. Fields not set below stay 0, including the compression field, which
  // means uncompressed.
  std::vector<BYTE> file(14 + 40 + 4 * 4 + 2 * 4, 0);
  // Copying bytes avoids writes to misaligned addresses, as several fields start at offsets such
  // as 2 and 10. BMP fields are little-endian, so this relies on a little-endian host.
  auto put32 = [&](std::size_t at, DWORD v) { std::memcpy(&file[at], &v, 4); };
  auto put16 = [&](std::size_t at, WORD v) { std::memcpy(&file[at], &v, 2); };
  put16(0, 0x4D42);
  put32(2, static_cast<DWORD>(file.size()));
  // The pixels start at 70, behind both headers and the palette; the rows are copied to that same
  // offset below.
  put32(10, 14 + 40 + 16);
  put32(14, 40);
  put32(18, 3);
  put32(22, 2);
  put16(26, 1);
  put16(28, 8);
  put32(46, 4);
  const BYTE palette[16] = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};  // black red green blue
  std::memcpy(&file[54], palette, sizeof palette);
  const BYTE rows[8] = {1, 1, 1, 0, 2, 3, 0, 0};  // bottom: red red red; top: green blue black
  std::memcpy(&file[70], rows, sizeof rows);
  // The temporary stream closes at the end of this statement, so the file is complete on disk when
  // the path is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return path;
}

TEST_F(Gdi, BmpFilesLoadAsDibSections) {
  const auto path = WriteBmp();
  auto bitmap = static_cast<HBITMAP>(LoadImage(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(bitmap, nullptr);
  const QImage image = zun::ui::ImageOf(bitmap);
  ASSERT_EQ(image.size(), QSize(3, 2));
  // The top row is stored second, with indices 2, 3, 0: green, blue, black. Pixel (2, 1) comes
  // from the first stored row, all index 1, red.
  EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(1, 0), QColor(0, 0, 255));
  EXPECT_EQ(image.pixelColor(2, 1), QColor(255, 0, 0));
  DeleteObject(bitmap);
  // A cut file is refused.
  std::filesystem::resize_file(path, 60);
  // At 60 bytes the file ends inside the palette, which spans 54 to 70, so there are no pixels to
  // read. The error code is checked before another call can replace it.
  EXPECT_EQ(LoadImage(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  std::filesystem::remove(path);
}

TEST_F(Gdi, FacesMapToInstalledFontsWithWindowsMetrics) {
  struct Case {
    // The face a program asks for, then the installed family it must map to and whether that is
    // fixed-width. The mapping and metric checks depend on those families.
    const char* face;
    const char* family;
    bool fixed;
  };
  for (const Case& c : {Case{"Arial", "Liberation Sans", false}, Case{"MS Sans Serif", "DejaVu Sans", false},
                        Case{"System", "DejaVu Sans", false}, Case{"Courier New", "Liberation Mono", true},
                        Case{"Lucida Console", "Liberation Mono", true}}) {
    SCOPED_TRACE(c.face);
    EXPECT_EQ(zun::ui::FontFamilyFor(c.face), c.family);
    Canvas canvas(10, 10);
    HFONT font = CreateFont(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH, c.face);
    HGDIOBJ old = SelectObject(canvas.Dc(), font);
    TEXTMETRIC metrics{};
    ASSERT_TRUE(GetTextMetrics(canvas.Dc(), &metrics));
    // A negative height is the character height: the cell adds the internal leading.
    EXPECT_EQ(metrics.tmHeight, metrics.tmAscent + metrics.tmDescent);
    EXPECT_EQ(metrics.tmHeight - metrics.tmInternalLeading, 20);
    EXPECT_EQ(metrics.tmWeight, FW_BOLD);
    // The flag reads backwards: TMPF_FIXED_PITCH is set for variable-width fonts and clear for
    // fixed-width ones.
    EXPECT_EQ((metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, c.fixed);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32(canvas.Dc(), "iiii", 4, &extent));
    SIZE wide{};
    ASSERT_TRUE(GetTextExtentPoint32(canvas.Dc(), "WWWW", 4, &wide));
    // Four narrow and four wide letters measure the same only in a fixed-width face, which checks
    // the real advances and not just the flag.
    EXPECT_EQ(extent.cx == wide.cx, c.fixed);
    SelectObject(canvas.Dc(), old);
    DeleteObject(font);
  }
  // A positive height is the cell height.
  Canvas canvas(10, 10);
  HFONT cell = CreateFont(24, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  SelectObject(canvas.Dc(), cell);
  TEXTMETRIC metrics{};
  GetTextMetrics(canvas.Dc(), &metrics);
  // One pixel of slack allows for rounding when a font size is found to fit the cell.
  EXPECT_NEAR(metrics.tmHeight, 24, 1);
}

// Compares a rendering with the stored picture; a missing picture is written (and the
// test fails so that it is looked at).
void ExpectMatchesGolden(const QImage& image, const std::string& name) {
  const std::string path = (zun::testing::SourceDir() / "platform/ui/tests/golden/").string() + name;
  // Called before any early exit, so the rendering is handed over even when the comparison fails.
  zun::ui::testing::KeepPicture(image, name);
  QImage golden(QString::fromStdString(path));
  if (golden.isNull()) {
    image.save(QString::fromStdString(path));
    FAIL() << "no stored picture; wrote " << path;
  }
  golden = golden.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(golden.size(), image.size());
  // Colours are compared without alpha. The limit is one pixel in fifty: for the 120 x 60 text
  // picture, 7200 / 50 = 144 may differ.
  int differing = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      differing += (golden.pixel(x, y) & 0xFFFFFF) != (image.pixel(x, y) & 0xFFFFFF);
  }
  // Font rasterisers of the same fonts differ by a few edge pixels at most.
  EXPECT_LE(differing, image.width() * image.height() / 50) << name;
}

TEST_F(Gdi, TextRendersAsTheStoredPicture) {
  Canvas canvas(120, 60);
  canvas.Fill(RGB(255, 255, 255));
  HFONT font = CreateFont(-18, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0, "Arial");
  SelectObject(canvas.Dc(), font);
  SetTextColor(canvas.Dc(), RGB(0, 0, 128));
  SetBkColor(canvas.Dc(), RGB(255, 255, 0));
  // A length of -1 means up to the terminating zero. The background mode is still opaque, so the
  // text cell is filled with yellow.
  ASSERT_TRUE(TextOut(canvas.Dc(), 2, 2, "Zun 12", -1));
  // Transparent text leaves the background.
  SetBkMode(canvas.Dc(), TRANSPARENT);
  const wchar_t wide[] = L"TV\u00e9";
  ASSERT_TRUE(ExtTextOutW(canvas.Dc(), 2, 30, 0, nullptr, wide, 3, nullptr));
  // The corner of the first text's cell is yellow, while the point right of the second text keeps
  // the white fill.
  EXPECT_EQ(GetPixel(canvas.Dc(), 2, 2), RGB(255, 255, 0));
  EXPECT_EQ(GetPixel(canvas.Dc(), 110, 40), RGB(255, 255, 255));
  ExpectMatchesGolden(zun::ui::ImageOf(canvas.Dc()), "text_arial18.png");
}

// The columns of `image` between x0 and x1 that hold a pixel of `color`.
std::vector<int> InkedColumns(const QImage& image, int x0, int x1, QRgb color) {
  // Columns come out in ascending order, each at most once because the inner loop stops at its
  // first match. x1 is exclusive, alpha is ignored, and no match gives an empty list.
  std::vector<int> columns;
  for (int x = x0; x < x1; ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF)) {
        columns.push_back(x);
        break;
      }
    }
  }
  return columns;
}

TEST_F(Gdi, ExtTextOutPlacesEachCharacterAtItsAdvance) {
  Canvas canvas(200, 30);
  canvas.Fill(RGB(0, 0, 0));
  HFONT font = CreateFont(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0, "Arial");
  HGDIOBJ old = SelectObject(canvas.Dc(), font);
  SetTextColor(canvas.Dc(), RGB(255, 255, 255));
  SetBkMode(canvas.Dc(), TRANSPARENT);
  // A fixed grid of 40-pixel cells: every "I" starts its own cell, however narrow it is.
  const wchar_t text[] = L"III";
  const INT advances[] = {40, 40, 40};
  ASSERT_TRUE(ExtTextOutW(canvas.Dc(), 10, 5, 0, nullptr, text, 3, advances));
  const QImage image = zun::ui::ImageOf(canvas.Dc());
  for (int cell = 0; cell < 3; ++cell) {
    SCOPED_TRACE(cell);
    // The cells start at 10, 50 and 90, so the middle one covers columns 50 to 89. Ink must begin
    // within 8 pixels of the cell's start, which advances taken from the font would miss.
    const auto inked = InkedColumns(image, 10 + 40 * cell, 10 + 40 * (cell + 1), qRgb(255, 255, 255));
    ASSERT_FALSE(inked.empty());
    EXPECT_LT(inked.front(), 10 + 40 * cell + 8);
  }
  EXPECT_TRUE(InkedColumns(image, 130, 200, qRgb(255, 255, 255)).empty());
  // With an opaque rectangle the background is filled once, under all cells.
  SetBkColor(canvas.Dc(), RGB(0, 0, 255));
  RECT box{0, 0, 200, 30};
  ASSERT_TRUE(ExtTextOutW(canvas.Dc(), 10, 5, ETO_OPAQUE, &box, text, 3, advances));
  // This point is right of all three cells but inside the box. The mode is still transparent, so
  // the fill comes from ETO_OPAQUE alone.
  EXPECT_EQ(GetPixel(canvas.Dc(), 190, 25), RGB(0, 0, 255));
  SelectObject(canvas.Dc(), old);
  DeleteObject(font);
}

TEST_F(Gdi, ACyrillicCharsetFontDrawsCyrillicLetters) {
  Canvas canvas(120, 30);
  canvas.Fill(RGB(0, 0, 0));
  HFONT font =
      CreateFont(20, 13, 0, 0, FW_NORMAL, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0, "Courier New");
  HGDIOBJ old = SelectObject(canvas.Dc(), font);
  TEXTMETRIC metrics{};
  ASSERT_TRUE(GetTextMetrics(canvas.Dc(), &metrics));
  EXPECT_EQ(metrics.tmCharSet, RUSSIAN_CHARSET);
  // A clear bit means fixed-width here, as the flag is inverted.
  EXPECT_EQ(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
  SetTextColor(canvas.Dc(), RGB(255, 255, 255));
  SetBkMode(canvas.Dc(), TRANSPARENT);
  // Two different letters draw two different pictures (no missing-glyph boxes).
  const wchar_t be[] = L"\u0411";
  const wchar_t zhe[] = L"\u0416";
  ASSERT_TRUE(ExtTextOutW(canvas.Dc(), 0, 0, 0, nullptr, be, 1, nullptr));
  ASSERT_TRUE(ExtTextOutW(canvas.Dc(), 60, 0, 0, nullptr, zhe, 1, nullptr));
  const QImage image = zun::ui::ImageOf(canvas.Dc());
  zun::ui::testing::KeepPicture(image, "cyrillic_courier.png");
  // Both cut-outs start at their letter's origin and have the same size, so identical placeholder
  // boxes would compare equal. The ink check after it rules out a blank first letter.
  EXPECT_NE(image.copy(0, 0, 40, 30), image.copy(60, 0, 40, 30));
  EXPECT_FALSE(InkedColumns(image, 0, 40, qRgb(255, 255, 255)).empty());
  SelectObject(canvas.Dc(), old);
  DeleteObject(font);
}

TEST_F(Gdi, DrawTextAlignsWrapsAndEllipsises) {
  Canvas canvas(100, 40);
  HFONT font = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0, "Arial");
  SelectObject(canvas.Dc(), font);
  const char* text = "A long programme title that does not fit";
  RECT needed{0, 0, 100, 0};
  // DT_CALCRECT draws nothing: it adjusts the rectangle and returns the text height. A single line
  // widens it past 100, while word breaking keeps the width and adds lines.
  const int one_line = DrawText(canvas.Dc(), text, -1, &needed, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_GT(needed.right, 100);
  RECT wrapped{0, 0, 100, 0};
  const int lines = DrawText(canvas.Dc(), text, -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(lines, 3 * one_line);
  EXPECT_LE(wrapped.right, 100);

  // An ellipsis keeps the text inside; centred text sits in the middle.
  canvas.Fill(RGB(255, 255, 255));
  SetBkMode(canvas.Dc(), TRANSPARENT);
  RECT box{10, 0, 90, 20};
  DrawText(canvas.Dc(), text, -1, &box, DT_SINGLELINE | DT_END_ELLIPSIS);
  RECT centre{0, 20, 100, 40};
  // The ampersand is a prefix that underlines the X and is not drawn itself, so centring has to
  // leave it out of the measured width.
  DrawText(canvas.Dc(), "&X", -1, &centre, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  const QImage image = zun::ui::ImageOf(canvas.Dc());
  // Reversed start values let the first inked pixel set all four bounds. With no ink the vertical
  // middle would be (40 - 1) / 2 = 19.5, which the check around 30 rejects.
  int left = 100, right = -1, top = 40, bottom = -1;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 100; ++x) {
      if ((image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) continue;
      // Rows above 20 belong to the shortened title and must stay within columns 10 to 89; the
      // rest belong to the centred text and feed the bounds.
      if (y < 20) {
        EXPECT_GE(x, 10);
        EXPECT_LT(x, 90);
        continue;
      }
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  EXPECT_NEAR((left + right) / 2.0, 50, 2);
  EXPECT_NEAR((top + bottom) / 2.0, 30, 3);
  zun::ui::testing::KeepPicture(image, "draw_text.png");
}

}  // namespace
