// What the channel pages and dialogs use of the TV window: its channel data, its settings,
// the tuning and demultiplexer for the scans, the lock time and the flags the setup sheet
// reads after OK. The TV window implements it; tests bring their own.
#pragma once

#include "channelsettings/scan_worker.h"
#include "tvcore/channel_tables.h"
#include "tvcore/settings.h"
#include "ui/user.h"

namespace zun::channels {

// The changed-pages flags of the TV window the channel pages set when they open.
inline constexpr unsigned kChannelPageOpened = 0x02;
inline constexpr unsigned kGroupPageOpened = 0x10;

class ChannelSettingsHost {
 public:
  virtual ~ChannelSettingsHost() = default;
  virtual zun::tvcore::ChannelTables& Tables() = 0;
  virtual const zun::tvcore::TvSettings& Settings() = 0;
  // The tuning and the demultiplexer's service list, for the scan workers.
  virtual ScanPort& Scanner() = 0;
  // The tuning lock time in ms (g_nLockTime).
  virtual int& LockTime() = 0;
  // The TV window's window (owner of the pages' message boxes).
  virtual HWND Window() = 0;
  // A page opened (kChannelPageOpened, kGroupPageOpened).
  virtual void MarkPageOpened(unsigned flag) = 0;
  // The setup sheet's caller re-tunes the current program after OK: the tables changed,
  // and a scan ran.
  virtual void SetTablesChanged() = 0;
  virtual void SetScanRan() = 0;
  // The analog video standard of a location, applied to the graph.
  virtual void SetAnalogStandard(int index) = 0;
  // A scan worker runs: the TV window holds remote program changes and its own tunes.
  virtual void SetScanRunning(bool running) = 0;
  // The sheet's tabs (CCfgPropertySheet::EnableTabs); a plain sheet ignores it.
  virtual void EnableSheetTabs(bool /*enable*/) {}
};

}  // namespace zun::channels
