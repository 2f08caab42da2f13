/*
 * Runs a scan of one page's frequency range in a modal dialog and shows how far it has come. The
 * worker's reports arrive as calls on the dialog, which posts them to its own window, so the
 * controls are updated from DialogProc. Scan starts the worker; Exit and Escape stop it and wait
 * before the dialog ends, because the worker holds references to the dialog and the page. The
 * result tells the caller whether to take over what was found.
 */
#include "channelsettings/all_channel_dialog.h"

#include <string>

#include "channelsettings/records.h"
#include "channelsettings/scan_plan.h"
#include "channelsettings/strings.h"
#include "ui/message_loop.h"

namespace zun::channels {
namespace {

using zun::ui::ControlKind;

constexpr UINT kWaitStepMs = 10;
// The pause after Exit before the dialog ends (the tuner settles).
constexpr UINT kExitSettleMs = 300;

zun::ui::DialogTemplate AllChannelTemplate() {
  zun::ui::DialogTemplate dialog;
  dialog.id = kAllChannelDialogId;
  dialog.caption = "All Channel Scan";
  dialog.width = 230;
  dialog.height = 140;
  dialog.controls = {
      {ControlKind::Static, kWarningText,
       "Warning:\n\nYou will need to perform All Channel Scan only if the Quick Scan is unable to completely "
       "memorize all channels.\n\n",
       8, 6, 214, 44},
      {ControlKind::Static, kFrequencyText, "", 8, 54, 214, 14},
      {ControlKind::Progress, kScanProgress, "", 8, 72, 214, 12},
      {ControlKind::Static, kStateText, "", 8, 90, 214, 10},
      {ControlKind::DefPushButton, kScanButton, "Scan", 52, 116, 56, 14, WS_TABSTOP},
      {ControlKind::PushButton, kExitButton, "Exit", 122, 116, 56, 14, WS_TABSTOP},
  };
  return dialog;
}

}  // namespace

// The step follows from the scan mode and the page's bandwidth, with 8 MHz assumed when there is
// no page.
CAllChannelScanDlg::CAllChannelScanDlg(ChannelSettingsHost& host, FreqPage* page, int scan_mode, bool increment)
    : Dialog(AllChannelTemplate()),
      ScanEvents(),
      host_(host),
      page_(page),
      increment_(increment),
      step_khz_(AllChannelStepKHz(scan_mode, page != nullptr ? page->bandwidthMHz : 8)),
      worker_(host.Scanner(), *this) {}

// The worker must be joined before the window goes, as it posts to Handle() and reports to this
// object. The font goes last, after the control that uses it.
CAllChannelScanDlg::~CAllChannelScanDlg() {
  StopAndWait();
  Destroy();
  if (frequency_font_ != nullptr) DeleteObject(frequency_font_);
}

void CAllChannelScanDlg::ScanBegun() {
  PostMessage(Handle(), WM_ZUN_SCAN_BEGIN, 1, 0);
}
void CAllChannelScanDlg::FrequencyTried(int step, int frequency_khz) {
  PostMessage(Handle(), WM_ZUN_SCAN_PROGRESS, static_cast<WPARAM>(step), frequency_khz);
}
void CAllChannelScanDlg::ScanEnded() {
  PostMessage(Handle(), WM_ZUN_SCAN_END, 0, 0);
}
void CAllChannelScanDlg::Finished() {
  PostMessage(Handle(), 100, 1, 0);
}

// Whole MHz are shown and the rest is cut off: 177500 kHz appears as 177.
void CAllChannelScanDlg::ShowFrequency(int frequency_khz) {
  const std::string text = std::to_string(frequency_khz / 1000) + " " + ChannelString(kStrMHz);
  SetDlgItemText(Handle(), kFrequencyText, text.c_str());
}

INT_PTR CAllChannelScanDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      scan_started_ = false;
      frequency_font_ =
          CreateFont(kFrequencyFontPixels, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, nullptr);
      SendDlgItemMessage(Handle(), kFrequencyText, WM_SETFONT, reinterpret_cast<WPARAM>(frequency_font_), FALSE);
      // The worker's step number is used directly as the bar position, so the range is computed
      // from the same step width the scan gets.
      SendDlgItemMessage(Handle(), kScanProgress, PBM_SETRANGE32, 0,
                         AllChannelProgressRange(page_->scanStartKHz, page_->scanEndKHz, step_khz_));
      SendDlgItemMessage(Handle(), kScanProgress, PBM_SETPOS, 0, 0);
      ShowFrequency(page_->scanStartKHz);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      // The warning: red on the dialog's own background.
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != kWarningText) break;
      SetTextColor(reinterpret_cast<HDC>(wParam), kWarningColour);
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<INT_PTR>(GetStockObject(HOLLOW_BRUSH));
    case WM_ZUN_SCAN_BEGIN:
      SetDlgItemText(Handle(), kStateText, ChannelString(kStrScanning).c_str());
      return TRUE;
    case WM_ZUN_SCAN_PROGRESS:
      SendDlgItemMessage(Handle(), kScanProgress, PBM_SETPOS, wParam, 0);
      ShowFrequency(static_cast<int>(lParam));
      return TRUE;
    case WM_ZUN_SCAN_END:
      SetDlgItemText(Handle(), kStateText, ChannelString(kStrScanEnded).c_str());
      return TRUE;
    // This is the message Finished posts. Scan is enabled again only after the join, so a new run
    // can't meet the old thread.
    case 100:
      worker_.Join();
      EnableWindow(GetDlgItem(Handle(), kScanButton), TRUE);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kScanButton:
          OnScan();
          return TRUE;
        case kExitButton:
          OnExit();
          return TRUE;
        case IDOK:
          // Enter does nothing here.
          return TRUE;
        case IDCANCEL:
          OnEscape();
          return TRUE;
        default:
          break;
      }
      break;
    case WM_CLOSE:
      OnEscape();
      return TRUE;
    default:
      break;
  }
  return Dialog::DialogProc(message, wParam, lParam);
}

void CAllChannelScanDlg::OnScan() {
  if (!worker_.Done()) return;
  scan_started_ = true;
  EnableWindow(GetDlgItem(Handle(), kScanButton), FALSE);
  // A full scan starts from an empty page, also when it is the second run in the same dialog. An
  // incremental one keeps the channels already there.
  if (!increment_) FreePageChannels(page_);
  SendDlgItemMessage(Handle(), kScanProgress, PBM_SETPOS, 0, 0);
  ShowFrequency(page_->scanStartKHz);
  worker_.StartAllChannelScan(page_, host_.Tables().Groups(), increment_, step_khz_);
}

// Stop is repeated on each turn, and messages are dispatched in between so that the reports the
// worker posts meanwhile are still handled.
void CAllChannelScanDlg::StopAndWait() {
  while (!worker_.Done()) {
    worker_.Stop();
    zun::ui::DispatchFor(kWaitStepMs);
  }
  worker_.Join();
}

void CAllChannelScanDlg::OnExit() {
  EnableWindow(GetDlgItem(Handle(), kExitButton), FALSE);
  // This has to be read before StopAndWait, after which the worker is done in either case.
  const bool was_scanning = !worker_.Done();
  StopAndWait();
  if (was_scanning) zun::ui::DispatchFor(kExitSettleMs);
  // A scan stopped halfway still ends with IDOK, so what it found is kept; without any scan the
  // result is IDCANCEL. OnEscape gives IDCANCEL in both cases.
  End(scan_started_ ? IDOK : IDCANCEL);
}

void CAllChannelScanDlg::OnEscape() {
  EnableWindow(GetDlgItem(Handle(), kExitButton), FALSE);
  StopAndWait();
  End(IDCANCEL);
}

}  // namespace zun::channels
