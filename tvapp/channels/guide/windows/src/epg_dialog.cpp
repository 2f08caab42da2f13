/*
 * Shows the programme guide of the current channel: a tree of services beside one event list per
 * mode, now/next or schedule, narrowed by genre. FillServiceTree keeps the services that have a
 * position in the program list, and FillEventList finds the selected one in the EIT filter by its
 * id and turns its events into rows. rows_ follows each list view line for line, so a click finds
 * its event by index. A right click stores that event in chosen_, from which HandOff makes the
 * scheduler's appointment. The filter's objects are read under a TreeHold.
 */
#include "guide/epg_dialog.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "eit/collector.h"
#include "title/title.h"
#include "ui/program_messages.h"
#include "win/paths.h"
#include "win/profile.h"

namespace zun::guide {
namespace {

// The event lists' columns: header text and width.
constexpr std::pair<const char*, int> kColumns[] = {{"ProgramName", 90},  {"StartTime", 70}, {"EndTime", 70},
                                                    {"DurationTime", 80}, {"D/M/Y", 70},     {"Description", 200},
                                                    {"Rating", 40},       {"CA Mode", 60},   {"Language", 40}};
// The tab's position is the mode number: 0 for now/next, 1 for the schedule. mode_, rows_ and
// tips_ use the same numbers.
constexpr const char* kModeTabs[] = {"Now/Next", "Schedule"};
// The tab's position is also the genre number that ServiceRows receives, so reordering these texts
// changes the filter behind each tab.
constexpr const char* kGenreTabTexts[kGenreTabs] = {"All",
                                                    "Movie",
                                                    "News/Current affairs",
                                                    "Show/Game show",
                                                    "Sports",
                                                    "Children's/Youth programmes",
                                                    "Music/Ballet/Dance",
                                                    "Arts/Culture(without music)",
                                                    "Social/Political issues/Economics",
                                                    "Education/Science/Factual topics",
                                                    "Leisure hobbies"};
// How often a service that is not in place yet is asked for before the walk ends.
constexpr int kServiceTries = 1000;

// Both event lists take the same rectangle, and ShowModeList shows one while it hides the other.
zun::ui::DialogTemplate EpgTemplate() {
  using zun::ui::ControlKind;
  zun::ui::DialogTemplate dialog;
  dialog.id = kEpgDialogId;
  dialog.width = 480;
  dialog.height = 250;
  dialog.controls = {
      {ControlKind::TreeView, kEpgServiceTree, "", 5, 5, 110, 240, WS_TABSTOP},
      {ControlKind::Tab, kEpgModeTab, "", 120, 5, 355, 14, WS_TABSTOP},
      {ControlKind::Tab, kEpgGenreTab, "", 120, 21, 355, 14, WS_TABSTOP},
      {ControlKind::ListView, kEpgNowNextList, "", 120, 37, 355, 208, LVS_REPORT | LVS_SINGLESEL | WS_TABSTOP},
      {ControlKind::ListView, kEpgScheduleList, "", 120, 37, 355, 208, LVS_REPORT | LVS_SINGLESEL | WS_TABSTOP, false},
  };
  return dialog;
}

// The buffer starts zeroed, so a getter that writes nothing yields an empty title.
std::string TitleOf(int (*get)(char*, int)) {
  char title[MAX_PATH] = {};
  get(title, sizeof title);
  return title;
}

void InsertTabs(HWND tab, const char* const* texts, int count) {
  for (int i = 0; i < count; ++i) {
    TCITEM item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(texts[i]);
    SendMessage(tab, TCM_INSERTITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
}

// The columns' order here must match the order in which AddRow writes its cells.
void PrepareList(HWND list) {
  int index = 0;
  for (const auto& [text, width] : kColumns) {
    LVCOLUMN column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = width;
    column.pszText = const_cast<char*>(text);
    SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(index++), reinterpret_cast<LPARAM>(&column));
  }
  SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_TWOCLICKACTIVATE);
}

// The number of services comes from the ini file's section for the mode, not from the filter. A
// missing file or key gives 0, and FillEventList then asks for no service.
int CountOf(bool schedule) {
  return static_cast<int>(GetPrivateProfileInt(
      schedule ? zun::eit::kScheduleSection : zun::eit::kPresentFollowingSection, "Count", 0, zun::eit::kEitIniFile));
}

// Holds the EIT filter's object tree for reading.
class TreeHold {
 public:
  // The pointer must not be null, which both users check first. A service from GetService is used
  // only while the hold lives, and the destructor unlocks on every way out of the block. Copying
  // is forbidden because a copy would unlock a second time.
  explicit TreeHold(IZunEit* eit) : eit_(eit) { eit_->LockTree(); }
  ~TreeHold() { eit_->UnlockTree(); }
  TreeHold(const TreeHold&) = delete;
  TreeHold& operator=(const TreeHold&) = delete;

 private:
  IZunEit* eit_;
};

}  // namespace

CEPGDlg::CEPGDlg() : Dialog(EpgTemplate()) {}

CEPGDlg::~CEPGDlg() {
  if (menu_ != nullptr) DestroyMenu(menu_);
}

// A second call with the window already there succeeds without making another.
bool CEPGDlg::Create(HWND owner) {
  if (Handle() != nullptr) return true;
  return CreateModeless(owner);
}

void CEPGDlg::Show() {
  if (Handle() != nullptr) ShowWindow(Handle(), SW_SHOW);
}

void CEPGDlg::DestroyWindow() {
  if (Handle() == nullptr) return;
  // The order matters: the reset needs eit_ to empty the filter, and it fetches eit_ again from
  // source_. Clearing the pointers first would skip the filter's reset, and clearing eit_ before
  // the reset would leave it set again.
  ResetEITData();
  source_ = nullptr;
  eit_ = nullptr;
  End(IDCANCEL);
}

void CEPGDlg::Initialise() {
  SetWindowText(Handle(), TitleOf(GetEPGTitle).c_str());
  InsertTabs(Item(kEpgModeTab), kModeTabs, 2);
  InsertTabs(Item(kEpgGenreTab), kGenreTabTexts, kGenreTabs);
  PrepareList(Item(kEpgNowNextList));
  PrepareList(Item(kEpgScheduleList));
  mode_ = 0;
  genre_ = 0;
  ShowModeList();
  // The hand-off needs the dialog's window handle, so it is made here and not in the constructor.
  // HandOff checks for null because of this.
  hand_off_ = std::make_unique<SchedulerHandOff>(Handle());
  menu_ = CreatePopupMenu();
  AppendMenu(menu_, MF_STRING, kCmdScheduleAsPreview, "Set Schedule As Preview");
  AppendMenu(menu_, MF_STRING, kCmdScheduleAsRecord, "Set Schedule As Record");
  // One tooltip per event list, at most 256 pixels wide; a double click on a cell puts the
  // cell's text in it.
  for (int mode = 0; mode < 2; ++mode) {
    const HWND list = Item(mode == 0 ? kEpgNowNextList : kEpgScheduleList);
    // The tool covers the whole list, whatever size it gets.
    const RECT area{0, 0, 0x7FFF, 0x7FFF};
    tips_[static_cast<size_t>(mode)].AddTool(TOOLINFO{TTF_SUBCLASS, list, 1, area, const_cast<char*>("")});
    tips_[static_cast<size_t>(mode)].SetMaxTipWidth(kEpgTipWidth);
  }
  // This comes last because the rows need the columns made above. If no source is set yet it
  // returns at once, and a later Reload fills the window.
  Reload();
}

void CEPGDlg::ShowModeList() {
  ShowWindow(Item(kEpgNowNextList), mode_ == 0 ? SW_SHOW : SW_HIDE);
  ShowWindow(Item(kEpgScheduleList), mode_ == 1 ? SW_SHOW : SW_HIDE);
}

void CEPGDlg::Reload() {
  if (Handle() == nullptr || source_ == nullptr) return;
  eit_ = source_->GetEitInterface();
  if (eit_ == nullptr) return;
  source_->WriteEITFlags(mode_ == 1);
  FillServiceTree();
  SelectCurrentService();
  if (!SelectedServiceName().empty()) FillEventList();
}

// item_map_ holds, for each tree item, the index of its service in services_. With services A, B
// and C where B has no position, it becomes {0, 2}, and C's item carries 1 as its lParam. The
// tree, the map and services_ are therefore renewed together. Without a current program the tree
// stays empty.
void CEPGDlg::FillServiceTree() {
  const HWND tree = Item(kEpgServiceTree);
  SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  item_map_.clear();
  services_ = source_ != nullptr ? source_->WriteEITFlags(mode_ == 1) : std::vector<EpgServiceName>{};
  const FreqProgram* current = source_ != nullptr ? source_->CurrentProgram() : nullptr;
  if (current == nullptr) return;
  for (int j = 0; j < static_cast<int>(services_.size()) && item_map_.size() < kEpgTreeItems; ++j) {
    const EpgServiceName& service = services_[static_cast<size_t>(j)];
    // Position 0 means that the service is not in the program list for this channel. Such a
    // service gets neither an item nor a map entry.
    if (ProgramPositionOfService(source_->ProgramList(), service.service_id, service.name, current->channelId) == 0)
      continue;
    TVINSERTSTRUCT insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = const_cast<char*>(service.name.c_str());
    insert.item.lParam = static_cast<LPARAM>(item_map_.size());
    SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert));
    item_map_.push_back(j);
  }
}

// The current program is found by comparing its name with the items' texts, and the first match is
// selected. With no match the selection is cleared, so SelectedServiceName returns an empty string
// and the callers do not fill the event list.
void CEPGDlg::SelectCurrentService() {
  const HWND tree = Item(kEpgServiceTree);
  SetFocus(tree);
  const FreqProgram* current = source_ != nullptr ? source_->CurrentProgram() : nullptr;
  const std::string name = current != nullptr ? ProgramName(*current) : std::string();
  // Walking the siblings reaches every item, as all of them are inserted directly under the root.
  for (auto item = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item != nullptr;
       item =
           reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    char text[256] = {};
    TVITEM read{};
    read.mask = TVIF_TEXT;
    read.hItem = item;
    read.pszText = text;
    read.cchTextMax = sizeof text;
    SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&read));
    if (name == text) {
      SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
      return;
    }
  }
  SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, 0);
}

std::string CEPGDlg::SelectedServiceName() const {
  const HWND tree = Item(kEpgServiceTree);
  const auto item = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (item == nullptr) return {};
  char text[256] = {};
  TVITEM read{};
  read.mask = TVIF_TEXT;
  read.hItem = item;
  read.pszText = text;
  read.cchTextMax = sizeof text;
  SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&read));
  return text;
}

// The view and its rows are emptied together; otherwise a click would find the wrong event by its
// index.
void CEPGDlg::ClearModeList() {
  SendMessage(ModeList(), LVM_DELETEALLITEMS, 0, 0);
  rows_[static_cast<size_t>(mode_)].clear();
}

// Goes from the selected name to a service id, then to the filter's service with that id. If
// several services share the name, the first one's id is used.
void CEPGDlg::FillEventList() {
  const std::string name = SelectedServiceName();
  int wanted = -1;
  for (const EpgServiceName& service : services_)
    if (!name.empty() && service.name == name) {
      wanted = service.service_id;
      break;
    }
  ClearModeList();
  // Forgotten before the walk, so that a walk which finds nothing leaves no old service for a
  // genre change to add.
  shown_index_ = shown_id_ = -1;
  if (eit_ == nullptr) return;
  const int count = CountOf(mode_ == 1);
  const TreeHold hold(eit_);
  for (int i = 0; i < count; ++i) {
    const zun::eit::CEitService* service = nullptr;
    for (int tries = 0; tries < kServiceTries && service == nullptr; ++tries) service = eit_->GetService(i);
    // A service not in place yet ends the walk: the window flashes once and the list keeps
    // what it has.
    if (service == nullptr) {
      FlashWindow(Handle(), TRUE);
      break;
    }
    if (service->service_id != wanted) continue;
    // The index finds the service again quickly, and the id later proves that it is still the same
    // one.
    shown_index_ = i;
    shown_id_ = wanted;
    for (const EpgRow& row : ServiceRows(*service, genre_, texts_)) AddRow(row);
    break;
  }
}

// Appends without clearing, so the caller empties the list first. If service 5 was shown at index
// 2 and index 2 now holds service 7, nothing is added.
void CEPGDlg::AddShownServiceEvents() {
  if (eit_ == nullptr || shown_index_ < 0) return;
  const TreeHold hold(eit_);
  // The service is found again: a reset since it was shown leaves it missing.
  const zun::eit::CEitService* service = eit_->GetService(shown_index_);
  if (service == nullptr || service->service_id != shown_id_) return;
  for (const EpgRow& row : ServiceRows(*service, genre_, texts_)) AddRow(row);
}

void CEPGDlg::AddRow(const EpgRow& row) {
  const HWND list = ModeList();
  auto& rows = rows_[static_cast<size_t>(mode_)];
  LVITEM item{};
  item.mask = LVIF_TEXT;
  item.iItem = static_cast<int>(rows.size());
  item.pszText = const_cast<char*>(row.name.c_str());
  const int at = static_cast<int>(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
  const std::string* cells[] = {&row.start, &row.end,    &row.duration, &row.date,
                                &row.text,  &row.rating, &row.ca_mode,  &row.language};
  // Column 0 is the item's own text, the program name, so the eight cells fill columns 1 to 8.
  int column = 1;
  for (const std::string* cell : cells) {
    LVITEM sub{};
    sub.iSubItem = column++;
    sub.pszText = const_cast<char*>(cell->c_str());
    SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
  }
  rows.push_back(row);
}

void CEPGDlg::OnModeTab() {
  const int wanted = static_cast<int>(SendMessage(Item(kEpgModeTab), TCM_GETCURSEL, 0, 0));
  if (wanted == mode_ || wanted < 0) return;
  if (wanted == 1 && CountOf(true) == 0) {
    SendMessage(Item(kEpgServiceTree), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    item_map_.clear();
    mode_ = 1;
    ShowModeList();
    return;
  }
  if (eit_ != nullptr && mode_ != wanted) {
    eit_->Reset();
    eit_->SetScheduleMode(wanted);
  }
  // Must be set before the calls below, because they choose the list, the ini section and the rows
  // by mode_.
  mode_ = wanted;
  ShowModeList();
  FillServiceTree();
  SelectCurrentService();
  if (!SelectedServiceName().empty()) FillEventList();
}

// Filters the service whose events were last loaded, not the tree's selection: selecting another
// service changes nothing here until a double click loads it.
void CEPGDlg::OnGenreTab() {
  const int wanted = static_cast<int>(SendMessage(Item(kEpgGenreTab), TCM_GETCURSEL, 0, 0));
  if (wanted == genre_ || wanted < 0) return;
  genre_ = wanted;
  ClearModeList();
  AddShownServiceEvents();
}

void CEPGDlg::ResetEITData() {
  // EIT.ini goes even when the window was never opened.
  char windows[MAX_PATH] = {};
  GetWindowsDirectory(windows, sizeof windows);
  std::error_code ignored;
  // The overload with an error code does not throw, so a missing or locked file does not stop the
  // reset.
  std::filesystem::remove(zun::win::HostPath(std::string(windows) + "\\eit.ini"), ignored);
  if (eit_ != nullptr) eit_->Reset();
  eit_ = source_ != nullptr ? source_->GetEitInterface() : nullptr;
  // The filter collects for the mode the dialog shows.
  if (eit_ != nullptr) eit_->SetScheduleMode(mode_);
  // The index pointed into data that is now gone. At -1, AddShownServiceEvents returns before it
  // takes the lock, while rows already on screen stay.
  shown_index_ = shown_id_ = -1;
}

std::string CEPGDlg::TipText(int mode) const {
  if (Handle() == nullptr) return {};
  const HWND list = Item(mode == 0 ? kEpgNowNextList : kEpgScheduleList);
  return tips_[static_cast<size_t>(mode)].TextAt(list, POINT{5, 5}).value_or(std::string());
}

void CEPGDlg::OnDoubleClick(int list_id, int item, int column) {
  const int mode = list_id == kEpgNowNextList ? 0 : 1;
  const auto& rows = rows_[static_cast<size_t>(mode)];
  if (item < 0 || item >= static_cast<int>(rows.size())) return;
  // The cell's whole text, a description with the broadcast's line breaks, shown at once
  // under the pointer that double-clicked it.
  auto& tip = tips_[static_cast<size_t>(mode)];
  // The text is replaced before the popup, so the tip opens with this cell's text. Tool id 1 is
  // the one registered in Initialise.
  tip.UpdateTipText(Item(list_id), 1, CellTipText(rows[static_cast<size_t>(item)], column));
  tip.Popup();
}

void CEPGDlg::OnRightClick(int list_id, int item) {
  const auto& rows = rows_[list_id == kEpgNowNextList ? 0 : 1];
  if (item < 0 || item >= static_cast<int>(rows.size())) return;
  // The row is copied, because the command arrives as a later message and the list may have been
  // refilled by then.
  chosen_ = rows[static_cast<size_t>(item)];
  // An event whose start or length the broadcast does not give cannot be handed on: its
  // commands are greyed.
  const UINT state = MF_BYCOMMAND | (chosen_->start_given && chosen_->duration_given ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(menu_, kCmdScheduleAsPreview, state);
  EnableMenuItem(menu_, kCmdScheduleAsRecord, state);
  POINT at{};
  GetCursorPos(&at);
  // Without TPM_RETURNCMD the choice comes back as a WM_COMMAND to this dialog. The cursor
  // position is already in screen coordinates, as the call requires.
  TrackPopupMenu(menu_, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, Handle(), nullptr);
}

void CEPGDlg::HandOff(int kind) {
  if (!chosen_ || source_ == nullptr || hand_off_ == nullptr) return;
  const FreqProgram* current = source_->CurrentProgram();
  const std::string name = SelectedServiceName();
  int position = 0;
  // The position is looked up afresh among the services in the tree. No current program, no
  // matching name or a lookup of 0 leaves it at 0, and nothing is sent.
  for (const int index : item_map_) {
    const EpgServiceName& service = services_[static_cast<size_t>(index)];
    if (service.name != name || current == nullptr) continue;
    position = ProgramPositionOfService(source_->ProgramList(), service.service_id, service.name, current->channelId);
    break;
  }
  if (position == 0) return;
  // An event from which no appointment can be made is dropped silently.
  if (const auto appointment = MakeAppointment(*chosen_, position, kind)) hand_off_->Send(*appointment, position);
}

INT_PTR CEPGDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      Initialise();
      return TRUE;
    // Can arrive while HandOff is still inside Send, whose wait serves this dialog's messages.
    case WM_ZUN_SCHED_READY:
      if (hand_off_ != nullptr) hand_off_->OnReady();
      return TRUE;
    case WM_CLOSE:
      // Closing only hides the window, so its rows, mode and genre are there at the next Show;
      // DestroyWindow is what ends it.
      ShowWindow(Handle(), SW_HIDE);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDCANCEL:
          ShowWindow(Handle(), SW_HIDE);
          return TRUE;
        // Enter sends IDOK even though the dialog has no such button; it is consumed here so that
        // it does not reach the base class.
        case IDOK:
          return TRUE;
        case kCmdScheduleAsPreview:
          OnScheduleAsPreview();
          return TRUE;
        case kCmdScheduleAsRecord:
          OnScheduleAsRecord();
          return TRUE;
        default:
          break;
      }
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header == nullptr) break;
      const int id = static_cast<int>(header->idFrom);
      if (id == kEpgModeTab && header->code == TCN_SELCHANGE) {
        OnModeTab();
        return TRUE;
      }
      if (id == kEpgGenreTab && header->code == TCN_SELCHANGE) {
        OnGenreTab();
        return TRUE;
      }
      if (id == kEpgServiceTree && header->code == NM_DBLCLK) {
        FillEventList();
        return TRUE;
      }
      if (id == kEpgNowNextList || id == kEpgScheduleList) {
        const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        // The item fields are read for these two codes only, since other list view notifications
        // may carry a different structure.
        if (header->code == NM_DBLCLK) OnDoubleClick(id, activate->iItem, activate->iSubItem);
        if (header->code == NM_RCLICK) OnRightClick(id, activate->iItem);
        return TRUE;
      }
      break;
    }
    default:
      break;
  }
  return Dialog::DialogProc(message, wParam, lParam);
}

}  // namespace zun::guide
