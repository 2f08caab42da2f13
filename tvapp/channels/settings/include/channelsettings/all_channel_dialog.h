// The "All Channel Scan" dialog: runs the all-channel scan of one page with a progress bar,
// the frequency being tried (in a bold 20-pixel font) and the scan's state under a red
// warning; Exit ends it with OK once a scan was started in it, Esc with Cancel.
#pragma once

#include "channelsettings/scan_worker.h"
#include "channelsettings/settings_host.h"
#include "ui/dialog.h"

namespace zun::channels {

inline constexpr int kAllChannelDialogId = 207;
inline constexpr int kScanButton = 1035;
inline constexpr int kExitButton = 1058;
inline constexpr int kScanProgress = 1034;
inline constexpr int kFrequencyText = 1060;
inline constexpr int kStateText = 1119;
inline constexpr int kWarningText = 2093;
// The warning's colour and the height of the frequency text's font (its cell), in pixels.
inline constexpr COLORREF kWarningColour = RGB(255, 0, 0);
inline constexpr int kFrequencyFontPixels = 20;

inline constexpr UINT WM_ZUN_SCAN_BEGIN = WM_USER + 100;
inline constexpr UINT WM_ZUN_SCAN_END = WM_USER + 101;
inline constexpr UINT WM_ZUN_SCAN_PROGRESS = WM_USER + 102;

class CAllChannelScanDlg : public zun::ui::Dialog, private ScanEvents {
 public:
  // `page` is filled: a copy of the current page, or with increment the all-channel
  // table's own page.
  CAllChannelScanDlg(ChannelSettingsHost& host, FreqPage* page, int scan_mode, bool increment);
  ~CAllChannelScanDlg() override;

  int StepKHz() const { return step_khz_; }
  bool ScanStarted() const { return scan_started_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void ScanBegun() override;
  void FrequencyTried(int step, int frequency_khz) override;
  void ScanEnded() override;
  void Finished() override;

  void OnScan();
  void OnExit();
  void OnEscape();
  void StopAndWait();
  void ShowFrequency(int frequency_khz);

  ChannelSettingsHost& host_;
  FreqPage* page_;
  bool increment_;
  int step_khz_;
  bool scan_started_ = false;
  HFONT frequency_font_ = nullptr;
  ScanWorker worker_;
};

}  // namespace zun::channels
