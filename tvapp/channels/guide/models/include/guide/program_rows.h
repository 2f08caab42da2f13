// The rows of the program list window without a window: one row per program of the TV
// window's program list, the top row and the focus row, one-row, one-page and
// one-character scrolling, stepping the current program, and deleting the focus row.
#pragma once

#include <string>
#include <vector>

#include "chanvault/records.h"

namespace zun::guide {

// A row's kind, from its program: scrambled 2, else locked 5, else radio 1, else TV 0.
enum RowKind : int { kRowTv = 0, kRowRadio = 1, kRowScrambled = 2, kRowLocked = 5 };
RowKind KindOf(const FreqProgram& program);

inline constexpr int kRowNameChars = 100;
// "%d:  %s" of the row number and the name, at most 100 characters.
std::string RowText(int row_number, const std::string& name);
std::string ProgramName(const FreqProgram& program);

struct ProgramRow {
  std::string name;
  std::string text;
  int kind = kRowTv;
  int program_number = 0;
  int row_number = 0;
};

class ProgramRows {
 public:
  explicit ProgramRows(int visible_rows) : visible_(visible_rows) {}

  // Appends the row of a program with the next row number.
  void Add(const FreqProgram& program);
  void Clear();
  // Rebuilds every row from the list (from `first` along the next links), numbered 1..n;
  // the view stays where it was as far as the rows allow.
  void Rebuild(const FreqProgram* first);

  int Count() const { return static_cast<int>(rows_.size()); }
  int Visible() const { return visible_; }
  int Top() const { return top_; }
  // The focus row's index; -1 without rows.
  int Focus() const { return rows_.empty() ? -1 : focus_; }
  int FocusOffset() const { return rows_.empty() ? 0 : focus_ - top_; }
  const ProgramRow& Row(int index) const { return rows_[static_cast<size_t>(index)]; }
  const std::vector<ProgramRow>& Rows() const { return rows_; }

  // The program number on the row with `row_number`: -1 (PositionOf) or 0 (PositionOf2)
  // when no row has it.
  int PositionOf(int row_number) const;
  int PositionOf2(int row_number) const;
  // The row number of a program number; 0 when absent.
  int RowOfProgram(int program_number) const;

  // The view moves to the page holding the current program's row, or shows the last page
  // when fewer rows than are visible follow it; the top row becomes the focus row when the
  // view moved. Returns the top index.
  int ScrollIntoView(int current_number);
  // Pages down or up by whole pages (never past the last page) until the row is visible.
  void ScrollTo(int row_number);
  // The top row moves by one when it can; the focus keeps its program while visible.
  bool LineDown();
  bool LineUp();
  // The focus goes to the row at y in the list window (none there: unchanged); whether a
  // row was there.
  bool FocusAt(int y);
  // The same for a press at (x, y) in a list `width` pixels wide: a row's hit rectangle
  // spans x 1 .. width - 2.
  bool FocusAt(int x, int y, int width);

  // The first visible character of every row's text, within 0 .. maximum.
  int Horizontal() const { return horizontal_; }
  int HorizontalMax() const { return horizontal_max_; }
  void SetHorizontalMax(int max);
  void CharBack();
  void CharForward();
  // The length of the longest row text.
  int LongestText() const;

  // The program on the row above (up) or below the current one, wrapping; 0 with fewer
  // than two rows or no current row.
  int StepFrom(int current_number, bool up) const;

  // Unlinks the focus row and moves the view and the focus as a deletion does; returns
  // its program number (0 without rows).
  int DeleteFocus();
  // A new name for the focus row's program.
  void Rename(int index, const std::string& name);

 private:
  void LimitFocus();

  int visible_;
  std::vector<ProgramRow> rows_;
  int top_ = 0;
  int focus_ = 0;
  int horizontal_ = 0;
  int horizontal_max_ = 0;
};

}  // namespace zun::guide
