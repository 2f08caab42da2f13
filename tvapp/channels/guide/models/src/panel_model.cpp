/*
 * Keeps the program panel's rows, scroll ranges and the current and previous program in step, and
 * asks the host to find, check and select programs. Every change of program passes through Tune,
 * which alone sets the current and previous numbers. The scroll ranges derive from the rows and
 * must be computed again after rows change.
 */
#include "guide/panel_model.h"

#include <algorithm>

#include "tvcore/layout/program_panel_geometry.h"

namespace zun::guide {

void PanelModel::ResetRows(int visible_rows) {
  rows_ = ProgramRows(visible_rows);
  vertical_max_ = 0;
}

void PanelModel::AddListItem(const FreqProgram& program) {
  rows_.Add(program);
  vertical_max_ = std::max(0, rows_.Count() - rows_.Visible());
  // Only the row just added is measured, so the range can grow here but not shrink;
  // RecomputeHorizontal measures all rows.
  const int length = static_cast<int>(rows_.Row(rows_.Count() - 1).text.size());
  if (length > kShownCharacters) rows_.SetHorizontalMax(std::max(rows_.HorizontalMax(), length - kShownCharacters));
}

void PanelModel::Clear() {
  rows_.Clear();
  vertical_max_ = 0;
}

void PanelModel::RecomputeHorizontal() {
  rows_.SetHorizontalMax(std::max(0, rows_.LongestText() - kShownCharacters));
}

// Lookup and lock check come first, so a refusal leaves both the current and the previous number
// as they were.
bool PanelModel::Tune(int number, bool check_lock) {
  const FreqProgram* program = host_.FindProgram(number);
  if (program == nullptr) return false;
  if (check_lock && !host_.CheckProgramLock(*program)) return false;
  previous_ = current_;
  current_ = number;
  host_.SelectProgram(number);
  return true;
}

// Tune swaps the two numbers: with current 5 and previous 3 it leaves 3 and 5, so a second call
// goes back.
void PanelModel::ActivateSelected() {
  if (!host_.ChangeAllowed() || previous_ == 0 || previous_ == current_) return;
  Tune(previous_, true);
  UpdateSelection();
}

void PanelModel::Step(bool up) {
  if (!host_.ChangeAllowed()) return;
  const int next = rows_.StepFrom(current_, up);
  if (next == 0) return;
  Tune(next, true);
  UpdateSelection();
}

void PanelModel::SelectByPosition(int row_number) {
  if (!host_.ChangeAllowed()) return;
  const int number = rows_.PositionOf2(row_number);
  if (number == 0) return;
  Tune(number, false);
  UpdateSelection();
}

void PanelModel::ActivateFocusRow() {
  if (rows_.Focus() < 0) return;
  const int number = rows_.Row(rows_.Focus()).program_number;
  // Tuning again would overwrite the previous program with the current one.
  if (number == current_) return;
  Tune(number, true);
}

// The row of the current program cannot be deleted.
bool PanelModel::DeleteFocusRow() {
  if (rows_.Focus() < 0 || rows_.Row(rows_.Focus()).program_number == current_) return false;
  const int deleted = rows_.DeleteFocus();
  const FreqProgram* list = host_.RemoveProgramFromGroup(deleted);
  // Program numbers are positions in the page: the others keep theirs; only the row
  // numbers are counted again.
  if (previous_ == deleted) previous_ = current_;
  // The rows must be rebuilt before the ranges below, which read their count and text lengths.
  rows_.Rebuild(list);
  vertical_max_ = std::max(0, rows_.Count() - rows_.Visible());
  RecomputeHorizontal();
  return true;
}

// LineDown and LineUp return false at the ends, which also ends the loops; each step keeps the
// focus inside the visible rows.
void PanelModel::ScrollToPosition(int position) {
  position = std::clamp(position, 0, vertical_max_);
  while (rows_.Top() < position && rows_.LineDown()) {
  }
  while (rows_.Top() > position && rows_.LineUp()) {
  }
}

}  // namespace zun::guide
