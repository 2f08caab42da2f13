// The preview mosaic's cells: rectangles, the selection at the borders and by remote
// digits, the cell under the mouse, and the cycle of programs through the cells.
#include "guide/mosaic.h"

#include <gtest/gtest.h>

namespace zun::guide {
namespace {

TEST(MosaicLayout, CellsAndTheirRectangles) {
  // Four cells across and four down: 1024 / 4 = 256 and 768 / 4 = 192. Cell 6 is column 2 of row
  // 1, so its origin is 512, 192.
  const MosaicLayout layout(1024, 768);
  EXPECT_EQ(layout.CellWidth(), 256);
  EXPECT_EQ(layout.CellHeight(), 192);
  EXPECT_EQ(layout.Origin(6).x, 512);
  EXPECT_EQ(layout.Origin(6).y, 192);
  const RECT video = layout.VideoRect(5);
  EXPECT_EQ(video.left, 256 + 7);
  EXPECT_EQ(video.top, 192 + 5);
  EXPECT_EQ(video.right - video.left, 256 - 17);
  EXPECT_EQ(video.bottom - video.top, 192 - 13);
  // The label is placed from the cell's right edge: it starts 44 before it and is 34 wide, which
  // leaves 10 free.
  const RECT label = layout.LabelRect(0);
  EXPECT_EQ(label.left, 256 - 44);
  EXPECT_EQ(label.top, 11);
  EXPECT_EQ(label.right - label.left, 34);
  EXPECT_EQ(label.bottom - label.top, 20);
  struct Case {
    int x, y, cell;
  };
  // Point 300, 400 is in column 1 of row 2, so cell 2 * 4 + 1 = 9. A point beyond the window
  // counts as the last cell.
  for (const Case& c : {Case{0, 0, 0}, Case{255, 191, 0}, Case{256, 0, 1}, Case{1023, 767, 15}, Case{300, 400, 9},
                        Case{5000, 5000, 15}})
    EXPECT_EQ(layout.CellAt(c.x, c.y), c.cell) << c.x << "," << c.y;
}

TEST(MosaicSelection, StopsAtTheBordersAndFollowsRemoteDigits) {
  struct Case {
    int from;
    MosaicMove move;
    int to;
  };
  // Up and down step by 4, left and right by 1. Right from 3 or 7 must stay, though the next
  // number is a valid cell: it lies in the next row.
  const Case cases[] = {
      {0, MosaicMove::kUp, 0},     {0, MosaicMove::kLeft, 0},   {3, MosaicMove::kRight, 3}, {7, MosaicMove::kRight, 7},
      {12, MosaicMove::kDown, 12}, {15, MosaicMove::kDown, 15}, {4, MosaicMove::kLeft, 4},  {5, MosaicMove::kUp, 1},
      {5, MosaicMove::kDown, 9},   {5, MosaicMove::kRight, 6},  {5, MosaicMove::kLeft, 4},  {5, MosaicMove::kEnter, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(MovedSelection(c.from, c.move), c.to) << c.from;
  // Indexed by digit: 2, 4, 6 and 8 are the directions as they lie on a keypad, 0 is enter, and
  // the odd digits do nothing.
  const MosaicMove digits[] = {MosaicMove::kEnter, MosaicMove::kNone, MosaicMove::kUp,    MosaicMove::kNone,
                               MosaicMove::kLeft,  MosaicMove::kNone, MosaicMove::kRight, MosaicMove::kNone,
                               MosaicMove::kDown,  MosaicMove::kNone};
  for (int code = 0; code < 10; ++code) EXPECT_EQ(MoveOfRemoteDigit(code), digits[code]) << code;
  EXPECT_EQ(MoveOfRemoteDigit(-1), MosaicMove::kNone);
}

TEST(MosaicCycle, TheSeventeenthProgramGoesToCellZero) {
  MosaicCycle cycle;
  // Row 1 starts in cell 0, so row r goes to cell (r - 1) % 16.
  cycle.Start(1);
  for (int row = 2; row <= 16; ++row) {
    EXPECT_EQ(cycle.NextCell(), row - 1);
    cycle.Advance(row);
    EXPECT_FALSE(cycle.CycleDone());
  }
  EXPECT_EQ(cycle.Live(), 15);
  // Row 17 replaces row 1 in cell 0 while cell 15 keeps row 16. The cycle counts as done only now,
  // not when the last cell was filled.
  cycle.Advance(17);
  EXPECT_EQ(cycle.Live(), 0);
  EXPECT_EQ(cycle.RowOfCell(0), 17);
  EXPECT_EQ(cycle.RowOfCell(15), 16);
  EXPECT_TRUE(cycle.CycleDone());
}

}  // namespace
}  // namespace zun::guide
