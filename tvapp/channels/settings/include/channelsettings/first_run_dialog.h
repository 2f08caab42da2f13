// The first-run "Scan" dialog: lists the locations of the quick-scan table by name,
// preselects the first one of the user's language, and scans the chosen location's
// channels with a progress bar. Exit stops a scan under way, keeps what it found (the
// location's kind-0 group), saves the tables and marks the first run done.
#pragma once

#include "channelsettings/scan_worker.h"
#include "channelsettings/settings_host.h"
#include "ui/dialog.h"

namespace zun::channels {

inline constexpr int kFirstRunDialogId = 214;
inline constexpr int kLocationList = 1029;
inline constexpr int kFirstRunScanButton = 1115;
inline constexpr int kFirstRunProgress = 1113;
inline constexpr int kFirstRunText = 1116;

// The worker's end, posted to the dialog.
inline constexpr UINT WM_ZUN_FIRSTSCAN_DONE = WM_USER + 103;
// The lock time the first-run scan tunes with (it stays in force after the dialog).
inline constexpr int kFirstRunLockTimeMs = 1500;

class CScanDlg : public zun::ui::Dialog, private ScanEvents {
 public:
  explicit CScanDlg(ChannelSettingsHost& host);
  ~CScanDlg() override;

  bool Scanning() const { return !worker_.Done(); }
  bool FirstRunDone() const { return finished_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // ScanEvents, on the worker's thread: posted to the dialog.
  void ChannelScanned(int row, bool found) override;
  void Finished() override;

  void OnInitDialog();
  void OnLocationChange();
  void OnScan();
  void OnExit();
  void OnScanDone();
  // The location becomes current and its video standard the analog one.
  void ChooseLocation(const FreqPage* page);
  // On the UI thread once the worker has ended: chain, kind-0 group, program lists.
  void BuildGroup();
  void StopAndWait();
  void ShowNoTable();

  ChannelSettingsHost& host_;
  ScanWorker worker_;
  FreqPage* page_ = nullptr;
  bool exiting_ = false;
  bool exited_ = false;
  bool finished_ = false;
  bool group_pending_ = false;
};

}  // namespace zun::channels
