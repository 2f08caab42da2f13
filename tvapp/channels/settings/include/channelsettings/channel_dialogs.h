// The DVB-T page's small dialogs: "Channel" (a channel's frequency and name) and
// "Advanced setup" (lock time, location and the all-channel scan's mode).
#pragma once

#include <string>
#include <vector>

#include "chanvault/records.h"
#include "tvcore/settings.h"
#include "ui/dialog.h"

namespace zun::channels {

inline constexpr int kChannelDialogId = 215;
inline constexpr int kFrequencyEdit = 1123;
inline constexpr int kChannelNameEdit = 1124;

class CChannelEditDlg : public zun::ui::Dialog {
 public:
  CChannelEditDlg(std::string name, int frequency_khz);
  const std::string& Name() const { return name_; }
  int Frequency() const { return frequency_khz_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnFrequencyChange();
  bool OnOK();
  std::string name_;
  int frequency_khz_;
  std::string last_accepted_;
  bool restoring_ = false;
};

inline constexpr int kAdvancedDialogId = 6200;
inline constexpr int kLockTimeEdit = 6201;
inline constexpr int kLockTimeSlider = 1033;
inline constexpr int kDefaultButton = 2092;
inline constexpr int kLocationCombo = 6202;
inline constexpr int kStandardRadio = 6203;
inline constexpr int kExactitudeRadio = 6204;

// The [LockTime] limits and default the advanced dialog takes (TvSettings::LockTimeRange).
using zun::tvcore::LockTimeLimits;

class CAdvancedSetupDlg : public zun::ui::Dialog {
 public:
  // `table`'s pages are sorted by name when the dialog opens.
  CAdvancedSetupDlg(int scan_mode, FreqTable* table, int page_id, int lock_time_ms, LockTimeLimits limits);
  int ScanMode() const { return scan_mode_; }
  int PageId() const { return page_id_; }
  FreqPage* Page() const { return page_; }
  int LockTime() const { return lock_time_ms_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowLockTime();
  int scan_mode_;
  FreqTable* table_;
  int page_id_;
  FreqPage* page_ = nullptr;
  std::vector<int> page_ids_;
  int lock_time_ms_;
  LockTimeLimits limits_;
};

}  // namespace zun::channels
