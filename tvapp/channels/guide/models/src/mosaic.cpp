/*
 * Computes the geometry of a grid of equal cells, moves a selection through it and steps the live
 * cell of a cycle. Cells are numbered row by row from 0, and every rectangle is an inset from its
 * cell's Origin, so a change to Origin moves them all together.
 */
#include "guide/mosaic.h"

namespace zun::guide {

POINT MosaicLayout::Origin(int cell) const {
  return {(cell % kMosaicColumns) * cell_width_, (cell / kMosaicColumns) * cell_height_};
}

// For cell 0 of 100 by 80 pixels this gives left 7, top 5, right 90, bottom 72.
RECT MosaicLayout::VideoRect(int cell) const {
  const POINT o = Origin(cell);
  return {o.x + 7, o.y + 5, o.x + cell_width_ - 10, o.y + cell_height_ - 8};
}

RECT MosaicLayout::TuningRect(int cell) const {
  const POINT o = Origin(cell);
  return {o.x + 6, o.y + 5, o.x + cell_width_ - 10, o.y + cell_height_ - 7};
}

RECT MosaicLayout::NoPictureRect(int cell) const {
  const POINT o = Origin(cell);
  return {o.x + 7, o.y + 5, o.x + cell_width_ - 9, o.y + cell_height_ - 7};
}

RECT MosaicLayout::LabelRect(int cell) const {
  const POINT o = Origin(cell);
  return {o.x + cell_width_ - 44, o.y + 11, o.x + cell_width_ - 10, o.y + 31};
}

RECT MosaicLayout::SelectionFrame(int cell) const {
  const POINT o = Origin(cell);
  return {o.x + 1, o.y + 1, o.x + cell_width_ - 5, o.y + cell_height_ - 4};
}

// Searches from the last cell back, so the first origin at or before the point in both directions
// is the right one. Points left of or above the grid fall to cell 0.
int MosaicLayout::CellAt(int x, int y) const {
  for (int cell = kMosaicCells - 1; cell > 0; --cell) {
    const POINT o = Origin(cell);
    if (o.x <= x && o.y <= y) return cell;
  }
  return 0;
}

MosaicMove MoveOfRemoteDigit(int code) {
  switch (code) {
    case 0:
      return MosaicMove::kEnter;
    case 2:
      return MosaicMove::kUp;
    case 4:
      return MosaicMove::kLeft;
    case 6:
      return MosaicMove::kRight;
    case 8:
      return MosaicMove::kDown;
    default:
      return MosaicMove::kNone;
  }
}

// The selection does not wrap: a move off the edge returns it unchanged.
int MovedSelection(int selection, MosaicMove move) {
  const int column = selection % kMosaicColumns, row = selection / kMosaicColumns;
  switch (move) {
    case MosaicMove::kRight:
      return column == kMosaicColumns - 1 ? selection : selection + 1;
    case MosaicMove::kLeft:
      return column == 0 ? selection : selection - 1;
    case MosaicMove::kUp:
      return row == 0 ? selection : selection - kMosaicColumns;
    case MosaicMove::kDown:
      // The column count also limits the rows, so this relies on a square grid.
      return row == kMosaicColumns - 1 ? selection : selection + kMosaicColumns;
    default:
      return selection;
  }
}

// The live cell moves before the row is stored, so the row lands in the new cell. Coming round to
// cell 0 marks the cycle as done.
void MosaicCycle::Advance(int row) {
  live_ = NextCell();
  cells_[static_cast<std::size_t>(live_)] = row;
  if (live_ == 0) cycle_done_ = true;
}

}  // namespace zun::guide
