// The de-interlacing line routines against hand-computed words, and the frame and field
// paths on small pictures.
#include "renderer/deinterlace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "renderer/renderer_interfaces.h"

namespace zun::renderer {
namespace {

// A line of two YUY2 words with the given luma and chroma bytes.
std::vector<std::uint8_t> Line(int luma, int chroma = 128) {
  return {static_cast<std::uint8_t>(luma), static_cast<std::uint8_t>(chroma), static_cast<std::uint8_t>(luma),
          static_cast<std::uint8_t>(chroma)};
}

TEST(Deinterlace, CombTestReplacesJaggiesWithTheMeanOfTheNeighbours) {
  struct Case {
    int above, line, below;
    int expected_luma;
    const char* why;
  };
  const Case cases[] = {
      {100, 150, 100, 100, "(25)(25) = 625 > 146: the mean"},
      {100, 110, 120, 110, "(-5)(5) = -25: kept"},
      {100, 106, 100, 106, "(-3)(-3) = 9: kept"},
      {40, 200, 60, 50, "(-80)(-70) = 5600: the mean 20 + 30"},
      // (-45)(82) - 3 x 10000 = -33690 wraps to 31846 in 16 bits: replaced by 0 + 127.
      {0, 90, 254, 127, "16-bit wrap of the edge penalty"},
      // (a - c)^2 >> 12 = 1: (-20)(45) - 10000 = -10900: kept.
      {20, 60, 150, 60, "an edge is not a jaggy"},
  };
  for (const Case& c : cases) {
    const auto above = Line(c.above), line = Line(c.line), below = Line(c.below);
    std::vector<std::uint8_t> out(4);
    CombLine(out.data(), above.data(), line.data(), below.data(), 4);
    EXPECT_EQ(out[0], c.expected_luma) << c.why;
    EXPECT_EQ(out[2], c.expected_luma) << c.why;
    EXPECT_EQ(out[1], 128) << c.why;
  }
}

TEST(Deinterlace, SimilarityTestKeepsLinesLikeTheirNeighboursOrTheirPast) {
  struct Case {
    int above, line, below, previous;
    int expected_luma;
    const char* why;
  };
  const Case cases[] = {
      {100, 100, 100, 100, 100, "600 > 75: kept"},
      {100, 200, 100, 100, 100, "0: the mean"},
      {100, 110, 100, 110, 110, "100 + 100 + 200 = 400: kept"},
      {100, 115, 100, 100, 100, "(15)^2 = 225 each: 0, the mean"},
      {100, 115, 100, 115, 115, "like its past: 200, kept"},
      {100, 108, 100, 100, 108, "136 x 3 = 408: kept"},
  };
  for (const Case& c : cases) {
    const auto above = Line(c.above), line = Line(c.line), below = Line(c.below), previous = Line(c.previous);
    std::vector<std::uint8_t> out(4);
    SimilarityLine(out.data(), above.data(), line.data(), below.data(), previous.data(), 4);
    EXPECT_EQ(out[0], c.expected_luma) << c.why;
  }
}

TEST(Deinterlace, HistorySmoothingMovesStillWordsTowardThePast) {
  struct Case {
    int luma, chroma, previous_luma, previous_chroma;
    int expected_luma, expected_chroma;
    const char* why;
  };
  const Case cases[] = {
      {100, 128, 104, 128, 103, 128, "within 6 and 7: ((50 + 52) >> 1) + 52"},
      {100, 128, 120, 128, 100, 128, "luma moved 20: kept"},
      {100, 128, 100, 140, 100, 128, "chroma moved 12: kept"},
      // A chroma excess of 193 makes the word negative: smoothed, as the packed compare does.
      {100, 10, 100, 210, 100, 160, "negative excess word"},
  };
  for (const Case& c : cases) {
    auto current = Line(c.luma, c.chroma);
    const auto previous = Line(c.previous_luma, c.previous_chroma);
    SmoothHistoryLine(current.data(), previous.data(), 4);
    EXPECT_EQ(current[0], c.expected_luma) << c.why;
    EXPECT_EQ(current[1], c.expected_chroma) << c.why;
  }
}

// A picture of `height` lines of two words, each line's luma given.
struct Picture {
  std::vector<std::uint8_t> bytes;
  explicit Picture(const std::vector<int>& lumas) {
    for (int luma : lumas) {
      const auto line = Line(luma);
      bytes.insert(bytes.end(), line.begin(), line.end());
    }
  }
};

std::vector<int> LumaOfLines(const std::vector<std::uint8_t>& back, int height) {
  std::vector<int> lumas;
  for (int line = 0; line < height; ++line) lumas.push_back(back[static_cast<std::size_t>(line) * 4]);
  return lumas;
}

TEST(Deinterlace, CombBobTakesOddLinesFromThePreviousFrameUnlessTheyComb) {
  // Previous frame: odd lines 110 (between its neighbours) and 250 (far brighter).
  Picture previous({100, 110, 120, 250, 100, 130});
  Picture current({100, 0, 120, 0, 100, 0});
  LineTables tables;
  FillCurrentLines(&tables, previous.bytes.data(), 4, 6);
  tables.previous_even = tables.current_even;
  tables.previous_odd = tables.current_odd;
  FillCurrentLines(&tables, current.bytes.data(), 4, 6);
  std::vector<std::uint8_t> back(6 * 4);
  RenderFrame(kDeinterlaceHalfBob, tables, 6, 4, BackBuffer{back.data(), 4});
  // Line 1 keeps 110; line 3 (250 between 120 and 100) becomes 60 + 50; line 5 is the
  // previous frame's last odd line.
  EXPECT_EQ(LumaOfLines(back, 6), (std::vector<int>{100, 110, 120, 110, 100, 130}));
}

TEST(Deinterlace, SimilarityWeaveAfterAHistoryResetShowsTheFrameItself) {
  Picture frame({100, 101, 102, 103, 104, 105});
  LineTables tables;
  FillCurrentLines(&tables, frame.bytes.data(), 4, 6);
  tables.previous_even = tables.current_even;
  tables.previous_odd = tables.current_odd;
  std::vector<std::uint8_t> back(6 * 4);
  RenderFrame(kDeinterlaceHalfWeave, tables, 6, 4, BackBuffer{back.data(), 4});
  EXPECT_EQ(LumaOfLines(back, 6), (std::vector<int>{100, 101, 102, 103, 104, 105}));
}

TEST(Deinterlace, FieldRoutineBuildsEachFieldFromItsOwnLines) {
  // Even lines 100, 120, 140; odd lines 110, 250 (a jaggy), 150.
  Picture frame({100, 110, 120, 250, 140, 150});
  LineTables tables;
  FillCurrentLines(&tables, frame.bytes.data(), 4, 6);
  std::vector<std::uint8_t> back(6 * 4);
  RenderField(0, tables, 3, 4, BackBuffer{back.data(), 4});
  EXPECT_EQ(LumaOfLines(back, 6), (std::vector<int>{100, 110, 120, 130, 140, 150}));
  // Parity 1: even lines 2 and 4 are tested between the odd lines around them.
  RenderField(1, tables, 3, 4, BackBuffer{back.data(), 4});
  // Line 2 (120) between 110 and 250: (55-60)(125-60) < 0, kept; line 4 (140) between 250
  // and 150: (125-70)(75-70) = 275 > 146, the mean 125 + 75.
  EXPECT_EQ(LumaOfLines(back, 6), (std::vector<int>{100, 110, 120, 250, 200, 150}));
}

}  // namespace
}  // namespace zun::renderer
