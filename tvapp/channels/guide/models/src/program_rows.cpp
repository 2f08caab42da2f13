/*
 * Holds the rows of a program list with its scroll position, focus and horizontal offset. Row
 * numbers run from 1 and are shown to the user; top and focus are indexes from 0; the program
 * number is a third, separate value. Methods that move the top or remove rows finish by placing
 * the focus inside the visible window, mostly through LimitFocus.
 */
#include "guide/program_rows.h"

#include <algorithm>

namespace zun::guide {

// Scrambling is tested first, so a program both scrambled and locked is shown as scrambled.
RowKind KindOf(const FreqProgram& program) {
  if (program.scrambled != 0) return kRowScrambled;
  if (program.lockMode != 0) return kRowLocked;
  if (program.videoPid == 0) return kRowRadio;
  return kRowTv;
}

// The limit covers the number too: "12:  " takes five characters away from the name.
std::string RowText(int row_number, const std::string& name) {
  return (std::to_string(row_number) + ":  " + name).substr(0, kRowNameChars);
}

std::string ProgramName(const FreqProgram& program) {
  return std::string(program.name, static_cast<size_t>(FreqNameLength(program.name)));
}

void ProgramRows::Add(const FreqProgram& program) {
  ProgramRow row;
  row.name = ProgramName(program).substr(0, kRowNameChars);
  // Read before the row is appended, so the first row gets 1.
  row.row_number = Count() + 1;
  row.text = RowText(row.row_number, row.name);
  row.kind = KindOf(program);
  row.program_number = program.programNumber;
  rows_.push_back(std::move(row));
}

void ProgramRows::Clear() {
  rows_.clear();
  top_ = focus_ = horizontal_ = horizontal_max_ = 0;
}

// The old top is kept as far as the new count allows; the focus comes last because its range
// depends on the top.
void ProgramRows::Rebuild(const FreqProgram* first) {
  rows_.clear();
  for (const FreqProgram* program = first; program != nullptr; program = program->next) Add(*program);
  top_ = std::clamp(top_, 0, std::max(0, Count() - visible_));
  LimitFocus();
}

// Takes a shown row number and returns that row's program number, or -1 if there is no such row.
// PositionOf2 turns the -1 into 0.
int ProgramRows::PositionOf(int row_number) const {
  for (const ProgramRow& row : rows_)
    if (row.row_number == row_number) return row.program_number;
  return -1;
}

int ProgramRows::PositionOf2(int row_number) const {
  return std::max(0, PositionOf(row_number));
}

int ProgramRows::RowOfProgram(int program_number) const {
  for (const ProgramRow& row : rows_)
    if (row.program_number == program_number) return row.row_number;
  return 0;
}

int ProgramRows::ScrollIntoView(int current_number) {
  const int row = RowOfProgram(current_number);
  if (Count() <= visible_ || row == 0) return top_;
  const int index = row - 1;
  if (index >= top_ && index < top_ + visible_) return top_;
  // Pages are aligned to multiples of the visible count, except near the end, where the last full
  // window is shown. With 35 rows and 10 visible, index 23 gives top 20, while index 27 leaves 8
  // rows and gives 25.
  top_ = Count() - index < visible_ ? Count() - visible_ : index / visible_ * visible_;
  focus_ = top_;
  return top_;
}

// Unlike ScrollIntoView, pages on from the present top until the row is visible: with 35 rows, 10
// visible and top 0, row 28 (index 27) stops at top 20, and row 34 at the last top, 25.
void ProgramRows::ScrollTo(int row_number) {
  const int index = row_number - 1;
  if (index < 0 || index >= Count()) return;
  const int last_top = std::max(0, Count() - visible_);
  while (index >= top_ + visible_ && top_ < last_top) top_ = std::min(top_ + visible_, last_top);
  while (index < top_) top_ = std::max(top_ - visible_, 0);
  LimitFocus();
}

bool ProgramRows::LineDown() {
  if (top_ + visible_ >= Count()) return false;
  ++top_;
  LimitFocus();
  return true;
}

bool ProgramRows::LineUp() {
  if (top_ <= 0) return false;
  --top_;
  LimitFocus();
  return true;
}

bool ProgramRows::FocusAt(int y) {
  // Needed because division rounds towards zero: -5 / 16 would be row 0.
  if (y < 0) return false;
  // Rows are 16 pixels high: y = 40 is the third visible row, top + 2.
  const int index = top_ + y / 16;
  if (y / 16 >= visible_ || index >= Count()) return false;
  focus_ = index;
  return true;
}

bool ProgramRows::FocusAt(int x, int y, int width) {
  // Leaves out one pixel at each side: a width of 100 accepts x from 1 to 98.
  if (x < 1 || x > width - 2) return false;
  return FocusAt(y);
}

void ProgramRows::SetHorizontalMax(int max) {
  horizontal_max_ = std::max(0, max);
  // An offset beyond a smaller range is pulled back to its end.
  horizontal_ = std::min(horizontal_, horizontal_max_);
}

void ProgramRows::CharBack() {
  horizontal_ = std::max(0, horizontal_ - 1);
}

void ProgramRows::CharForward() {
  horizontal_ = std::min(horizontal_max_, horizontal_ + 1);
}

int ProgramRows::LongestText() const {
  size_t longest = 0;
  for (const ProgramRow& row : rows_) longest = std::max(longest, row.text.size());
  return static_cast<int>(longest);
}

// Wraps at both ends. 0 means no step: fewer than two rows, or the current program is not listed.
int ProgramRows::StepFrom(int current_number, bool up) const {
  const int row = RowOfProgram(current_number);
  if (Count() < 2 || row == 0) return 0;
  const int index = row - 1;
  const int next = up ? (index == 0 ? Count() - 1 : index - 1) : (index == Count() - 1 ? 0 : index + 1);
  return rows_[static_cast<size_t>(next)].program_number;
}

int ProgramRows::DeleteFocus() {
  if (rows_.empty()) return 0;
  const int deleted = focus_;
  const int number = rows_[static_cast<size_t>(deleted)].program_number;
  rows_.erase(rows_.begin() + deleted);
  if (deleted == 0) {
    focus_ = 0;
  } else {
    // The focus goes to the row above the deleted one, so the window moves up with it when the top
    // row goes.
    if (deleted == top_) top_ = std::max(0, top_ - 1);
    focus_ = deleted - 1;
  }
  // Keeps the window full at the end of the list. With 12 rows, 10 visible, top 2 and focus 5,
  // deletion leaves 11 rows; 11 - 2 = 9 fits, so top and focus both become 1.
  if (Count() - top_ <= visible_) {
    top_ = std::max(0, Count() - visible_);
    focus_ = top_;
  }
  LimitFocus();
  return number;
}

void ProgramRows::Rename(int index, const std::string& name) {
  if (index < 0 || index >= Count()) return;
  ProgramRow& row = rows_[static_cast<size_t>(index)];
  row.name = name.substr(0, kRowNameChars);
  row.text = RowText(row.row_number, row.name);
}

void ProgramRows::LimitFocus() {
  if (rows_.empty()) {
    top_ = focus_ = 0;
    return;
  }
  const int last_visible = std::min(Count(), top_ + visible_) - 1;
  // The inner maximum keeps the upper limit from falling below top_, for which std::clamp is
  // undefined.
  focus_ = std::clamp(focus_, top_, std::max(top_, last_visible));
}

}  // namespace zun::guide
