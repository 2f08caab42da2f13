/*
 * Runs two property pages over the shared channel tables: one sets a program's lock, the other
 * edits which programs belong to a named group. Both fill their lists from the page-wide program
 * chain, so row r stands for program number r + 1, and both remember the clicked row until an
 * action uses it. Group edits go straight into the tables and the right-hand list together, with
 * edited_ pointing at the group in work. OnOK then reports the change, updates the schedule file
 * and tells a running scheduler to reload.
 */
#include "channelsettings/program_pages.h"

#include <array>
#include <cstring>
#include <string>

#include "channelsettings/list_images.h"
#include "channelsettings/lock_dialogs.h"
#include "channelsettings/prompt_dialog.h"
#include "channelsettings/records.h"
#include "channelsettings/schedule_rewrite.h"
#include "channelsettings/state_icons.h"
#include "channelsettings/strings.h"
#include "clustora/clustora.h"
#include "title/title.h"
#include "tvcore/group_records.h"
#include "win/paths.h"
#include "win/uncounted_box.h"

namespace zun::channels {
namespace {

using zun::ui::ControlKind;

// These are positions in the icon list built by ProgramImages, so the two must change together.
// Position 1 holds kIconUnused, which is why the values jump from 0 to 2.
constexpr int kImageLocked = 0;
constexpr int kImageScrambled = 2;
constexpr int kImageVideo = 3;
constexpr int kImageRadio = 4;

HIMAGELIST ProgramImages() {
  return MakeStateImages({kIconLocked, kIconUnused, kIconScrambled, kIconTelevision, kIconRadio});
}

// The category picture sits in the "Category" column, a sub-item of its own.
constexpr int kCategoryColumn = 1;

void SetupProgramList(HWND list, HIMAGELIST images, int name_width) {
  // A mask of 0 makes the list take the given extended styles as its whole set.
  // LVS_EX_SUBITEMIMAGES is needed for the category picture, since a report list otherwise draws
  // images in its first column only.
  SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
              LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES | LVS_EX_FULLROWSELECT | LVS_EX_TWOCLICKACTIVATE);
  SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  InsertColumn(list, 0, kStrColumnNumber, 50);
  InsertColumn(list, 1, kStrColumnCategory, 32);
  InsertColumn(list, 2, kStrColumnProgramName, name_width);
}

void SetCategoryImage(HWND list, int row, const FreqProgram& program) {
  // Only LVIF_IMAGE is set, so the cell's text and the rest of the row stay as they are.
  // OnEditLock relies on this to refresh one picture without rebuilding the list.
  LVITEM image{LVIF_IMAGE, row, kCategoryColumn, 0, 0, nullptr, 0, ProgramImage(program), 0};
  SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&image));
}

// A program's row: its number, its category image and its name.
void AddProgramRow(HWND list, const FreqProgram& program) {
  // The current count is the index just past the end, so rows keep the order of the calls. Callers
  // that walk the program chain depend on that to turn a row back into a number.
  const int row = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  std::string number = std::to_string(program.programNumber);
  LVITEM item{LVIF_TEXT, row, 0, 0, 0, number.data(), 0, 0, 0};
  // The row has to exist before its other columns are filled, because LVM_SETITEM can only change
  // an item that is already there.
  SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
  SetCategoryImage(list, row, program);
  // The length comes from FreqNameLength, and the string copy supplies the terminator that the
  // list view needs.
  std::string name(program.name, static_cast<std::size_t>(FreqNameLength(program.name)));
  LVITEM text{LVIF_TEXT, row, 2, 0, 0, name.data(), 0, 0, 0};
  SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&text));
}

zun::ui::DialogTemplate LockPageTemplate() {
  zun::ui::DialogTemplate page;
  page.id = kLockPageId;
  page.caption = "Lock";
  page.width = 300;
  page.height = 190;
  page.controls = {
      {ControlKind::Static, IDC_STATIC, "Program List:", 7, 5, 100, 10},
      {ControlKind::ListView, kLockProgramList, "", 7, 17, 286, 166,
       WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER},
  };
  return page;
}

}  // namespace

// The first match wins, so a lock hides scrambling and scrambling hides the kind of service. A
// locked, scrambled program with video gives 0; unlocked it gives 2, and without scrambling 3. A
// program with no video PID counts as radio.
int ProgramImage(const FreqProgram& program) {
  if (program.lockMode != FREQ_LOCK_NONE) return kImageLocked;
  if (program.scrambled != 0) return kImageScrambled;
  return program.videoPid != 0 ? kImageVideo : kImageRadio;
}

CPasswordProperty::CPasswordProperty(ChannelSettingsHost& host)
    : PropertyPage(LockPageTemplate()), host_(host), list_(*this, kLockList) {}

CPasswordProperty::~CPasswordProperty() {
  Destroy();
  if (images_ != nullptr) ImageList_Destroy(images_);
}

INT_PTR CPasswordProperty::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    images_ = ProgramImages();
    // The list handle must be stored before Refresh, which returns early while it is null, and the
    // columns must exist before rows are added.
    list_.SubclassDlgItem(kLockProgramList, Handle());
    SetupProgramList(list_.GetSafeHwnd(), images_, 200);
    Refresh();
    return TRUE;
  }
  if (message == WM_NOTIFY && list_.OnNotify(reinterpret_cast<const NMHDR*>(lParam))) return TRUE;
  return PropertyPage::DialogProc(message, wParam, lParam);
}

// Rebuilds the rows at each activation, so they follow tables changed while another page was in
// front. The marked row is lost by this.
bool CPasswordProperty::OnSetActive() {
  Refresh();
  return PropertyPage::OnSetActive();
}

void CPasswordProperty::Refresh() {
  // The mark is dropped before the rows go, as an old index could point at a different program
  // after the refill.
  selected_row_ = -1;
  const HWND list = list_.GetSafeHwnd();
  if (list == nullptr) return;
  SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
  for (const FreqProgram* program = host_.Tables().FirstProgram(); program != nullptr; program = program->next) {
    AddProgramRow(list, *program);
  }
}

// Changes the lock of the marked row's program. Scrambled programs are refused, and a locked one
// asks for its password first. Leaving early, by cancel or refusal, keeps the mark, so the same
// row can be tried again without another click.
void CPasswordProperty::OnEditLock() {
  if (selected_row_ < 0) return;
  // Rows count from 0 and program numbers from 1, so row 4 looks up program 5. This holds while
  // the chain is numbered without gaps, as ChainPagePrograms does it.
  FreqProgram* program = zun::tvcore::FindProgram(host_.Tables().FirstProgram(), selected_row_ + 1);
  if (program == nullptr) return;
  if (program->scrambled != 0) {
    zun::win::UncountedMessageBox(Handle(), ChannelString(kStrScrambled).c_str(), ChannelString(kStrWarning).c_str(),
                                  MB_OK);
    return;
  }
  if (program->lockMode != FREQ_LOCK_NONE) {
    // Asks again after each wrong password, with a new dialog each time; the ways out are a match
    // or cancelling.
    while (true) {
      CCheckPasswordDlg check;
      if (check.DoModal(Handle()) != IDOK) return;
      if (check.Password() == std::string(program->password)) break;
      MessageBox(nullptr, ChannelString(kStrIncorrectPassword).c_str(), kDvbtCaption, MB_OK | MB_ICONWARNING);
    }
  }
  // The dialog works on the program record itself, so the table needs no write-back and only the
  // picture has to be redrawn.
  CLockScheduleDlg dialog(*program);
  if (dialog.DoModal(Handle()) == IDCANCEL) return;
  const HWND list = list_.GetSafeHwnd();
  SetFocus(list);
  SetCategoryImage(list, selected_row_, *program);
  // Selects the row again for the eye only. The stored mark is cleared just below, so another edit
  // needs a new click, and a selection set by message raises no NM_CLICK that would mark it.
  LVITEM selected{LVIF_STATE, selected_row_, 0, LVIS_SELECTED, LVIS_SELECTED, nullptr, 0, 0, 0};
  SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&selected));
  selected_row_ = -1;
}

namespace {

zun::ui::DialogTemplate GroupPageTemplate() {
  zun::ui::DialogTemplate page;
  page.id = kGroupPageId;
  page.caption = "Group";
  page.width = 300;
  page.height = 190;
  // Both lists are single-selection because the page keeps one marked row for each side.
  // LVS_SHOWSELALWAYS keeps that row visible when the focus moves to a button.
  const DWORD list_style = WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER;
  page.controls = {
      {ControlKind::Static, IDC_STATIC, "Original Program:", 7, 5, 120, 10},
      {ControlKind::ListView, kOriginalList, "", 7, 17, 122, 166, list_style},
      {ControlKind::PushButton, kAddOneButton, ">", 134, 40, 30, 14, WS_TABSTOP},
      {ControlKind::PushButton, kAddAllButton, ">>", 134, 60, 30, 14, WS_TABSTOP},
      {ControlKind::PushButton, kRemoveOneButton, "<", 134, 90, 30, 14, WS_TABSTOP},
      {ControlKind::PushButton, kRemoveAllButton, "<<", 134, 110, 30, 14, WS_TABSTOP},
      {ControlKind::ComboBox, kGroupCombo, "", 170, 3, 60, 100, WS_TABSTOP | CBS_DROPDOWNLIST},
      {ControlKind::PushButton, kAddGroupButton, "Add", 234, 3, 28, 13, WS_TABSTOP},
      {ControlKind::PushButton, kDeleteGroupButton, "Delete", 265, 3, 28, 13, WS_TABSTOP},
      {ControlKind::Static, IDC_STATIC, "Selected Program:", 170, 20, 120, 10},
      {ControlKind::ListView, kSelectedList, "", 170, 31, 123, 152, list_style},
  };
  return page;
}

}  // namespace

CGroupProperty::CGroupProperty(ChannelSettingsHost& host)
    : PropertyPage(GroupPageTemplate()),
      host_(host),
      original_(*this, kGroupOriginalList),
      selected_(*this, kGroupSelectedList) {}

CGroupProperty::~CGroupProperty() {
  Destroy();
  if (images_ != nullptr) ImageList_Destroy(images_);
}

// Groups of the two scan kinds share one table. Each lookup, name check and new group on this page
// passes through this choice, so groups of the other kind stay out of view and untouched.
int CGroupProperty::KindShown() const {
  return host_.Tables().IsAllChannelScan() != 0 ? GROUP_KIND_OTHER : GROUP_KIND_QUICK_SCAN;
}

std::string CGroupProperty::ScheduleFile() const {
  std::string folder = host_.Settings().AppPath();
  folder.append("\\Schdata.dat");
  return folder;
}

// Both lists report to this page, and the mode given to each at construction tells them apart. The
// two marks are independent, so marking a row on the left leaves the right one alone.
void CGroupProperty::MarkProgramRow(int mode, int row) {
  if (mode == kGroupOriginalList) left_row_ = row;
  if (mode == kGroupSelectedList) right_row_ = row;
}

// A double click does what the single-arrow button does: it adds from the left list and removes
// from the right. The list control marks the row before calling this, so the move has its row.
void CGroupProperty::ProgramRowAction(int mode) {
  if (mode == kGroupOriginalList) AddToGroup();
  if (mode == kGroupSelectedList) RemoveFromGroup();
  modified_ = true;
}

INT_PTR CGroupProperty::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // Initialization runs once per window, in an order that matters: the images and both list
      // handles must be ready before Refresh adds rows.
      host_.MarkPageOpened(kGroupPageOpened);
      images_ = ProgramImages();
      original_.SubclassDlgItem(kOriginalList, Handle());
      selected_.SubclassDlgItem(kSelectedList, Handle());
      SetupProgramList(original_.GetSafeHwnd(), images_, 150);
      SetupProgramList(selected_.GetSafeHwnd(), images_, 150);
      edited_ = nullptr;
      Refresh();
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Each list turns down notifications from other windows, so at most one of them handles the
      // message.
      if (original_.OnNotify(header) || selected_.OnNotify(header)) return TRUE;
      break;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kAddGroupButton:
          modified_ = true;
          OnAddGroup();
          return TRUE;
        case kDeleteGroupButton:
          // modified_ is not set here as it is for the other buttons, because the user may still
          // decline; OnDeleteGroup sets it after the confirmation.
          OnDeleteGroup();
          return TRUE;
        case kGroupCombo:
          // The combo also sends WM_COMMAND for focus and drop-down events, and those must not
          // reload the group.
          if (HIWORD(wParam) == CBN_SELCHANGE) OnGroupChange();
          return TRUE;
        case kAddOneButton:
          modified_ = true;
          AddToGroup();
          return TRUE;
        case kAddAllButton:
          modified_ = true;
          AddAllToGroup();
          return TRUE;
        case kRemoveOneButton:
          modified_ = true;
          RemoveFromGroup();
          return TRUE;
        case kRemoveAllButton:
          modified_ = true;
          RemoveAllFromGroup();
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return PropertyPage::DialogProc(message, wParam, lParam);
}

bool CGroupProperty::OnSetActive() {
  Refresh();
  return PropertyPage::OnSetActive();
}

// The Delete button follows the four move buttons, since all five need a group to work on. The Add
// button and the combo are switched separately, so a group can still be created when none is left.
void CGroupProperty::EnableMoves(bool enable) {
  for (int id : {kAddOneButton, kAddAllButton, kRemoveOneButton, kRemoveAllButton, kDeleteGroupButton}) {
    EnableWindow(GetDlgItem(Handle(), id), enable ? TRUE : FALSE);
  }
}

// Rebuilds the whole page from the tables: button states, program rows, group names and the
// selected group's members. Does nothing until the list handles exist. With no programs all the
// group controls are disabled.
void CGroupProperty::Refresh() {
  if (original_.GetSafeHwnd() == nullptr) return;
  zun::tvcore::ChannelTables& tables = host_.Tables();
  const bool have_programs = tables.FirstProgram() != nullptr;
  EnableMoves(have_programs);
  EnableWindow(GetDlgItem(Handle(), kAddGroupButton), have_programs ? TRUE : FALSE);
  EnableWindow(GetDlgItem(Handle(), kGroupCombo), have_programs ? TRUE : FALSE);
  left_row_ = -1;
  right_row_ = -1;
  SendMessage(original_.GetSafeHwnd(), LVM_DELETEALLITEMS, 0, 0);
  SendMessage(selected_.GetSafeHwnd(), LVM_DELETEALLITEMS, 0, 0);
  for (const FreqProgram* program = tables.FirstProgram(); program != nullptr; program = program->next) {
    AddProgramRow(original_.GetSafeHwnd(), *program);
  }
  const HWND combo = GetDlgItem(Handle(), kGroupCombo);
  SendMessage(combo, CB_RESETCONTENT, 0, 0);
  // The pointer may be stale if the groups were rebuilt meanwhile, so it is dropped and found
  // again through the table's current group.
  edited_ = nullptr;
  GroupIndex* groups = tables.Groups();
  int index = 0;
  for (GroupEntry* group : GroupsOf(groups, tables.PageId(), KindShown())) {
    const std::string name(group->name, static_cast<std::size_t>(GroupNameLength(group->name)));
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    // index counts the shown groups only, not the whole table. If groups 0 and 2 of the table
    // match this page and kind, they take combo positions 0 and 1. A current group of another page
    // or kind matches nothing and leaves edited_ null.
    if (groups->currentGroup == group) {
      SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
      edited_ = group;
    }
    ++index;
  }
  if (edited_ == nullptr) SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  FillSelectedList();
}

// Shows the members of edited_ in reference order. The list is emptied before the null check, so
// losing the group also clears the rows of the old one.
void CGroupProperty::FillSelectedList() {
  const HWND list = selected_.GetSafeHwnd();
  SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
  right_row_ = -1;
  if (edited_ == nullptr) return;
  for (const int number : ReferenceNumbers(edited_)) {
    if (const FreqProgram* program = zun::tvcore::FindProgram(host_.Tables().FirstProgram(), number)) {
      AddProgramRow(list, *program);
    }
  }
}

void CGroupProperty::OnGroupChange() {
  const auto index = SendDlgItemMessage(Handle(), kGroupCombo, CB_GETCURSEL, 0, 0);
  // The same filter and chain order as in Refresh, so the combo position picks the same group. The
  // check below also catches the negative index the combo returns when nothing is selected.
  const std::vector<GroupEntry*> shown = GroupsOf(host_.Tables().Groups(), host_.Tables().PageId(), KindShown());
  if (index < 0 || static_cast<std::size_t>(index) >= shown.size()) return;
  edited_ = shown[static_cast<std::size_t>(index)];
  // Recording the choice in the table lets the next Refresh select this group again.
  tvcore::MakeCurrentGroup(host_.Tables().Groups(), edited_);
  modified_ = true;
  FillSelectedList();
}

void CGroupProperty::AddToGroup() {
  if (edited_ == nullptr || left_row_ < 0) return;
  if (SendDlgItemMessage(Handle(), kGroupCombo, CB_GETCURSEL, 0, 0) < 0) return;
  const FreqProgram* program = zun::tvcore::FindProgram(host_.Tables().FirstProgram(), left_row_ + 1);
  // A program already in the group is skipped, so this path creates no duplicate. Row and
  // reference are added as a pair because RemoveFromGroup uses the row's position to find the
  // reference.
  if (program != nullptr && !HasReference(edited_, program->programNumber)) {
    AddProgramRow(selected_.GetSafeHwnd(), *program);
    tvcore::AddReference(edited_, program->programNumber);
  }
  // Cleared even when the program was a duplicate, so the next add needs a new click on the left.
  left_row_ = -1;
}

void CGroupProperty::AddAllToGroup() {
  if (edited_ == nullptr) return;
  // Starting from an empty group makes a duplicate check needless and puts the members in page
  // order, whatever was chosen before.
  ClearReferences(edited_);
  SendMessage(selected_.GetSafeHwnd(), LVM_DELETEALLITEMS, 0, 0);
  for (const FreqProgram* program = host_.Tables().FirstProgram(); program != nullptr; program = program->next) {
    AddProgramRow(selected_.GetSafeHwnd(), *program);
    tvcore::AddReference(edited_, program->programNumber);
  }
}

void CGroupProperty::RemoveFromGroup() {
  if (right_row_ < 0 || edited_ == nullptr) return;
  // The position counts from 1, so row 2 is noted as 3. It is kept until OnOK passes the collected
  // values to the schedule update.
  removed_.Add(right_row_ + 1);
  RemoveReferenceAt(edited_, right_row_ + 1);
  // The row index is needed up to here and is reset afterwards, since the rows below move up and
  // the old index would name another program.
  SendMessage(selected_.GetSafeHwnd(), LVM_DELETEITEM, static_cast<WPARAM>(right_row_), 0);
  right_row_ = -1;
}

void CGroupProperty::RemoveAllFromGroup() {
  SendMessage(selected_.GetSafeHwnd(), LVM_DELETEALLITEMS, 0, 0);
  ClearReferences(edited_);
  right_row_ = -1;
}

// Creates an empty-named group never: cancel, an empty name and a name already in use each end the
// call before the tables are touched. Names are compared within the current page and kind only, so
// another page or kind may hold the same one.
void CGroupProperty::OnAddGroup() {
  CPromptDlg prompt(kStrGroupNamePrompt, Handle());
  if (prompt.DoModal() != IDOK) return;
  const std::string name = prompt.Input();
  const std::string error = ChannelString(kStrError);
  if (name.empty()) {
    zun::win::UncountedMessageBox(Handle(), ChannelString(kStrGroupNameEmpty).c_str(), error.c_str(), MB_OK);
    return;
  }
  zun::tvcore::ChannelTables& tables = host_.Tables();
  for (const GroupEntry* group : GroupsOf(tables.Groups(), tables.PageId(), KindShown())) {
    if (tvcore::GroupNameEquals(*group, name)) {
      zun::win::UncountedMessageBox(Handle(), ChannelString(kStrGroupExists).c_str(), error.c_str(), MB_OK);
      return;
    }
  }
  GroupEntry* group = NewUserGroup(tables.Groups(), name, tables.PageId(), KindShown());
  if (group == nullptr) return;
  // Deleting the last group disabled these controls, so the first new one has to enable them
  // again.
  EnableMoves(true);
  EnableWindow(GetDlgItem(Handle(), kAddGroupButton), TRUE);
  EnableWindow(GetDlgItem(Handle(), kGroupCombo), TRUE);
  const auto index = SendDlgItemMessage(Handle(), kGroupCombo, CB_ADDSTRING, 0,
                                        reinterpret_cast<LPARAM>(std::string(group->name).c_str()));
  SendDlgItemMessage(Handle(), kGroupCombo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessage(selected_.GetSafeHwnd(), LVM_DELETEALLITEMS, 0, 0);
  edited_ = group;
  tvcore::AppendGroup(tables.Groups(), group);
}

void CGroupProperty::OnDeleteGroup() {
  const auto index = SendDlgItemMessage(Handle(), kGroupCombo, CB_GETCURSEL, 0, 0);
  // Deletion needs both a combo selection and a group in work; the index is read before the
  // question and still holds after it, as the box is modal to this page.
  if (index < 0 || edited_ == nullptr) return;
  if (MessageBox(Handle(), ChannelString(kStrDeleteGroup).c_str(), kDvbtCaption, MB_OKCANCEL | MB_ICONWARNING) !=
      IDOK) {
    return;
  }
  modified_ = true;
  zun::tvcore::ChannelTables& tables = host_.Tables();
  SendDlgItemMessage(Handle(), kGroupCombo, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
  DeleteGroup(tables.Groups(), edited_);
  // Cleared at once, since the entry has left the table and nothing may follow the old pointer.
  edited_ = nullptr;
  const std::vector<GroupEntry*> shown = GroupsOf(tables.Groups(), tables.PageId(), KindShown());
  if (!shown.empty()) {
    edited_ = shown.front();
    // CB_SETCURSEL sends no CBN_SELCHANGE, so OnGroupChange will not run. The current group and
    // the member list are therefore set by hand for the first remaining group, which sits at combo
    // position 0.
    tvcore::MakeCurrentGroup(tables.Groups(), edited_);
    SendDlgItemMessage(Handle(), kGroupCombo, CB_SETCURSEL, 0, 0);
    FillSelectedList();
    return;
  }
  // With no group left the table's current group is cleared too. The Add button stays enabled as
  // the way back.
  tvcore::MakeCurrentGroup(tables.Groups(), nullptr);
  SendDlgItemMessage(Handle(), kGroupCombo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  EnableWindow(GetDlgItem(Handle(), kGroupCombo), FALSE);
  EnableMoves(false);
  SendMessage(selected_.GetSafeHwnd(), LVM_DELETEALLITEMS, 0, 0);
}

void CGroupProperty::OnOK() {
  if (modified_) host_.SetTablesChanged();
  // The schedule update runs on each OK, even with no removals noted, and the tables are saved
  // here only when it reports success.
  if (UpdateScheduleFile(zun::win::HostPath(ScheduleFile()), removed_.Values())) host_.Tables().SaveChannelTables();
  std::array<char, 260> title{};
  GetSchedulerTitle(title.data(), static_cast<int>(title.size()));
  // The scheduler is found by its window title. The message goes last so that it reloads the
  // updated file, and SendMessage waits until it has been handled.
  if (const HWND scheduler = FindWindow(nullptr, title.data())) SendMessage(scheduler, WM_ZUN_SCHED_RELOAD, 0, 0);
}

}  // namespace zun::channels
