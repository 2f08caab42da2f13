/*
 * Runs the page that has the graph dump data to a file of a chosen size and shows the progress.
 * path_ names the file, and the free space on its drive gives the sizes in UpdateSizes. OnStart
 * opens the dump with path_ and chosen_mb_ and starts a timer; each tick asks the graph for the
 * bytes written, and OnTimer calls OnStop itself once the size is reached. While a dump runs, only
 * Stop is enabled among the controls that EnableIdle switches, so path and size hold still.
 */
#include "pages/dump_page.h"

#include <optional>
#include <vector>

#include "pages/pages_strings.h"
#include "ui/common_dialogs.h"
#include "win/paths.h"

namespace zun::pages {
namespace {

using zun::ui::ControlKind;

constexpr UINT kStrZeroSize = 61282;
constexpr UINT kStrSaveAs = 61283;
constexpr UINT kStrFinished = 61285;
// The end of a dump is noticed at a tick, so it can be seen up to about a second late.
constexpr UINT kTimerMs = 1000;

zun::ui::DialogTemplate DumpPageTemplate() {
  zun::ui::DialogTemplate page;
  page.id = kDumpPageId;
  page.caption = "Dump Data";
  page.width = 252;
  page.height = 180;
  page.controls = {
      {ControlKind::Static, IDC_STATIC, "Drive:", 7, 10, 40, 10},
      {ControlKind::ComboBox, kDumpDrives, "", 50, 8, 190, 80, CBS_DROPDOWNLIST | WS_TABSTOP},
      {ControlKind::Static, IDC_STATIC, "Path:", 7, 30, 40, 10},
      {ControlKind::Edit, kDumpPath, "", 50, 28, 160, 13, ES_AUTOHSCROLL | ES_READONLY},
      {ControlKind::PushButton, kDumpBrowse, "...", 216, 28, 24, 13, WS_TABSTOP},
      {ControlKind::Static, IDC_STATIC, "File Size:", 7, 52, 40, 10},
      {ControlKind::Slider, kDumpSize, "", 50, 50, 140, 14, TBS_HORZ | TBS_NOTICKS | WS_TABSTOP},
      {ControlKind::Static, kDumpChosenText, "", 196, 52, 48, 10},
      {ControlKind::Static, kDumpLowText, "", 50, 66, 50, 10},
      {ControlKind::Static, kDumpHighText, "", 140, 66, 50, 10, SS_RIGHT},
      {ControlKind::PushButton, kDumpStart, "Start", 50, 86, 60, 14, WS_TABSTOP},
      {ControlKind::PushButton, kDumpStop, "Stop", 130, 86, 60, 14, WS_TABSTOP},
      {ControlKind::Progress, kDumpProgress, "", 7, 110, 238, 12},
      {ControlKind::Static, kDumpWrittenText, "", 7, 128, 100, 10},
  };
  return page;
}

// Gives no value when the drive cannot be read, which keeps that case apart from a full drive with
// 0 bytes. The figure is the space available to the current user, which a quota can make smaller
// than the free space of the drive.
std::optional<std::uint64_t> FreeBytes(const std::string& root) {
  ULARGE_INTEGER available{};
  if (GetDiskFreeSpaceEx(root.c_str(), &available, nullptr, nullptr) == FALSE) return std::nullopt;
  return available.QuadPart;
}

std::string MegabyteText(int mb) {
  return std::to_string(mb) + " MB";
}

}  // namespace

CDumpData::CDumpData(PagesHost& host) : PropertyPage(DumpPageTemplate()), host_(host) {}

// The timer is stopped before its window goes. The handle is null if the page has no window. A
// running dump is not stopped here.
CDumpData::~CDumpData() {
  if (Handle() != nullptr) KillTimer(Handle(), kDumpTimer);
  Destroy();
}

void CDumpData::EnableIdle(bool idle) {
  for (const int id : {kDumpDrives, kDumpSize, kDumpBrowse, kDumpStart}) {
    EnableWindow(GetDlgItem(Handle(), id), idle ? TRUE : FALSE);
  }
  EnableWindow(GetDlgItem(Handle(), kDumpStop), idle ? FALSE : TRUE);
  // The loop has just enabled the slider with the rest; this turns it off again when there is no
  // size to choose.
  if (idle) EnableWindow(GetDlgItem(Handle(), kDumpSize), chosen_mb_ > 0 ? TRUE : FALSE);
}

void CDumpData::OnInitDialog() {
  const HWND h = Handle();
  const std::vector<char> letters = DumpDriveLetters(GetLogicalDrives(), [](char letter) {
    const char root[] = {letter, ':', '\\', '\0'};
    return GetDriveType(root);
  });
  SendDlgItemMessage(h, kDumpDrives, CB_RESETCONTENT, 0, 0);
  for (const char letter : letters) {
    const std::string root{letter, ':', '\\'};
    // The first three characters of an item must be the drive's root, such as "D:\", because
    // OnBrowse compares them with the start of the path.
    const std::string item = DumpDriveItem(letter, FreeMegabytes(FreeBytes(root)));
    SendDlgItemMessage(h, kDumpDrives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
  SendDlgItemMessage(h, kDumpDrives, CB_SETCURSEL, 0, 0);
  // Without any drive the path is empty, and UpdateSizes then counts 0 MB of free space.
  path_ = letters.empty() ? std::string() : DumpPathOf(std::string{letters.front(), ':', '\\'});
  UpdateSizes();
  // Comes after UpdateSizes, since it reads the chosen_mb_ set there.
  EnableIdle(true);
  host_.SetDumpRunning(false);
}

// Works out the size limits afresh from the drive at the start of path_, so a size chosen earlier
// is lost. For "D:\x.dmp" the free space of "D:\" counts; a path shorter than three characters
// counts as 0 MB. The progress of an earlier dump is cleared too.
void CDumpData::UpdateSizes() {
  const HWND h = Handle();
  SetDlgItemText(h, kDumpPath, path_.c_str());
  const DumpSizes sizes = DumpSizesFor(path_.size() >= 3 ? FreeMegabytes(FreeBytes(path_.substr(0, 3))) : 0);
  chosen_mb_ = sizes.chosen;
  largest_mb_ = sizes.largest;
  SetDlgItemText(h, kDumpChosenText, MegabyteText(chosen_mb_).c_str());
  if (sizes.slider_enabled) {
    SetDlgItemText(h, kDumpLowText, MegabyteText(chosen_mb_).c_str());
    SetDlgItemText(h, kDumpHighText, MegabyteText(largest_mb_).c_str());
    // Both ends travel in one value as 16-bit words, so largest_mb_ has to fit in 16 bits.
    SendDlgItemMessage(h, kDumpSize, TBM_SETRANGE, TRUE, MAKELPARAM(kDumpMinMb, largest_mb_));
    SendDlgItemMessage(h, kDumpSize, TBM_SETPOS, TRUE, kDumpMinMb);
  } else {
    SetDlgItemText(h, kDumpLowText, "");
    SetDlgItemText(h, kDumpHighText, "");
  }
  EnableWindow(GetDlgItem(h, kDumpSize), sizes.slider_enabled ? TRUE : FALSE);
  SendDlgItemMessage(h, kDumpProgress, PBM_SETPOS, 0, 0);
  SetDlgItemText(h, kDumpWrittenText, "");
}

void CDumpData::OnStart() {
  const HWND h = Handle();
  // A size of 0 leaves nothing to dump, so the user is told and the page stays idle.
  if (chosen_mb_ == 0) {
    MessageBox(h, PagesText(kStrZeroSize).c_str(), kProgramCaption, MB_OK);
    return;
  }
  // The bar's range is in megabytes, so OnTimer can pass its count straight on as the position: 50
  // of 200 MB fills a quarter.
  SendDlgItemMessage(h, kDumpProgress, PBM_SETRANGE32, 0, chosen_mb_);
  SendDlgItemMessage(h, kDumpProgress, PBM_SETPOS, 0, 0);
  dumping_ = true;
  EnableIdle(false);
  SetTimer(h, kDumpTimer, kTimerMs);
  PageGraph* graph = host_.Graph();
  // A dump that cannot open (no dump interface, a file that cannot be made) shows the
  // dumping state without the flag, so the setup's end has nothing to stop.
  if (graph != nullptr && graph->DumpOpen(path_.c_str(), chosen_mb_) != 0 && graph->DumpStart() != 0) {
    host_.SetDumpRunning(true);
  }
}

// Serves both the Stop button and a dump that has reached its size. Path, size and the text with
// the last count are left alone, so Start can run again with the same choice.
void CDumpData::OnStop() {
  const HWND h = Handle();
  if (PageGraph* graph = host_.Graph()) graph->DumpStop();
  KillTimer(h, kDumpTimer);
  dumping_ = false;
  EnableIdle(true);
  SendDlgItemMessage(h, kDumpProgress, PBM_SETPOS, 0, 0);
  host_.SetDumpRunning(false);
}

void CDumpData::OnTimer() {
  PageGraph* graph = host_.Graph();
  const LONGLONG bytes = graph != nullptr ? graph->DumpGetBytes() : 0;
  // With no graph or nothing written yet there is no progress to show, and the texts stay as they
  // are.
  if (bytes == 0) return;
  const int mb = WrittenMegabytes(bytes);
  SetDlgItemText(Handle(), kDumpWrittenText, MegabyteText(mb).c_str());
  SendDlgItemMessage(Handle(), kDumpProgress, PBM_SETPOS, static_cast<WPARAM>(mb), 0);
  if (DumpFinished(bytes, chosen_mb_)) {
    // Stops first, because a message box runs its own message loop: with the timer still alive,
    // further ticks would open another box each second.
    OnStop();
    MessageBox(Handle(), PagesText(kStrFinished).c_str(), kProgramCaption, MB_OK);
  }
}

void CDumpData::OnBrowse() {
  std::string filter = PagesText(61284);
  // "|" separates the filter's pairs; the request wants zeros.
  for (char& c : filter) {
    if (c == '|') c = '\0';
  }
  const std::string title = PagesText(kStrSaveAs);
  // This buffer offers the proposed name and also receives the chosen path. It starts out full of
  // zeros, so the copied name needs no terminator of its own.
  std::vector<char> file(MAX_PATH, '\0');
  const std::string proposed = "DVBTData";
  proposed.copy(file.data(), proposed.size());
  OPENFILENAME request{sizeof(OPENFILENAME),
                       Handle(),
                       filter.c_str(),
                       1,
                       file.data(),
                       static_cast<DWORD>(file.size()),
                       nullptr,
                       title.c_str(),
                       OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                       "dmp"};
  // On cancel the path, the list and the size stay unchanged.
  if (GetSaveFileName(&request) == FALSE) return;
  path_ = file.data();
  const int count = static_cast<int>(SendDlgItemMessage(Handle(), kDumpDrives, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char item[128] = {};
    SendDlgItemMessage(Handle(), kDumpDrives, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
    // Moves the drive list to the chosen file's drive, so "d:\a.dmp" matches the row that starts
    // with "D:\". If no row matches, the list keeps its selection and path_ is used all the same.
    if (path_.size() >= 3 && zun::win::EqualsIgnoreCase(std::string(item).substr(0, 3), path_.substr(0, 3))) {
      SendDlgItemMessage(Handle(), kDumpDrives, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      break;
    }
  }
  UpdateSizes();
}

INT_PTR CDumpData::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return TRUE;
    case WM_TIMER:
      if (wParam == kDumpTimer) OnTimer();
      return TRUE;
    case WM_HSCROLL:
      // The position is read from the slider itself, since the message carries one only for thumb
      // moves. The test for a size above 0 keeps a disabled slider from setting one.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(Handle(), kDumpSize) && chosen_mb_ > 0) {
        chosen_mb_ = static_cast<int>(SendDlgItemMessage(Handle(), kDumpSize, TBM_GETPOS, 0, 0));
        SetDlgItemText(Handle(), kDumpChosenText, MegabyteText(chosen_mb_).c_str());
      }
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      // This comes from a choice by the user; CB_SETCURSEL sends no such notification, so the
      // selection made in OnBrowse does not replace the browsed path.
      if (id == kDumpDrives && code == CBN_SELCHANGE) {
        const int index = static_cast<int>(SendDlgItemMessage(Handle(), kDumpDrives, CB_GETCURSEL, 0, 0));
        char item[128] = {};
        SendDlgItemMessage(Handle(), kDumpDrives, CB_GETLBTEXT, static_cast<WPARAM>(index),
                           reinterpret_cast<LPARAM>(item));
        // Choosing a drive discards a browsed file name and returns to the path DumpPathOf gives
        // for that drive.
        path_ = DumpPathOf(item);
        UpdateSizes();
        return TRUE;
      }
      if (code != BN_CLICKED) break;
      if (id == kDumpStart) OnStart();
      if (id == kDumpStop) OnStop();
      if (id == kDumpBrowse) OnBrowse();
      if (id == kDumpStart || id == kDumpStop || id == kDumpBrowse) return TRUE;
      break;
    }
    default:
      break;
  }
  return PropertyPage::DialogProc(message, wParam, lParam);
}

}  // namespace zun::pages
