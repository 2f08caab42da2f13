/*
 * Shows the page object's state in Windows controls and turns their notifications into calls on
 * it. Button clicks go to OnCommand, the completion message to OnCompleteMessage, and a choice in
 * the service tree to ChooseService. ShowPage goes the other way and copies the page's state into
 * the controls. It keeps the tree items and rows last shown, so the two lists are rebuilt only
 * when they differ.
 */
#include "eit/eit_page_dialog.h"

#include <algorithm>

#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/user.h"

namespace zun::eit {

// Positions are in dialog units. The tree ends at 87 and the list runs from 92 to 293, which
// leaves the same margin of 7 on both sides of the 300. The doubled ampersand shows as one, where
// a single one would mark a shortcut key.
zun::ui::DialogTemplate EitPageTemplate() {
  using K = zun::ui::ControlKind;
  return zun::ui::PageTemplate(
      kEitPageDialogId, 300, 200,
      {
          {K::TreeView, kServiceTree, "", 7, 7, 80, 163, WS_TABSTOP},
          {K::ListView, kEventList, "", 92, 7, 201, 163, LVS_REPORT | LVS_SINGLESEL | WS_TABSTOP},
          {K::PushButton, kPresentFollowingButton, "Present&&Following", 7, 177, 80, 14, WS_TABSTOP},
          {K::PushButton, kScheduleButton, "Schedule", 92, 177, 60, 14, WS_TABSTOP},
          {K::Static, kTotalStatic, "", 160, 180, 60, 8},
          {K::Static, kAvailableStatic, "", 225, 180, 68, 8},
      });
}

EitPageDialog::EitPageDialog(CEitPropertyPage* page, IUnknown* filter)
    : FilterPropertyPage(EitPageTemplate(), page, filter), page_(page) {}

EitPageDialog::~EitPageDialog() {
  // The window goes first, while this object's members still exist to serve the messages its
  // destruction sends. Then the page forgets the handle.
  Destroy();
  if (page_ != nullptr) page_->SetWindow(nullptr);
}

INT_PTR EitPageDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The page object hands its window to the filter when it is activated, which the base
  // does on WM_INITDIALOG: the window is known first.
  if (message == WM_INITDIALOG && page_ != nullptr) page_->SetWindow(Handle());
  return FilterPropertyPage::DialogProc(message, wParam, lParam);
}

void EitPageDialog::OnInitPage() {
  if (page_ == nullptr) return;
  int index = 0;
  for (const std::string& title : page_->columns) {
    // LVCOLUMN takes a pointer to writable text, so the title is copied. The copy need not outlive
    // the call, because SendDlgItemMessage returns after the control has handled it.
    std::string text = title;
    LVCOLUMN column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = CEitPropertyPage::kColumnWidth;
    column.pszText = text.data();
    SendDlgItemMessage(Handle(), kEventList, LVM_INSERTCOLUMN, static_cast<WPARAM>(index++),
                       reinterpret_cast<LPARAM>(&column));
  }
}

// False means that the command was not handled here. Notifications other than a click, such as a
// focus change, are among those passed over.
bool EitPageDialog::OnPageCommand(int id, int notification) {
  if (page_ == nullptr || notification != BN_CLICKED) return false;
  if (id != kPresentFollowingButton && id != kScheduleButton) return false;
  page_->OnCommand(id);
  return true;
}

bool EitPageDialog::OnPageMessage(UINT message, WPARAM, LPARAM lParam, INT_PTR* result) {
  if (page_ == nullptr) return false;
  if (message == WM_ZUN_EIT_COMPLETE) {
    page_->OnCompleteMessage();
    *result = TRUE;
    return true;
  }
  if (message != WM_NOTIFY) return false;
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header == nullptr || static_cast<int>(header->idFrom) != kServiceTree) return false;
  // A double click, a changed selection and a key press all lead to the same reading of the
  // selected item.
  if (header->code != NM_DBLCLK && header->code != TVN_SELCHANGED && header->code != TVN_KEYDOWN) return false;
  ChooseSelectedService();
  *result = TRUE;
  return true;
}

void EitPageDialog::ChooseSelectedService() {
  const HWND tree = GetDlgItem(Handle(), kServiceTree);
  TVITEM item{};
  item.hItem = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  // Nothing is selected in an empty tree, for instance, and then the rows stay as they are.
  if (item.hItem == nullptr) return;
  char text[32] = {};
  item.mask = TVIF_TEXT;
  item.pszText = text;
  // The size in bytes is also the size in characters, as the buffer is of char. The longest int
  // takes 11 characters with its sign, so a service id fits.
  item.cchTextMax = sizeof text;
  SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
  page_->ChooseService(text);
}

// Each step below works from the page's present state, so repeated calls are harmless to the
// selection and the scroll position while the lists stay the same.
void EitPageDialog::ShowPage() {
  if (page_ == nullptr) return;
  ShowTree();
  ShowRows();
  EnableWindow(GetDlgItem(Handle(), kServiceTree), page_->TreeEnabled() ? TRUE : FALSE);
  EnableWindow(GetDlgItem(Handle(), kScheduleButton), page_->ScheduleButtonEnabled() ? TRUE : FALSE);
  zun::ui::ShowControlState(Handle(), kTotalStatic, page_->TotalText(), true, false);
  zun::ui::ShowControlState(Handle(), kAvailableStatic, page_->AvailableText(), true, false);
}

void EitPageDialog::ShowTree() {
  // Deleting and inserting the items again would lose the user's selection, so an equal list is
  // left untouched.
  if (page_->TreeItems() == shown_items_) return;
  shown_items_ = page_->TreeItems();
  const HWND tree = GetDlgItem(Handle(), kServiceTree);
  SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  for (const std::string& service : shown_items_) {
    std::string text = service;
    TVINSERTSTRUCT insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = text.data();
    SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert));
  }
}

void EitPageDialog::ShowRows() {
  const auto& rows = page_->Rows();
  // The sizes are compared first because this form of std::equal reads as many elements from the
  // second range as the first one has.
  const bool same = rows.size() == shown_rows_.size() &&
                    std::equal(rows.begin(), rows.end(), shown_rows_.begin(), [](const auto& a, const auto& b) {
                      return a.name == b.name && a.start == b.start && a.duration == b.duration;
                    });
  if (same) return;
  shown_rows_ = rows;
  const HWND list = GetDlgItem(Handle(), kEventList);
  SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
  for (size_t row = 0; row < shown_rows_.size(); ++row) {
    // Writable copies again, for pszText; they live through the messages sent for this row.
    std::string texts[] = {shown_rows_[row].name, shown_rows_[row].start, shown_rows_[row].duration};
    LVITEM item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(row);
    item.pszText = texts[0].data();
    // The control returns the index where the item really went, and the other columns are set at
    // that index, not at the row number asked for.
    const auto at = static_cast<WPARAM>(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
    // Column 0 was filled by the insertion itself.
    for (int column = 1; column < 3; ++column) {
      LVITEM sub{};
      sub.iSubItem = column;
      sub.pszText = texts[column].data();
      SendMessage(list, LVM_SETITEMTEXT, at, reinterpret_cast<LPARAM>(&sub));
    }
  }
}

}  // namespace zun::eit
