// The setup sheet of the TV program: the control panel's setup runs here with the channel
// pages (DVB-T, lock, group) over the TV window's tables and tuning and the skin, capture,
// recording, dump and analog video pages over its settings and graph. The same channel
// host serves the first-run scan dialog.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "channelsettings/settings_host.h"
#include "channelsettings/tv_ports.h"
#include "pages/pages_host.h"
#include "pages/register_pages.h"
#include "panel/setup_flow.h"
#include "panel/setup_sheet.h"
#include "panel/tv_control_panel.h"
#include "program_panel_wiring.h"
#include "tvcore/audio_mixer.h"
#include "tvcore/sound_card.h"
#include "tvcore/tune_thread.h"
#include "tvcore/window/tv_window_logic.h"

namespace zun::tvwindow {

class SetupWiring final : private zun::panel::SetupHostPort,
                          private zun::channels::ChannelSettingsHost,
                          private zun::pages::PagesHost {
 public:
  SetupWiring(zun::panel::TvControlPanel& panel, ProgramPanelWiring& programs, zun::tvcore::TvTuning& tuning,
              zun::tvcore::SoundCardSystem& cards, int& lock_time_ms);
  ~SetupWiring() override;
  void Attach(zun::tvcore::TvWindowLogic& logic) { logic_ = &logic; }
  // The TV window, the control panel and the program panel load the skin SHELL_FILE names.
  std::function<void()> load_skin;

  // The control panel's Setup: the sheet of the video source's pages, when the panel's
  // state allows it.
  void Run();
  // The one-page capture sheet of a still; true on OK.
  bool RunCaptureSheet();
  // The channel pages' host, also the first-run scan dialog's.
  zun::channels::ChannelSettingsHost& Channels() { return *this; }

 private:
  zun::tvcore::CGraphManager* Manager() const;

  // zun::panel::SetupHostPort
  bool FullScreen() override { return logic_->state.full_screen; }
  bool Preview() override { return logic_->state.preview; }
  bool Closing() override { return logic_->state.closing; }
  zun::tvcore::VideoSource VideoSource() override { return logic_->state.video_source; }
  int DumpEnable() override;
  void EnableWindows(bool enabled) override;
  DWORD ChangedPages() override { return changed_pages_; }
  void ClearChangedPages() override;
  void BackupTables() override { logic_->tables.BackupTables(); }
  void CommitTables() override { logic_->tables.CommitTables(); }
  void RebuildProgramList() override;
  void RestoreTables() override { logic_->tables.RestoreTables(); }
  bool RestartAfterOk() override { return tables_changed_ || scan_ran_; }
  bool RestartAfterCancel() override { return scan_ran_; }
  void StartCurrentProgram() override { logic_->selector.StartCurrentProgram(); }
  void UpdateSourceLabel() override { panel_.UpdateSourceLabel(); }
  bool DumpRunning() override { return dump_running_; }
  void StopDump() override;
  INT_PTR RunSheet(const zun::panel::SetupSheetPlan& plan) override;
  void SaveCapture() override { sheets_.Commit(zun::panel::SetupPage::kCapture); }
  void SaveRecording() override { sheets_.Commit(zun::panel::SetupPage::kRecording); }
  void ApplySkin() override { sheets_.Commit(zun::panel::SetupPage::kSkin); }
  void SaveAnalogVideo() override { sheets_.Commit(zun::panel::SetupPage::kAnalogVideo); }
  void DestroyPages() override { sheets_.DestroyPages(); }

  // zun::channels::ChannelSettingsHost
  zun::tvcore::ChannelTables& Tables() override { return logic_->tables; }
  const zun::tvcore::TvSettings& Settings() override { return logic_->settings; }
  zun::channels::ScanPort& Scanner() override { return scanner_; }
  int& LockTime() override { return lock_time_ms_; }
  HWND Window() override { return logic_->ports.frame.Handle(); }
  void MarkPageOpened(unsigned flag) override { changed_pages_ |= flag; }
  void SetTablesChanged() override { tables_changed_ = true; }
  void SetScanRan() override { scan_ran_ = true; }
  void SetAnalogStandard(int index) override;
  void SetScanRunning(bool running) override;
  void EnableSheetTabs(bool enable) override;

  // zun::pages::PagesHost
  void MarkChangedPage(DWORD bit) override { changed_pages_ |= bit; }
  void LoadSkin() override;
  zun::pages::PageGraph* Graph() override;
  int CurrentVideoStandard() override { return logic_->state.video_system; }
  void SetCurrentVideoStandard(int index) override { logic_->state.video_system = index; }
  void SetDumpRunning(bool running) override { dump_running_ = running; }
  int CountedMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;

  zun::panel::TvControlPanel& panel_;
  ProgramPanelWiring& programs_;
  zun::tvcore::SoundCardSystem& cards_;
  int& lock_time_ms_;
  zun::channels::TvScanPort scanner_;
  zun::tvcore::TvWindowLogic* logic_ = nullptr;
  zun::panel::SetupSheetRunner sheets_;
  // The pages' view of the graph manager the window holds now (made again after a rebuild).
  std::unique_ptr<zun::pages::GraphManagerPageGraph> page_graph_;
  zun::tvcore::CGraphManager* page_graph_of_ = nullptr;
  DWORD changed_pages_ = 0;
  bool tables_changed_ = false;
  bool scan_ran_ = false;
  bool dump_running_ = false;
  bool scan_running_ = false;
};

}  // namespace zun::tvwindow
