// The program list control: a report list view of a dialog whose clicks mark the row under
// the mouse in the list's owner, and whose double clicks then run the owner's action for the
// list's mode (group page left and right lists, lock page, add-program dialog).
#pragma once

#include "ui/controls.h"
#include "ui/user.h"

namespace zun::channels {

// The modes of a program list: who owns it and what a double click does.
enum ProgramListMode : int {
  kGroupOriginalList = 0,  // group page, left list; double click adds the program to the group
  kGroupSelectedList = 1,  // group page, right list; double click removes it from the group
  kLockList = 2,           // lock page; double click edits the program's lock
  kAddProgramList = 3,     // add-program dialog; a click toggles the row's mark, no action
};

// What the owner of a program list does with a marked row and with a double click.
class ProgramListOwner {
 public:
  virtual ~ProgramListOwner() = default;
  // A click (or the first half of a double click) on `row` of the list in `mode`: modes 0, 1
  // and 2 store the row as their selection, mode 3 toggles the row's mark.
  virtual void MarkProgramRow(int mode, int row) = 0;
  // A double click, after the row under the mouse was marked: the mode's action.
  virtual void ProgramRowAction(int mode) = 0;
};

class CProgramListCtrl {
 public:
  CProgramListCtrl(ProgramListOwner& owner, int mode) : owner_(owner), mode_(mode) {}

  // Takes over the list control `id` of `dialog`; the dialog passes that control's
  // WM_NOTIFY to OnNotify. False when the dialog has no such control.
  bool SubclassDlgItem(int id, HWND dialog);
  HWND GetSafeHwnd() const { return list_; }
  int Mode() const { return mode_; }

  // Passes `row` to the owner as the mode asks; returns 1.
  int SetItemMark(int row);
  // The first row, in index order, whose whole item rectangle holds `point` (the list's
  // client coordinates) is marked; no such row marks nothing. The row or -1.
  int HitTestRow(POINT point);
  // A press and a double click at `point` of the list.
  void OnLButtonDown(POINT point);
  void OnLButtonDblClk(POINT point);
  // The owner's WM_NOTIFY: a click or double click of this list goes to the handlers above;
  // true when the notification was this list's.
  bool OnNotify(const NMHDR* header);

 private:
  ProgramListOwner& owner_;
  int mode_;
  HWND list_ = nullptr;
};

}  // namespace zun::channels
