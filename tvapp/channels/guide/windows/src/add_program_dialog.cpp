/*
 * Lists the programs that can be added with a check mark on each row, and on OK applies the marks
 * to the host's groups and current page. The marks live in listing_ and the list view only mirrors
 * them: a change goes to the listing first and ShowMark then redraws the row. Both sides share the
 * row number, so the rows must be inserted in the order of the listing's entries and stay there.
 */
#include "guide/add_program_dialog.h"

#include "channelsettings/state_icons.h"

namespace zun::guide {
namespace {

zun::ui::DialogTemplate AddProgramTemplate() {
  using zun::ui::ControlKind;
  zun::ui::DialogTemplate dialog;
  dialog.id = kAddProgramDialogId;
  dialog.caption = "Add Program";
  dialog.width = 200;
  dialog.height = 220;
  dialog.controls = {
      {ControlKind::Static, IDC_STATIC, "Program List:", 7, 7, 100, 10},
      {ControlKind::ListView, kAddProgramList, "", 7, 19, 186, 172, LVS_REPORT | LVS_SINGLESEL | WS_TABSTOP},
      {ControlKind::DefPushButton, IDOK, "OK", 40, 199, 50, 14, WS_TABSTOP},
      {ControlKind::PushButton, IDCANCEL, "Cancel", 110, 199, 50, 14, WS_TABSTOP},
  };
  return dialog;
}

// Only the text and the width are in the mask, so the control ignores the alignment and the
// subitem number also given here. The const_cast is allowed because an insertion just reads the
// text.
void InsertColumn(HWND list, int index, const char* text, int width) {
  LVCOLUMN column{LVCF_TEXT | LVCF_WIDTH, LVCFMT_LEFT, width, const_cast<char*>(text), 0, index};
  SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

}  // namespace

// The listing is built here for the group current at this moment; the window does not exist yet,
// and WM_INITDIALOG later copies the entries into it.
CAddProgramDlg::CAddProgramDlg(AddProgramHost& host)
    : Dialog(AddProgramTemplate()),
      host_(host),
      listing_(host.FullProgramList(), host.Groups().currentGroup),
      list_(*this, zun::channels::kAddProgramList) {}

CAddProgramDlg::~CAddProgramDlg() {
  if (images_ != nullptr) ImageList_Destroy(images_);
}

// Row -1, the list view's value for no item, and rows past the last entry are dropped before they
// can index the listing.
void CAddProgramDlg::MarkProgramRow(int /*mode*/, int row) {
  if (row < 0 || row >= static_cast<int>(listing_.Entries().size())) return;
  listing_.Toggle(row);
  ShowMark(row);
}

void CAddProgramDlg::ShowMark(int index) {
  const AddProgramEntry& entry = listing_.Entries()[static_cast<size_t>(index)];
  std::string number = AddProgramListing::NumberText(entry.program_number);
  LVITEM item{};
  // Subitem 0 alone is rewritten, which leaves the category image and the name in the row's other
  // columns.
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = index;
  item.pszText = number.data();
  item.iImage = entry.checked ? kImageChecked : kImageUnchecked;
  SendMessage(list_.GetSafeHwnd(), LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item));
}

INT_PTR CAddProgramDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // The dialog stays open with an empty list if the control cannot be subclassed.
      if (!list_.SubclassDlgItem(kAddProgramList, Handle())) return TRUE;
      const HWND list = list_.GetSafeHwnd();
      // The item images in the list's order: not checked, checked, locked, scrambled, TV, radio.
      using namespace zun::channels;
      images_ =
          MakeStateImages({kIconNotChecked, kIconChecked, kIconLocked, kIconScrambled, kIconTelevision, kIconRadio});
      InsertColumn(list, 0, "No.", 50);
      InsertColumn(list, 1, "Category", 32);
      InsertColumn(list, 2, "Program Name", 200);
      SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_));
      // LVS_EX_SUBITEMIMAGES is what makes the category image in column 1 appear; a list view
      // otherwise draws images in column 0 only.
      SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                  LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES | LVS_EX_FULLROWSELECT | LVS_EX_TWOCLICKACTIVATE);
      int index = 0;
      for (const AddProgramEntry& entry : listing_.Entries()) {
        std::string number = AddProgramListing::NumberText(entry.program_number);
        LVITEM item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = index;
        item.pszText = number.data();
        item.iImage = kImageUnchecked;
        // The row must exist before its other columns are set, since LVM_INSERTITEM accepts
        // subitem 0 only.
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
        LVITEM category{};
        category.mask = LVIF_IMAGE;
        category.iItem = index;
        category.iSubItem = 1;
        category.iImage = entry.category;
        SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&category));
        std::string name = entry.name;
        LVITEM text{};
        text.iSubItem = 2;
        text.pszText = name.data();
        SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&text));
        ++index;
      }
      return TRUE;
    }
    case WM_NOTIFY:
      if (list_.OnNotify(reinterpret_cast<const NMHDR*>(lParam))) return TRUE;
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // Without a current page nothing is applied, yet OK still closes the dialog. With one,
        // Apply comes first so that the rebuilt program list includes its changes.
        if (host_.CurrentPage() != nullptr) {
          listing_.Apply(host_.Groups(), host_.CurrentPage(), host_.AllChannelTable());
          host_.RebuildProgramList();
        }
        End(IDOK);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return Dialog::DialogProc(message, wParam, lParam);
}

}  // namespace zun::guide
