// The "DVB-T" page of the setup sheet: the channels of the current location, the quick
// scan with its worker, the increment scan, the all-channel scan's dialog and the
// adoption of its result, the advanced dialog and the channel list's Add, Edit and
// Delete. Any property sheet can host it.
#pragma once

#include <memory>

#include "channelsettings/scan_worker.h"
#include "channelsettings/settings_host.h"
#include "ui/controls.h"
#include "ui/property_sheet.h"

namespace zun::channels {

inline constexpr int kDvbtPageId = 102;
inline constexpr int kChannelList = 1031;
inline constexpr int kQuickScanButton = 1035;
inline constexpr int kAllChannelScanButton = 1041;
inline constexpr int kAdvancedButton = 1000;
inline constexpr int kAddButton = 1120;
inline constexpr int kDeleteButton = 1121;
inline constexpr int kEditButton = 1122;
inline constexpr int kIncrementCheck = 2023;

// The message that tells a scan's window the worker has ended (not WM_USER based).
inline constexpr UINT WM_ZUN_SCAN_FINISHED = 100;

class CDVBTSettingPage : public zun::ui::PropertyPage, private ScanEvents {
 public:
  explicit CDVBTSettingPage(ChannelSettingsHost& host);
  ~CDVBTSettingPage() override;

  bool OnKillActive() override;
  bool OnApply() override;
  void OnOK() override;
  void OnCancel() override;

  // What the page's state holds, for the sheet and tests.
  bool Scanning() const { return !worker_.Done(); }
  bool Edited() const { return edited_; }
  int ScanMode() const { return scan_mode_; }
  int LocationId() const { return location_id_; }
  FreqPage* CurrentPage() const { return page_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // ScanEvents, on the worker's thread: posted to the page.
  void ChannelStarted(int row) override;
  void ChannelScanned(int row, bool found) override;
  void Finished() override;

  void OnInitDialog();
  void FillChannelList();
  void SetRow(int row, const FreqChannel& channel, bool insert);
  void OnQuickScan();
  void OnAllChannelScan();
  void OnAdvanced();
  void OnAddChannel();
  void OnEditChannel();
  void OnDeleteChannel();
  void OnClickChannel(int row);
  void OnIncrementScan();
  void SetScanState(bool idle);
  // Stops the worker and waits for it, dispatching messages meanwhile; then finishes.
  void StopAndWait();
  // On the UI thread once the worker has ended: chain, group, program lists, save.
  void FinishScan();
  // Empties the location's program records and kind-`kind` groups before a scan.
  void ClearForScan(FreqPage* page, int kind);
  bool AskAboutChangedTable();
  void EnableItem(int id, bool enable);

  ChannelSettingsHost& host_;
  ScanWorker worker_;
  FreqPage* page_ = nullptr;
  HIMAGELIST images_ = nullptr;
  int selected_row_ = -1;
  int scan_row_ = 0;
  bool increment_ = false;
  bool scanned_ = false;
  bool edited_ = false;
  bool finish_pending_ = false;
  // From the start of a quick scan until its end reaches the page: Scan reads "Stop" and
  // the increment box changes no buttons.
  bool scanning_ = false;
  int scan_mode_ = 0;
  int location_id_ = 0;
};

}  // namespace zun::channels
