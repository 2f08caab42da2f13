/*
 * Runs the first-start quick scan: the user picks a location, a worker scans its channels, and the
 * results become a program group before the tables are saved. A selection in the location list is
 * applied at once to the tables, the host and the settings. The worker answers through posted
 * messages, so DialogProc handles its progress and completion. Once a scan starts, group_pending_
 * stays set until BuildGroup has turned the results into a group, whether the scan ran to its end
 * or was stopped. Exit and destruction both stop the worker and wait for it first.
 */
#include "channelsettings/first_run_dialog.h"

#include <string>

#include "channelsettings/locations.h"
#include "channelsettings/records.h"
#include "channelsettings/strings.h"
#include "tvcore/group_records.h"
#include "ui/message_loop.h"
#include "win/profile.h"
#include "win/strings.h"
#include "win/uncounted_box.h"

namespace zun::channels {
namespace {

using zun::ui::ControlKind;

// The worker's progress report, posted to the dialog.
constexpr UINT kMsgProgress = WM_USER + 106;
// How often a wait for the worker looks again, dispatching messages in between.
constexpr UINT kWaitStepMs = 10;

// The list has no LBS_SORT, so its rows stay in the order OnInitDialog adds them, and LBS_NOTIFY
// makes it report selection changes. Exit carries IDOK, which DialogProc routes to OnExit.
zun::ui::DialogTemplate FirstRunTemplate() {
  zun::ui::DialogTemplate dialog;
  dialog.id = kFirstRunDialogId;
  dialog.caption = "Scan";
  dialog.width = 200;
  dialog.height = 150;
  dialog.controls = {
      {ControlKind::ListBox, kLocationList, "", 8, 8, 184, 84, WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY},
      {ControlKind::Progress, kFirstRunProgress, "", 8, 98, 184, 10},
      {ControlKind::Static, kFirstRunText, "", 8, 112, 184, 10},
      {ControlKind::PushButton, kFirstRunScanButton, "Scan", 40, 128, 54, 14, WS_TABSTOP},
      {ControlKind::DefPushButton, IDOK, "Exit", 106, 128, 54, 14, WS_TABSTOP},
  };
  return dialog;
}

// Gives an empty string when no row is selected. LB_GETTEXTLEN leaves out the terminator that
// LB_GETTEXT writes, so a 5-character name needs a 6-byte buffer, cut back to 5 afterwards.
std::string SelectedText(HWND list) {
  const LRESULT index = SendMessage(list, LB_GETCURSEL, 0, 0);
  if (index == LB_ERR) return {};
  const LRESULT length = SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == LB_ERR) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

CScanDlg::CScanDlg(ChannelSettingsHost& host)
    : Dialog(FirstRunTemplate()), ScanEvents(), host_(host), worker_(host.Scanner(), *this) {}

// The worker reports to this object and posts to its window, so it has to be joined before the
// window goes away.
CScanDlg::~CScanDlg() {
  StopAndWait();
  Destroy();
}

// Rows count from 0, the bar counts channels done: row 0 moves it to 1, and the last of 40
// channels, row 39, brings it to 40.
void CScanDlg::ChannelScanned(int row, bool /*found*/) {
  PostMessage(Handle(), kMsgProgress, static_cast<WPARAM>(row + 1), 0);
}

void CScanDlg::Finished() {
  PostMessage(Handle(), WM_ZUN_FIRSTSCAN_DONE, 0, 0);
}

INT_PTR CScanDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return TRUE;
    case kMsgProgress:
      SendDlgItemMessage(Handle(), kFirstRunProgress, PBM_SETPOS, wParam, 0);
      return TRUE;
    case WM_ZUN_FIRSTSCAN_DONE:
      OnScanDone();
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kLocationList:
          if (HIWORD(wParam) == LBN_SELCHANGE) OnLocationChange();
          return TRUE;
        case kFirstRunScanButton:
          OnScan();
          return TRUE;
        case IDOK:
          OnExit();
          return TRUE;
        case IDCANCEL:
          // Esc does nothing: the first run ends only through Exit.
          return TRUE;
        default:
          break;
      }
      break;
    // Closing is swallowed, so leaving goes through OnExit, which waits for the worker and saves.
    case WM_CLOSE:
      return TRUE;
    default:
      break;
  }
  return Dialog::DialogProc(message, wParam, lParam);
}

void CScanDlg::ShowNoTable() {
  MessageBox(Handle(), ChannelString(kStrNoTable).c_str(), kDvbtCaption, MB_ICONWARNING);
}

// The page must not be null. Its video standard goes to the host and the settings together, so the
// two stay in step with the selected page.
void CScanDlg::ChooseLocation(const FreqPage* page) {
  zun::tvcore::ChannelTables& tables = host_.Tables();
  tables.SelectPage(page->id);
  const int standard = FreqPageVideoStandard(page);
  host_.SetAnalogStandard(standard);
  host_.Settings().SetVideoSystem(standard);
}

void CScanDlg::OnInitDialog() {
  zun::tvcore::ChannelTables& tables = host_.Tables();
  FreqTable* table = tables.QuickScanTable();
  // A table without locations is what a missing table file reads as.
  if (table == nullptr || table->firstPage == nullptr) {
    ShowNoTable();
    return;
  }
  // Sorting relinks the table itself, so the list rows and the later walk over the pages share one
  // order.
  SortPagesByName(table);
  const HWND list = GetDlgItem(Handle(), kLocationList);
  for (const FreqPage* page = table->firstPage; page != nullptr; page = page->next) {
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(PageName(page).c_str()));
  }
  // A page for the user's language replaces the page selected so far; without one, the earlier
  // selection stands and is the one highlighted below.
  if (const FreqPage* page = PageOfLanguage(table, GetUserDefaultLangID()); page != nullptr) ChooseLocation(page);
  if (tables.PageId() > 0) {
    int index = 0;
    for (const FreqPage* page = table->firstPage; page != nullptr; page = page->next, ++index) {
      if (page->id == tables.PageId()) {
        // The row number equals the page's place in the chain, because the rows were added in
        // chain order without sorting.
        SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        break;
      }
    }
  }
}

void CScanDlg::OnLocationChange() {
  const FreqPage* page = PageNamed(host_.Tables().QuickScanTable(), SelectedText(GetDlgItem(Handle(), kLocationList)));
  if (page != nullptr) ChooseLocation(page);
}

void CScanDlg::OnScan() {
  if (!worker_.Done()) return;
  EnableWindow(GetDlgItem(Handle(), kFirstRunScanButton), FALSE);
  EnableWindow(GetDlgItem(Handle(), kLocationList), FALSE);
  zun::tvcore::ChannelTables& tables = host_.Tables();
  FreqPage* page = PageNamed(tables.QuickScanTable(), SelectedText(GetDlgItem(Handle(), kLocationList)));
  if (page == nullptr) {
    ShowNoTable();
    return;
  }
  // The quick-scan table is the active one before the page is looked up in it.
  tables.SetIsAllChannelScan(0);
  tables.SelectPage(page->id);
  page_ = page;
  // Nothing the other windows read may point into the records the scan replaces.
  tables.SetFirstProgram(nullptr);
  for (FreqChannel* channel = page->firstChannel; channel != nullptr; channel = channel->next) {
    FreeChannelPrograms(channel);
  }
  RemoveGroups(tables.Groups(), page->id, GROUP_KIND_QUICK_SCAN);
  tables.RebuildProgramList();
  // The current program may be one of the records just freed, so it is dropped until BuildGroup
  // picks a new one.
  tables.SetCurrentProgram(nullptr);
  SendDlgItemMessage(Handle(), kFirstRunProgress, PBM_SETRANGE32, 0, page->channelCount);
  SendDlgItemMessage(Handle(), kFirstRunProgress, PBM_SETPOS, 0, 0);
  host_.LockTime() = kFirstRunLockTimeMs;
  host_.SetScanRunning(true);
  // Marks results that still need a group; OnScanDone or StopAndWait, whichever gets there first,
  // builds it.
  group_pending_ = true;
  worker_.StartQuickScan(page, tables.Groups(), false);
}

// Needs the worker joined, since it links the records the worker filled. The flag is cleared
// first, so a completion message handled after StopAndWait does not append a second group. The
// current program is taken after the rebuild, so it comes from the new list.
void CScanDlg::BuildGroup() {
  group_pending_ = false;
  zun::tvcore::ChannelTables& tables = host_.Tables();
  FreqProgram* first = ChainPagePrograms(page_);
  tables.SetFirstProgram(first);
  tvcore::AppendScanGroup(tables.Groups(), page_, GROUP_KIND_QUICK_SCAN, first);
  tables.RebuildProgramList();
  tables.SetCurrentProgram(tables.ProgramList());
  host_.SetScanRunning(false);
}

void CScanDlg::OnScanDone() {
  worker_.Join();
  if (group_pending_) BuildGroup();
  // While Exit is waiting, its message loop can deliver the completion message; a box here would
  // hold up the exit.
  if (exiting_) return;
  zun::win::UncountedMessageBox(Handle(), ChannelString(kStrFirstScanFinished).c_str(),
                                ChannelString(kStrTvTitle).c_str(), MB_OK);
  SendDlgItemMessage(Handle(), kFirstRunProgress, PBM_SETPOS, 0, 0);
}

void CScanDlg::StopAndWait() {
  // The worker reports by posted messages; the wait keeps handling them.
  while (!worker_.Done()) {
    worker_.Stop();
    zun::ui::DispatchFor(kWaitStepMs);
  }
  worker_.Join();
  if (group_pending_) BuildGroup();
}

void CScanDlg::OnExit() {
  // A second Exit while the first one waits for the worker does nothing.
  if (exited_) return;
  // Set before the wait, because StopAndWait dispatches messages and a second click could re-enter
  // this method.
  exited_ = true;
  exiting_ = true;
  // The tables are saved only once the worker has left them.
  StopAndWait();
  host_.Tables().SaveChannelTables();
  finished_ = true;
  const std::string& file = host_.Settings().File();
  WritePrivateProfileString("SHOW_WELCOM", "FIRSTRUN", "1", file.c_str());
  host_.Settings().SetIsAllChannelScan(0);
  End(IDOK);
}

}  // namespace zun::channels
