// The channel settings' windows as the TV window uses them: the first-run scan and the
// Check Password dialog behind the TV window logic's ports, and the scans' tuning and
// demultiplexer over the TV window's tuning and graph manager.
#pragma once

#include <functional>
#include <string>

#include "channelsettings/lock_dialogs.h"
#include "channelsettings/scan_worker.h"
#include "channelsettings/settings_host.h"
#include "tvcore/graph_manager.h"
#include "tvcore/tune_thread.h"
#include "tvcore/window/ports.h"

namespace zun::channels {

// The scans tune through the TV window's tuning and read the service list of the graph
// manager the window has at the time (none: no list comes).
class TvScanPort final : public ScanPort {
 public:
  TvScanPort(zun::tvcore::TvTuning& tuning, std::function<zun::tvcore::CGraphManager*()> manager)
      : tuning_(tuning), manager_(std::move(manager)) {}
  int TuneAndMeasure(FreqChannel& channel) override { return tuning_.TuneAndMeasure(channel); }
  void StopTuningThread() override { tuning_.StopTuningThread(); }
  void ResetDemux() override;
  int WaitForProgramList() override;
  DemuxProgramList* GetDemuxProgramList() override;

 private:
  zun::tvcore::TvTuning& tuning_;
  std::function<zun::tvcore::CGraphManager*()> manager_;
};

// The first-run "Scan" dialog, run modally over the host's window.
class FirstRunScan final : public zun::tvcore::ScanDialogPort {
 public:
  explicit FirstRunScan(ChannelSettingsHost& host) : host_(host) {}
  int RunModal() override;

 private:
  ChannelSettingsHost& host_;
};

// The "Check Password" dialog; the remote control types into it and presses its buttons.
class CheckPassword final : public zun::tvcore::PasswordDialogPort {
 public:
  // `owner` gives the window the dialog is modal over when it opens.
  explicit CheckPassword(std::function<HWND()> owner) : owner_(std::move(owner)) {}
  int RunModal() override;
  bool Open() override { return dialog_ != nullptr; }
  // The text in the edit while the dialog is open, the text entered after it ended.
  std::string Text() override;
  void SetText(const std::string& text) override;
  void PressOk() override;
  void PressCancel() override;

 private:
  std::function<HWND()> owner_;
  CCheckPasswordDlg* dialog_ = nullptr;
  std::string text_;
};

}  // namespace zun::channels
