/*
 * Turns clicks on a report list view into row marks and row actions on the page that owns it. The
 * parent's WM_NOTIFY goes to OnNotify, which sorts clicks from double clicks. Both look for the
 * row whose bounds hold the point and mark it at the owner; a double click then starts the owner's
 * row action, except in kAddProgramList mode.
 */
#include "channelsettings/program_list_ctrl.h"

#include "ui/dialog.h"

namespace zun::channels {

bool CProgramListCtrl::SubclassDlgItem(int id, HWND dialog) {
  list_ = GetDlgItem(dialog, id);
  return list_ != nullptr;
}

int CProgramListCtrl::SetItemMark(int row) {
  owner_.MarkProgramRow(mode_, row);
  return 1;
}

int CProgramListCtrl::HitTestRow(POINT point) {
  if (list_ == nullptr) return -1;
  const int count = static_cast<int>(SendMessage(list_, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    RECT bounds{};
    // LVM_GETITEMRECT reads the kind of rectangle wanted from left, then overwrites it with the
    // result.
    bounds.left = LVIR_BOUNDS;
    if (SendMessage(list_, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds)) == FALSE) {
      continue;
    }
    if (point.x >= bounds.left && point.x < bounds.right && point.y >= bounds.top && point.y < bounds.bottom) {
      // A click that misses the rows never gets here, so the owner keeps its earlier mark.
      SetItemMark(row);
      return row;
    }
  }
  return -1;
}

void CProgramListCtrl::OnLButtonDown(POINT point) {
  HitTestRow(point);
}

void CProgramListCtrl::OnLButtonDblClk(POINT point) {
  HitTestRow(point);
  if (mode_ != kAddProgramList) owner_.ProgramRowAction(mode_);
}

bool CProgramListCtrl::OnNotify(const NMHDR* header) {
  if (header == nullptr || list_ == nullptr || header->hwndFrom != list_) return false;
  if (header->code != NM_CLICK && header->code != NM_DBLCLK) return false;
  const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(header);
  if (header->code == NM_CLICK) {
    OnLButtonDown(activate->ptAction);
  } else {
    OnLButtonDblClk(activate->ptAction);
  }
  return true;
}

}  // namespace zun::channels
