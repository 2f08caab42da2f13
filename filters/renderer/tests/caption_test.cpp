// The line-21 slicer on synthesised VBI lines, and the EIA-608 decoder on code pairs:
// modes, repeated codes, preambles, channels, misses, colours and painting.
#include "caption_decoder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "caption_lines.h"
#include "qt_fixture.h"
#include "win/paths.h"

namespace zun::renderer {
namespace {

using testing::CaptionLine;
using testing::Pair;
using testing::WithParity;

TEST(CaptionSlicer, SlicesThePairsThatWereSentAtEveryOffsetAndNoise) {
  struct Setting {
    std::size_t samples;
    int bit_period, start_offset;
  };
  const Setting settings[] = {{1440, kBitPeriodNarrow, kStartOffsetNarrow}, {1600, kBitPeriodWide, kStartOffsetWide}};
  const int pairs[] = {Pair(0x14, 0x20), Pair('H', 'I'), Pair(0x14, 0x2F), Pair(0x11, 0x37), Pair(0x80, 0x80)};
  unsigned seed = 1;
  for (const Setting& setting : settings) {
    for (int run_in : {0, 17, 40, 60}) {
      for (int noise : {0, 6, 12}) {
        for (int pair : pairs) {
          const auto line =
              CaptionLine(pair, setting.samples, setting.bit_period, setting.start_offset, run_in, noise, seed++);
          EXPECT_EQ(SliceCaptionLine(line.data(), line.size(), setting.bit_period, setting.start_offset), pair)
              << "T " << setting.bit_period << " run-in " << run_in << " noise " << noise;
        }
      }
    }
  }
}

TEST(CaptionSlicer, RefusesLinesWithoutDataAndLinesWhoseBitsWouldLeaveThem) {
  const std::vector<std::uint8_t> blank(1440, 16);
  EXPECT_EQ(SliceCaptionLine(blank.data(), blank.size(), kBitPeriodNarrow, kStartOffsetNarrow), kNoPair);
  // A run-in found at 110 puts the last bit window past sample 1440.
  const auto late = CaptionLine(Pair('A', 'B'), 1440, kBitPeriodNarrow, kStartOffsetNarrow, 110, 0, 7);
  EXPECT_EQ(SliceCaptionLine(late.data(), late.size(), kBitPeriodNarrow, kStartOffsetNarrow), kNoPair);
  // Even parity zeroes a byte: the second byte of this pair.
  const int broken = WithParity('H') | (('I' & 0x7F) | 0x80) << 8;
  const auto line = CaptionLine(broken, 1440, kBitPeriodNarrow, kStartOffsetNarrow, 20, 0, 9);
  EXPECT_EQ(SliceCaptionLine(line.data(), line.size(), kBitPeriodNarrow, kStartOffsetNarrow), WithParity('H'));
}

std::string RowText(const CaptionMemory& memory, int row) {
  std::string text;
  for (const CaptionCell& cell : memory[static_cast<std::size_t>(row)]) {
    if (cell.used) text.push_back(static_cast<char>(cell.character));
  }
  return text;
}

class Captions : public ::testing::Test {
 protected:
  // CC1: caption service of the first data channel.
  void Send(int b1, int b2) { decoder_.DecodePair(Pair(b1, b2), true, false); }
  void SendTwice(int b1, int b2) {
    Send(b1, b2);
    Send(b1, b2);
  }
  CCaptionDecoder decoder_;
};

TEST_F(Captions, PopOnTextAppearsAtTheEndOfCaption) {
  SendTwice(0x14, 0x20);  // resume caption loading
  SendTwice(0x14, 0x70);  // preamble: row 14 (index 9), white
  Send('H', 'E');
  Send('L', 'L');
  Send('L', 'L');  // a character pair sent again is text
  Send('O', 0x80);
  EXPECT_EQ(RowText(decoder_.Displayed(), 14), "");
  EXPECT_EQ(RowText(decoder_.NonDisplayed(), 14), "HELLLLO");
  SendTwice(0x14, 0x2F);  // end of caption
  EXPECT_EQ(RowText(decoder_.Displayed(), 14), "HELLLLO");
}

TEST_F(Captions, ARepeatedControlCodeActsOnceAndAgainAfterAnotherPair) {
  SendTwice(0x14, 0x29);  // resume direct captioning
  Send('A', 'B');
  Send('C', 'D');
  SendTwice(0x14, 0x21);  // backspace, sent twice: one cell
  EXPECT_EQ(RowText(decoder_.Displayed(), 14), "ABC");
  Send(0x00, 0x00);  // padding between
  Send(0x14, 0x21);  // the same code after another pair acts again
  EXPECT_EQ(RowText(decoder_.Displayed(), 14), "AB");
}

TEST_F(Captions, PreambleIndentAndColours) {
  SendTwice(0x14, 0x29);
  // Indent 8 on row 13 (index 8): cells 0-7 unused, the cursor in column 8.
  Send('X', 'X');
  SendTwice(0x14, 0x54);
  EXPECT_EQ(decoder_.Row(), 13);
  EXPECT_EQ(decoder_.Column(), 8);
  // Preamble colour 7 is white italics.
  SendTwice(0x14, 0x4E);
  Send('I', 0x80);
  const CaptionCell italic = decoder_.Displayed()[13][0];
  EXPECT_EQ(italic.foreground, 0);
  EXPECT_TRUE(italic.italics);
  // Mid-row yellow (5) then magenta (6).
  SendTwice(0x11, 0x2A);
  Send('Y', 0x80);
  SendTwice(0x11, 0x2C);
  Send('M', 0x80);
  const CaptionRow row = decoder_.Displayed()[13];
  EXPECT_EQ(kCaptionColours[row[2].foreground], 0x0000FFFFu);  // yellow as a COLORREF
  EXPECT_EQ(kCaptionColours[row[4].foreground], 0x00FF00FFu);  // magenta
}

TEST_F(Captions, OtherChannelAndOtherServiceStopDecoding) {
  SendTwice(0x14, 0x29);
  Send('A', 0x80);
  decoder_.DecodePair(Pair(0x1C, 0x29), true, false);  // CC2's resume direct captioning
  EXPECT_FALSE(decoder_.Active());
  Send('B', 0x80);
  EXPECT_EQ(RowText(decoder_.Displayed(), 14), "A");
  SendTwice(0x14, 0x29);  // a CC1 mode command starts again
  Send('C', 0x80);
  EXPECT_EQ(RowText(decoder_.Displayed(), 14), "C");
  // Text restart belongs to the text service sharing the channel: captions stop.
  SendTwice(0x14, 0x2A);
  EXPECT_FALSE(decoder_.Active());
  // And a caption command stops text decoding.
  decoder_.DecodePair(Pair(0x00, 0x00), false, false);
  decoder_.DecodePair(Pair(0x14, 0x2A), false, false);
  decoder_.DecodePair(Pair(0x14, 0x2A), false, false);
  EXPECT_TRUE(decoder_.Active());
  decoder_.DecodePair(Pair(0x14, 0x2C), false, false);
  EXPECT_FALSE(decoder_.Active());
}

TEST_F(Captions, TheThirdMissInARowBlanksTheCaptions) {
  SendTwice(0x14, 0x29);
  Send('A', 'B');
  decoder_.DecodePair(kNoPair, true, false);
  decoder_.DecodePair(kNoPair, true, false);
  EXPECT_EQ(RowText(decoder_.Displayed(), 14), "AB");
  decoder_.DecodePair(kNoPair, true, false);
  EXPECT_EQ(RowText(decoder_.Displayed(), 14), "");
  EXPECT_FALSE(decoder_.Active());
}

TEST_F(Captions, TextServiceRollsItsWindow) {
  decoder_.DecodePair(Pair(0x14, 0x2A), false, false);  // text restart: row 6
  for (char c : std::string("ONE")) decoder_.DecodePair(Pair(c, 0x80), false, false);
  decoder_.DecodePair(Pair(0x14, 0x2D), false, false);  // carriage return
  for (char c : std::string("TWO")) decoder_.DecodePair(Pair(c, 0x80), false, false);
  EXPECT_EQ(RowText(decoder_.Displayed(), 6), "ONE");
  EXPECT_EQ(RowText(decoder_.Displayed(), 7), "TWO");
}

// A roll-up of two rows shows two rows: each carriage return scrolls the window's top
// row out.
TEST_F(Captions, RollUpShowsAsManyRowsAsItsDepth) {
  SendTwice(0x14, 0x25);  // roll-up, 2 rows
  for (const char* text : {"AA", "BB", "CC"}) {
    SendTwice(0x14, 0x2D);  // carriage return
    Send(text[0], text[1]);
  }
  EXPECT_EQ(RowText(decoder_.Displayed(), 12), "");
  EXPECT_EQ(RowText(decoder_.Displayed(), 13), "BB");
  EXPECT_EQ(RowText(decoder_.Displayed(), 14), "CC");
}

class CaptionPaint : public ui::testing::QtApp {};

TEST_F(CaptionPaint, CellsArePaintedInTheirRowBandsAndRunsGoToTheFile) {
  CCaptionDecoder decoder;
  decoder.DecodePair(Pair(0x14, 0x29), true, false);
  decoder.DecodePair(Pair(0x14, 0x70), true, false);  // row 14
  decoder.DecodePair(Pair('W', 'W'), true, false);
  decoder.DecodePair(Pair('W', 'W'), true, false);
  decoder.SetOutputFile("C:\\captions.txt", true);
  std::vector<std::string> runs;
  decoder.SetTextSink([&runs](const std::string& text) { runs.push_back(text); });

  HDC hdc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 520;
  info.bmiHeader.biHeight = -340;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(hdc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(hdc, bitmap);
  const RECT client{0, 0, 520, 340};
  decoder.Paint(hdc, client);
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  // Row 14's band: 300 to 320. White text there, nothing above it.
  int white_in_band = 0, white_elsewhere = 0;
  for (int y = 0; y < 340; ++y) {
    for (int x = 0; x < 520; ++x) {
      if ((pixels[y * 520 + x] & 0xFFFFFF) != 0xFFFFFF) continue;
      (y >= 298 && y < 340 ? white_in_band : white_elsewhere)++;
    }
  }
  EXPECT_GT(white_in_band, 20);
  EXPECT_EQ(white_elsewhere, 0);
  QImage shot(static_cast<const uchar*>(bits), 520, 340, QImage::Format_RGB32);
  ui::testing::KeepPicture(shot.copy(), "renderer_captions.png");
  SelectObject(hdc, previous);
  DeleteObject(bitmap);
  DeleteDC(hdc);

  ASSERT_EQ(runs, (std::vector<std::string>{"WWWW"}));
  decoder.SetOutputFile(nullptr, false);
  std::FILE* file = std::fopen(zun::win::HostPath("C:\\captions.txt").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  char text[16] = {};
  const std::size_t read = std::fread(text, 1, sizeof text, file);
  std::fclose(file);
  EXPECT_EQ(std::string(text, read), "WWWW\r\n");
}

TEST(CaptionPaintSize, AClientOf32PixelsPaintsNothing) {
  CCaptionDecoder decoder;
  decoder.DecodePair(Pair(0x14, 0x29), true, false);
  decoder.DecodePair(Pair('A', 'B'), true, false);
  std::vector<std::string> runs;
  decoder.SetTextSink([&runs](const std::string& text) { runs.push_back(text); });
  decoder.Paint(nullptr, RECT{0, 0, 400, 32});
  EXPECT_TRUE(runs.empty());
}

}  // namespace
}  // namespace zun::renderer
