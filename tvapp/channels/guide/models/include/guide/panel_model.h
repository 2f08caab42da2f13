// The program panel's state without a window: the rows, the current and previous program
// numbers, the scroll ranges of both bars, and the program changes (Up, Down, Loop, select
// by position, double click on a row) with their gate, the lock check and the delete.
#pragma once

#include "chanvault/records.h"
#include "guide/program_rows.h"

namespace zun::guide {

// What the panel asks of the TV window.
class PanelHost {
 public:
  virtual ~PanelHost() = default;
  // A program may be changed: DVB-T, the control panel live and no tune running.
  virtual bool ChangeAllowed() = 0;
  // The record of a program number in the TV window's program list; null when absent.
  virtual const FreqProgram* FindProgram(int number) = 0;
  // The parental lock check (it may ask for the password).
  virtual bool CheckProgramLock(const FreqProgram& program) = 0;
  virtual void SelectProgram(int number) = 0;
  // Removes the program from the current group and its list; returns the list's head.
  virtual const FreqProgram* RemoveProgramFromGroup(int number) = 0;
};

class PanelModel {
 public:
  PanelModel(PanelHost& host, int visible_rows) : host_(host), rows_(visible_rows) {}

  ProgramRows& Rows() { return rows_; }
  const ProgramRows& Rows() const { return rows_; }
  // A new list of `visible_rows` (the size toggle); the caller adds the rows again.
  void ResetRows(int visible_rows);

  int Previous() const { return previous_; }
  int Current() const { return current_; }
  void SetNumbers(int previous, int current) {
    previous_ = previous;
    current_ = current;
  }

  // The bars: maximum and position (minimum 0); a bar is enabled while maximum > 0.
  int VerticalMax() const { return vertical_max_; }
  int VerticalPosition() const { return rows_.Top(); }
  bool VerticalEnabled() const { return vertical_max_ > 0; }
  int HorizontalMax() const { return rows_.HorizontalMax(); }
  int HorizontalPosition() const { return rows_.Horizontal(); }
  bool HorizontalEnabled() const { return rows_.HorizontalMax() > 0; }

  // CProgramPanel::AddListItem: a row, then the ranges widen.
  void AddListItem(const FreqProgram& program);
  // CProgramPanel::Redraw: no rows, both bars reset.
  void Clear();
  // CProgramPanel::UpdateSelection: the current row into view.
  void UpdateSelection() { rows_.ScrollIntoView(current_); }
  // The horizontal range from the longest row.
  void RecomputeHorizontal();

  // The row position of a program number (0: the current program); 0 when absent.
  int PositionOfProgram(int number) const { return rows_.RowOfProgram(number == 0 ? current_ : number); }

  // The program changes; each is refused outside the allowed states.
  void ActivateSelected();
  void ProgramUp() { Step(true); }
  void ProgramDown() { Step(false); }
  void SelectByPosition(int row_number);
  // The double click on a row of the list window (the focus row): the lock check, then
  // the tune. `IsTuning` is the caller's (the list stops a tuning thread first).
  void ActivateFocusRow();
  // Delete Program: nothing when the focus row shows the current program.
  bool DeleteFocusRow();
  // The list scrolled to a vertical position one row at a time.
  void ScrollToPosition(int position);

 private:
  void Step(bool up);
  // Makes `number` current after the lock check; false when refused or absent.
  bool Tune(int number, bool check_lock);

  PanelHost& host_;
  ProgramRows rows_;
  int previous_ = 0;
  int current_ = 0;
  int vertical_max_ = 0;
};

}  // namespace zun::guide
