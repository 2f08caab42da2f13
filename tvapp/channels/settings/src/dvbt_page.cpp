/*
 * Shows the channels of the current location in a list and lets the user scan, add, edit and
 * delete them. A quick scan runs on a worker whose reports are posted to the page; FinishScan then
 * links the programs found into the tables and saves them. The all channel scan runs in its own
 * dialog, and its result is taken over afterwards. Rows of the list match the order of the page's
 * channel chain, and the tables' first program is cleared before program records are freed. The
 * scan, edit and pending flags decide what remains to be done when the page is left.
 */
#include "channelsettings/dvbt_page.h"

#include <array>
#include <cstdio>
#include <string>

#include "channelsettings/all_channel_dialog.h"
#include "channelsettings/channel_dialogs.h"
#include "channelsettings/list_images.h"
#include "channelsettings/records.h"
#include "channelsettings/scan_plan.h"
#include "channelsettings/state_icons.h"
#include "channelsettings/strings.h"
#include "chanvault/chanvault.h"
#include "tvcore/channel_tables.h"
#include "tvcore/group_records.h"
#include "ui/message_loop.h"
#include "win/profile.h"

namespace zun::channels {
namespace {

using zun::ui::ControlKind;

// The worker's row reports, posted to the page.
constexpr UINT kMsgRowStarted = WM_USER + 104;
// The row is in wParam, and lParam is 1 when services were found on the channel and 0 when not.
constexpr UINT kMsgRowScanned = WM_USER + 105;
// How often a wait for the worker looks again, dispatching messages in between.
constexpr UINT kWaitStepMs = 10;

zun::ui::DialogTemplate PageTemplate() {
  zun::ui::DialogTemplate page;
  page.id = kDvbtPageId;
  page.caption = "DVB-T";
  page.width = 300;
  page.height = 190;
  page.controls = {
      {ControlKind::ListView, kChannelList, "", 7, 7, 286, 130,
       WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER},
      {ControlKind::PushButton, kQuickScanButton, "Quick Scan", 7, 145, 64, 14, WS_TABSTOP},
      {ControlKind::PushButton, kAllChannelScanButton, "All Channel Scan", 77, 145, 70, 14, WS_TABSTOP},
      {ControlKind::CheckBox, kIncrementCheck, "increment scan", 155, 147, 70, 10, WS_TABSTOP},
      {ControlKind::PushButton, kAdvancedButton, "Advanced...", 229, 145, 64, 14, WS_TABSTOP},
      {ControlKind::PushButton, kAddButton, "Add", 7, 167, 50, 14, WS_TABSTOP},
      {ControlKind::PushButton, kEditButton, "Edit", 63, 167, 50, 14, WS_TABSTOP | WS_DISABLED},
      {ControlKind::PushButton, kDeleteButton, "Delete", 119, 167, 50, 14, WS_TABSTOP | WS_DISABLED},
  };
  return page;
}

// LVITEM takes a pointer to writable text, hence the copy of the constant string.
void SetSubItem(HWND list, int row, int column, const std::string& value) {
  std::string text = value;
  LVITEM item{LVIF_TEXT, row, column, 0, 0, text.data(), 0, 0, 0};
  SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item));
}

}  // namespace

CDVBTSettingPage::CDVBTSettingPage(ChannelSettingsHost& host)
    : PropertyPage(PageTemplate()), ScanEvents(), host_(host), worker_(host.Scanner(), *this) {}

// The worker is stopped and joined while the page's window still exists, because it posts to that
// window. A scan whose end was not yet handled is finished here, so that the tables are linked and
// the host's running flag is cleared.
CDVBTSettingPage::~CDVBTSettingPage() {
  worker_.Stop();
  while (!worker_.Done()) zun::ui::DispatchFor(kWaitStepMs);
  worker_.Join();
  if (finish_pending_) FinishScan();
  Destroy();
  if (images_ != nullptr) ImageList_Destroy(images_);
}

void CDVBTSettingPage::EnableItem(int id, bool enable) {
  EnableWindow(GetDlgItem(Handle(), id), enable ? TRUE : FALSE);
}

// Posting hands the report to the page's message handling, so the worker does not touch the list
// itself and does not wait for it to be drawn.
void CDVBTSettingPage::ChannelStarted(int row) {
  PostMessage(Handle(), kMsgRowStarted, static_cast<WPARAM>(row), 0);
}

void CDVBTSettingPage::ChannelScanned(int row, bool found) {
  PostMessage(Handle(), kMsgRowScanned, static_cast<WPARAM>(row), found ? 1 : 0);
}

void CDVBTSettingPage::Finished() {
  PostMessage(Handle(), WM_ZUN_SCAN_FINISHED, 1, 0);
}

INT_PTR CDVBTSettingPage::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return TRUE;
    case kMsgRowStarted: {
      const HWND list = GetDlgItem(Handle(), kChannelList);
      const int row = static_cast<int>(wParam);
      scan_row_ = row;
      // The channel being tuned is the one selected row.
      LVITEM none{LVIF_STATE, -1, 0, 0, LVIS_SELECTED, nullptr, 0, 0, 0};
      // Index -1 addresses every row, which clears the old selection before the new row is
      // selected.
      SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
      LVITEM state{LVIF_STATE, row, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, nullptr, 0, 0, 0};
      SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
      SendMessage(list, LVM_SETHOTITEM, static_cast<WPARAM>(row), 0);
      SendMessage(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
      // The selected row moves along with the scan, and SetScanState later decides from it whether
      // Edit and Delete are enabled.
      selected_row_ = row;
      return TRUE;
    }
    case kMsgRowScanned: {
      const HWND list = GetDlgItem(Handle(), kChannelList);
      // The image index follows the order given to MakeStateImages: 0 is the empty box, 1 the
      // ticked one.
      LVITEM image{LVIF_IMAGE, static_cast<int>(wParam), 0, 0, 0, nullptr, 0, lParam != 0 ? 1 : 0, 0};
      SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&image));
      // The next row is scrolled into view ahead of its own report. After the last channel this is
      // one past the end, and the list has no such row to show.
      scan_row_ = static_cast<int>(wParam) + 1;
      SendMessage(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(scan_row_), FALSE);
      return TRUE;
    }
    case WM_ZUN_SCAN_FINISHED:
      worker_.Join();
      // StopAndWait may have finished the scan already, before this message was handled. The flag
      // keeps FinishScan from running a second time, while the buttons are still restored here.
      if (finish_pending_) FinishScan();
      // This has to come before SetScanState, which calls OnIncrementScan; that returns early for
      // a full scan as long as scanning_ is set.
      scanning_ = false;
      SetScanState(true);
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header != nullptr && header->idFrom == kChannelList && header->code == NM_CLICK) {
        // A click beside the rows reports item -1, which OnClickChannel ignores.
        OnClickChannel(reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem);
        return TRUE;
      }
      break;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kQuickScanButton:
          OnQuickScan();
          return TRUE;
        case kAllChannelScanButton:
          OnAllChannelScan();
          return TRUE;
        case kAdvancedButton:
          OnAdvanced();
          return TRUE;
        case kAddButton:
          OnAddChannel();
          return TRUE;
        case kEditButton:
          OnEditChannel();
          return TRUE;
        case kDeleteButton:
          OnDeleteChannel();
          return TRUE;
        case kIncrementCheck:
          OnIncrementScan();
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

void CDVBTSettingPage::OnInitDialog() {
  host_.MarkPageOpened(kChannelPageOpened);
  // The page's changes take effect with OK; the sheet shows no Apply button.
  if (const HWND apply = GetDlgItem(GetParent(Handle()), zun::ui::ID_APPLY_NOW); apply != nullptr) {
    ShowWindow(apply, SW_HIDE);
  }
  zun::tvcore::ChannelTables& tables = host_.Tables();
  location_id_ = tables.PageId();
  // The page opens on the quick scan table's record of the location. OnAllChannelScan can point
  // page_ to a record of the other table later.
  page_ = tvcore::FindPage(tables.QuickScanTable(), tables.PageId());
  const HWND list = GetDlgItem(Handle(), kChannelList);
  SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_TWOCLICKACTIVATE);
  images_ = MakeStateImages({kIconNotChecked, kIconChecked});
  SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_));
  InsertColumn(list, 0, kStrColumnStatus, 30);
  InsertColumn(list, 1, kStrColumnNumber, 40);
  InsertColumn(list, 2, kStrColumnChannelName, 150);
  InsertColumn(list, 3, kStrColumnFrequency, 100);
  FillChannelList();
  EnableItem(kAddButton, page_ != nullptr);
  EnableItem(kEditButton, false);
  EnableItem(kDeleteButton, false);
  edited_ = false;
}

// Inserting creates the row with its state picture and number. Otherwise just the name and the
// frequency are rewritten, and the picture and number stay as they are.
void CDVBTSettingPage::SetRow(int row, const FreqChannel& channel, bool insert) {
  const HWND list = GetDlgItem(Handle(), kChannelList);
  if (insert) {
    LVITEM item{LVIF_TEXT | LVIF_IMAGE, row, 0, 0, 0, nullptr, 0, channel.servicesFound != 0 ? 1 : 0, 0};
    std::string empty;
    item.pszText = empty.data();
    SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    SetSubItem(list, row, 1, std::to_string(channel.id));
  }
  // The length is determined by FreqNameLength because a name that fills the whole field has no
  // closing zero.
  SetSubItem(list, row, 2, std::string(channel.name, static_cast<std::size_t>(FreqNameLength(channel.name))));
  SetSubItem(list, row, 3, std::to_string(channel.frequencyKHz));
}

// Rebuilds the list in chain order, so that row n is the channel ChannelAt finds for n. Without a
// page the list is empty and both scan buttons are disabled.
void CDVBTSettingPage::FillChannelList() {
  const HWND list = GetDlgItem(Handle(), kChannelList);
  SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
  int row = 0;
  for (const FreqChannel* channel = page_ != nullptr ? page_->firstChannel : nullptr; channel != nullptr;
       channel = channel->next) {
    SetRow(row++, *channel, true);
  }
  EnableItem(kQuickScanButton, page_ != nullptr);
  EnableItem(kAllChannelScanButton, page_ != nullptr);
}

// Prepares a full scan. The order matters: the first program is cleared before the records behind
// it are freed, the location's groups of this kind go next, and the program list is rebuilt last
// from what is left.
void CDVBTSettingPage::ClearForScan(FreqPage* page, int kind) {
  zun::tvcore::ChannelTables& tables = host_.Tables();
  // Nothing the other windows read may point into the records the scan replaces.
  tables.SetFirstProgram(nullptr);
  if (page != nullptr) {
    for (FreqChannel* channel = page->firstChannel; channel != nullptr; channel = channel->next) {
      FreeChannelPrograms(channel);
    }
  }
  RemoveGroups(tables.Groups(), tables.PageId(), kind);
  tables.RebuildProgramList();
}

// The same button starts and stops. While the worker runs, a click stops it and finishes the scan
// with what was found so far; the worker's posted end message then restores the controls.
void CDVBTSettingPage::OnQuickScan() {
  scan_row_ = 0;
  if (!worker_.Done()) {
    StopAndWait();
    return;
  }
  zun::tvcore::ChannelTables& tables = host_.Tables();
  tables.SetIsAllChannelScan(0);
  scanning_ = true;
  SetScanState(false);
  // After an all channel scan page_ may belong to the other table, so it is looked up again in the
  // table this scan fills.
  page_ = tvcore::FindPage(tables.QuickScanTable(), tables.PageId());
  tables.SelectPage(tables.PageId());
  increment_ = IsDlgButtonChecked(Handle(), kIncrementCheck) == BST_CHECKED;
  // An incremental scan keeps the programs and groups already there and just detaches the first
  // program while the records change.
  if (increment_) {
    tables.SetFirstProgram(nullptr);
  } else {
    ClearForScan(page_, GROUP_KIND_QUICK_SCAN);
  }
  host_.SetScanRunning(true);
  // The flag is set before the worker starts, so even a scan that ends at once is still finished.
  finish_pending_ = true;
  worker_.StartQuickScan(page_, tables.Groups(), increment_);
  scanned_ = true;
}

// Takes over the result of a quick scan, whether it ran to its end or was stopped. The channels'
// programs are chained into one list, whose head becomes the tables' first program. A full scan
// appends a new group made from that list; an incremental one selects the group through
// SelectScanGroup. The host's running flag is cleared after the tables are saved.
void CDVBTSettingPage::FinishScan() {
  // Cleared first, because the end message, StopAndWait and the destructor all test it before they
  // call this method.
  finish_pending_ = false;
  zun::tvcore::ChannelTables& tables = host_.Tables();
  FreqProgram* first = ChainPagePrograms(page_);
  tables.SelectPage(page_ != nullptr ? page_->id : tables.PageId());
  tables.SetFirstProgram(first);
  const int kind = tables.IsAllChannelScan() != 0 ? GROUP_KIND_OTHER : GROUP_KIND_QUICK_SCAN;
  if (increment_) {
    tvcore::SelectScanGroup(tables.Groups(), page_, kind);
  } else {
    tvcore::AppendScanGroup(tables.Groups(), page_, kind, first);
  }
  tables.RebuildProgramList();
  // Only a full scan moves the current program to the head of the rebuilt list, and an empty list
  // leaves it alone.
  if (!increment_ && tables.ProgramList() != nullptr) tables.SetCurrentProgram(tables.ProgramList());
  tables.SaveChannelTables();
  host_.SetScanRunning(false);
}

// Does nothing but join when no scan runs. When the worker is done but its end message has not
// been handled, the scan is finished here.
void CDVBTSettingPage::StopAndWait() {
  // The worker reports by posted messages; the wait keeps handling them.
  while (!worker_.Done()) {
    worker_.Stop();
    zun::ui::DispatchFor(kWaitStepMs);
  }
  worker_.Join();
  if (finish_pending_) FinishScan();
}

void CDVBTSettingPage::SetScanState(bool idle) {
  SetDlgItemText(Handle(), kQuickScanButton, ChannelString(idle ? kStrQuickScan : kStrStop).c_str());
  // Quick Scan is missing from this list because it has to stay usable as the Stop button during a
  // scan.
  for (int id : {kAddButton, kIncrementCheck, kAdvancedButton, kAllChannelScanButton, kChannelList}) {
    EnableItem(id, idle);
  }
  // As a click on the row would: a channel a scan found services on is neither edited nor
  // deleted (the scan leaves the last channel it tuned selected).
  const FreqChannel* selected = selected_row_ >= 0 ? ChannelAt(page_, selected_row_) : nullptr;
  const bool editable = idle && selected != nullptr && selected->servicesFound == 0;
  EnableItem(kEditButton, editable);
  EnableItem(kDeleteButton, editable);
  host_.EnableSheetTabs(idle);
  // This comes last because it can override the state just given to the two scan buttons. With
  // "increment scan" ticked and the quick scan table in use, All Channel Scan is disabled again
  // even when the page is idle.
  OnIncrementScan();
}

// An incremental scan adds to the table in use, so just the button of the matching scan is
// enabled: with IsAllChannelScan at 0 that is Quick Scan, otherwise All Channel Scan. Without the
// tick both are enabled if there is a page, but not during a scan, when SetScanState has set them.
void CDVBTSettingPage::OnIncrementScan() {
  increment_ = IsDlgButtonChecked(Handle(), kIncrementCheck) == BST_CHECKED;
  const bool have_page = page_ != nullptr;
  if (!increment_) {
    if (scanning_) return;
    EnableItem(kQuickScanButton, have_page);
    EnableItem(kAllChannelScanButton, have_page);
    return;
  }
  const bool all_channel = host_.Tables().IsAllChannelScan() != 0;
  EnableItem(kQuickScanButton, have_page && !all_channel);
  EnableItem(kAllChannelScanButton, have_page && all_channel);
}

// True means the user chose OK, upon which OnKillActive and OnApply return false. The edit mark is
// cleared with either answer, so the question comes once for each round of changes.
bool CDVBTSettingPage::AskAboutChangedTable() {
  const int answer =
      MessageBox(Handle(), ChannelString(kStrTableChanged).c_str(), kDvbtCaption, MB_OKCANCEL | MB_ICONWARNING);
  edited_ = false;
  return answer == IDOK;
}

bool CDVBTSettingPage::OnKillActive() {
  if (edited_ && AskAboutChangedTable()) return false;
  return true;
}

bool CDVBTSettingPage::OnApply() {
  char value[16];
  std::snprintf(value, sizeof value, "%u", static_cast<unsigned>(location_id_));
  // The location is written before the question below, so it is stored whatever the answer is.
  WritePrivateProfileString("SATE_INFO", "nPage", value, host_.Settings().File().c_str());
  if (edited_ && AskAboutChangedTable()) return false;
  return true;
}

void CDVBTSettingPage::OnOK() {
  // A running scan is ended and its result linked and saved before the host is told that the
  // tables changed.
  StopAndWait();
  if (scanned_) {
    host_.SetTablesChanged();
    host_.SetScanRan();
  }
}

void CDVBTSettingPage::OnCancel() {
  StopAndWait();
  // A scan tuned the card away from the program watched (its last channel may carry
  // nothing): the restored tables' current program is selected again, or the picture
  // stays frozen on what the scan left.
  if (scanned_) host_.SetScanRan();
}

void CDVBTSettingPage::OnClickChannel(int row) {
  if (row < 0) return;
  selected_row_ = row;
  const FreqChannel* channel = ChannelAt(page_, row);
  // A channel with services found is neither edited nor deleted, as its programs are linked into
  // the tables' lists.
  const bool editable = channel != nullptr && channel->servicesFound == 0;
  EnableItem(kEditButton, editable);
  EnableItem(kDeleteButton, editable);
}

void CDVBTSettingPage::OnAddChannel() {
  if (page_ == nullptr) return;
  // The proposed name is the number the new channel will have: on a page with 5 channels it is
  // "6#".
  CChannelEditDlg dialog(std::to_string(page_->channelCount + 1) + "#", 0);
  if (dialog.DoModal(Handle()) != IDOK) return;
  FreqChannel* channel = AddChannel(page_, dialog.Name(), dialog.Frequency());
  if (channel == nullptr) return;
  // The new channel is the last of the chain, and channelCount includes it by now, so its row is
  // the count less one.
  SetRow(page_->channelCount - 1, *channel, true);
  edited_ = true;
}

void CDVBTSettingPage::OnEditChannel() {
  FreqChannel* channel = ChannelAt(page_, selected_row_);
  if (channel == nullptr) return;
  CChannelEditDlg dialog(std::string(channel->name, static_cast<std::size_t>(FreqNameLength(channel->name))),
                         channel->frequencyKHz);
  if (dialog.DoModal(Handle()) == IDOK) {
    channel->frequencyKHz = dialog.Frequency();
    // The array starts zeroed and is copied whole, so nothing of a longer old name remains. A name
    // longer than the field is cut to its size.
    std::array<char, FREQ_NAME_BYTES> name{};
    dialog.Name().copy(name.data(), name.size());
    std::copy(name.begin(), name.end(), channel->name);
    edited_ = true;
  }
  SetRow(selected_row_, *channel, false);
}

void CDVBTSettingPage::OnDeleteChannel() {
  FreqChannel* channel = ChannelAt(page_, selected_row_);
  // The check is repeated here because, after a deletion, the next channel moves into the selected
  // row while the button stays enabled, and that channel may have services.
  if (channel == nullptr || channel->servicesFound != 0) return;
  const HWND list = GetDlgItem(Handle(), kChannelList);
  // Read before DeleteChannel, after which the record must not be used.
  const bool was_last = channel->next == nullptr;
  host_.Tables().SetFirstProgram(nullptr);
  DeleteChannel(page_, channel);
  // The chain is built anew because the deleted channel may have been part of the old one.
  host_.Tables().SetFirstProgram(ChainPagePrograms(page_));
  edited_ = true;
  SendMessage(list, LVM_DELETEITEM, static_cast<WPARAM>(selected_row_), 0);
  const int rows = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  // The rows after the deleted one move up and are renumbered. Deleting row 2 of five rows leaves
  // rows 2 and 3 to correct, which become numbers 3 and 4.
  for (int row = selected_row_; row < rows; ++row) SetSubItem(list, row, 1, std::to_string(row + 1));
  if (was_last) {
    selected_row_ = -1;
    EnableItem(kEditButton, false);
    EnableItem(kDeleteButton, false);
  }
}

// Location, lock time and scan mode are taken over only when the dialog ends with OK. Choosing
// another location also switches back to the quick scan table and shows that location's channels.
void CDVBTSettingPage::OnAdvanced() {
  zun::tvcore::ChannelTables& tables = host_.Tables();
  CAdvancedSetupDlg dialog(scan_mode_, tables.QuickScanTable(), tables.PageId(), host_.LockTime(),
                           host_.Settings().LockTimeRange());
  if (dialog.DoModal(Handle()) != IDOK) return;
  location_id_ = dialog.PageId();
  if (location_id_ != tables.PageId()) {
    tables.SetIsAllChannelScan(0);
    tables.SelectPage(location_id_);
    page_ = tables.CurrentPageRecord();
    if (page_ != nullptr) host_.SetAnalogStandard(FreqPageVideoStandard(page_));
    // The location's first quick scan group becomes the current one. If there is none, the current
    // group is null and its id 0, so the old location's group does not stay selected.
    GroupEntry* group = nullptr;
    for (GroupEntry* each = tables.Groups() != nullptr ? tables.Groups()->firstGroup : nullptr; each != nullptr;
         each = each->next) {
      if (each->pageId == location_id_ && each->kind == GROUP_KIND_QUICK_SCAN) {
        group = each;
        break;
      }
    }
    if (tables.Groups() != nullptr) {
      tables.Groups()->currentGroup = group;
      tables.Groups()->currentGroupId = group != nullptr ? group->id : 0;
    }
    tables.RebuildProgramList();
    FillChannelList();
  }
  // LockTime returns a reference, so this assignment changes the host's own value.
  host_.LockTime() = dialog.LockTime();
  scan_mode_ = dialog.ScanMode();
}

// A full scan fills a copy of the page that belongs to no table, so cancelling it leaves the
// stored channels as they were. An incremental scan works directly on the location's page in the
// all channel table, which is created and appended first if it is missing.
void CDVBTSettingPage::OnAllChannelScan() {
  zun::tvcore::ChannelTables& tables = host_.Tables();
  const bool increment = IsDlgButtonChecked(Handle(), kIncrementCheck) == BST_CHECKED;
  FreqPage* current = tvcore::FindPage(tables.ActiveTable(), tables.PageId());
  // If the active table lacks the location, the page shown serves as the model for the copy.
  if (current == nullptr) current = page_;
  FreqPage* target = nullptr;
  if (increment) {
    target = tvcore::FindPage(tables.AllChannelTable(), tables.PageId());
    if (target == nullptr) {
      target = CopyPageWithoutChannels(current);
      AppendPage(tables.AllChannelTable(), target);
    }
  } else {
    target = CopyPageWithoutChannels(current);
  }
  if (target == nullptr) return;
  // Set before the dialog opens and whatever its result, because even a cancelled scan may have
  // tuned the card elsewhere; OnOK and OnCancel then have the host tune again.
  scanned_ = true;
  // The program lists must not point into records the scan may free.
  if (!increment) tables.SetFirstProgram(ChainPagePrograms(tvcore::FindPage(tables.ActiveTable(), tables.PageId())));
  host_.SetScanRunning(true);
  CAllChannelScanDlg dialog(host_, target, scan_mode_, increment);
  const INT_PTR result = dialog.DoModal(Handle());
  host_.SetScanRunning(false);
  if (increment) {
    if (result != IDOK) return;
    // The flag is set before the page is selected, the same order as in OnQuickScan and
    // OnAdvanced.
    tables.SetIsAllChannelScan(1);
    tables.SelectPage(target->id);
    page_ = target;
    FreqProgram* first = ChainPagePrograms(target);
    tables.SetFirstProgram(first);
    tvcore::SelectScanGroup(tables.Groups(), target, GROUP_KIND_OTHER);
    tables.RebuildProgramList();
    tables.SaveChannelTables();
    FillChannelList();
    return;
  }
  if (result != IDOK) {
    // The copy was not handed to any table, so it is still owned here and has to be freed.
    FreePage(target);
    return;
  }
  tables.SetIsAllChannelScan(1);
  tables.SetFirstProgram(nullptr);
  // From here on the table holds the page, and the returned record is used in place of target. The
  // first program is cleared beforehand because the location's earlier page may be replaced.
  FreqPage* adopted = AdoptAllChannelCopy(tables.AllChannelTable(), target);
  // The groups of an earlier all channel scan go before the new one is appended, or the location
  // would keep both.
  RemoveGroups(tables.Groups(), adopted->id, GROUP_KIND_OTHER);
  tables.SelectPage(adopted->id);
  page_ = adopted;
  FreqProgram* first = ChainPagePrograms(adopted);
  tables.SetFirstProgram(first);
  tvcore::AppendScanGroup(tables.Groups(), adopted, GROUP_KIND_OTHER, first);
  tables.RebuildProgramList();
  // A scan that leaves the program list empty does not change the current program.
  if (tables.ProgramList() != nullptr) tables.SetCurrentProgram(tables.ProgramList());
  tables.SaveChannelTables();
  FillChannelList();
}

}  // namespace zun::channels
