// The preview mosaic without a window: 4 x 4 cells over the screen, the rectangles drawn
// in a cell, the selection moved by keys, remote digits and the mouse, and the cycle of
// programs through the cells.
#pragma once

#include <array>
#include <cstddef>

#include "win/bitmap.h"

namespace zun::guide {

inline constexpr int kMosaicColumns = 4;
inline constexpr int kMosaicCells = 16;
inline constexpr unsigned kMosaicCellMs = 5000;
inline constexpr unsigned kMosaicRetryMs = 2000;
// The pause between shrinking the live video and placing it in the next cell.
inline constexpr unsigned kMosaicSettleMs = 1000;

class MosaicLayout {
 public:
  MosaicLayout(int width, int height) : cell_width_(width / kMosaicColumns), cell_height_(height / kMosaicColumns) {}

  int CellWidth() const { return cell_width_; }
  int CellHeight() const { return cell_height_; }
  POINT Origin(int cell) const;
  // The live video and the still: (x + 7, y + 5) sized (cell width - 17, cell height - 13).
  RECT VideoRect(int cell) const;
  // The "Tuning..." rectangle and the RADIO / NO SIGNAL rectangle.
  RECT TuningRect(int cell) const;
  RECT NoPictureRect(int cell) const;
  // The 34 x 20 label at (x + cell width - 44, y + 11).
  RECT LabelRect(int cell) const;
  // The 4 x 3 pixel frame of a selection: its outer rectangle.
  RECT SelectionFrame(int cell) const;
  // The cell whose top-left corner is the last (from cell 15 back) above and left of the
  // point.
  int CellAt(int x, int y) const;

 private:
  int cell_width_;
  int cell_height_;
};

enum class MosaicMove { kNone, kEnter, kUp, kLeft, kRight, kDown };
// The remote digits: 0 Enter, 2 Up, 4 Left, 6 Right, 8 Down.
MosaicMove MoveOfRemoteDigit(int code);
// The selection after a move: nothing past the borders.
int MovedSelection(int selection, MosaicMove move);

// Which program each cell shows and which cell is live.
class MosaicCycle {
 public:
  // The first program (its row position; 0: none) in cell 0.
  void Start(int first_row) { cells_[0] = first_row; }
  int Live() const { return live_; }
  int NextCell() const { return (live_ + 1) % kMosaicCells; }
  bool CycleDone() const { return cycle_done_; }
  int RowOfCell(int cell) const { return cells_[static_cast<std::size_t>(cell)]; }
  // The next cell gets the program now tuned and becomes live.
  void Advance(int row);

 private:
  std::array<int, kMosaicCells> cells_{};
  int live_ = 0;
  bool cycle_done_ = false;
};

}  // namespace zun::guide
