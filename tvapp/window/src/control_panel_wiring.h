// The control panel of the TV program: the skinned CControlPanel with its logic, answering
// the TV window's logic (its state, commands and displays), and answered by the TV window
// (play modes, pictures, program names), the graph manager the window holds at the time,
// the other programs and the setup sheet, whose DVB-T, lock and group pages work on the
// TV window's tables and tuning.
#pragma once

#include <memory>
#include <string>

#include "channelsettings/settings_host.h"
#include "guide_wiring.h"
#include "panel/control_panel.h"
#include "panel/panel_ports.h"
#include "panel/setup_flow.h"
#include "panel/setup_sheet.h"
#include "program_panel_wiring.h"
#include "tvcore/tune_thread.h"
#include "tvcore/window/ports.h"
#include "tvcore/window/tv_window_logic.h"

namespace zun::tvwindow {

// The scans' tuning and service list: the TV window's tuning and the demultiplexer of the
// graph it holds.
class WindowScanPort final : public zun::channels::ScanPort {
 public:
  explicit WindowScanPort(zun::tvcore::TvTuning& tuning) : tuning_(tuning) {}
  void Attach(zun::tvcore::TvWindowLogic& logic) { logic_ = &logic; }
  int TuneAndMeasure(FreqChannel& channel) override { return tuning_.TuneAndMeasure(channel); }
  void StopTuningThread() override { tuning_.StopTuningThread(); }
  void ResetDemux() override;
  int WaitForProgramList() override;
  DemuxProgramList* GetDemuxProgramList() override;

 private:
  zun::tvcore::TvTuning& tuning_;
  zun::tvcore::TvWindowLogic* logic_ = nullptr;
};

// The graph manager the TV window holds at the time, as the panel calls it.
class PanelGraph final : public zun::panel::PanelGraphPort {
 public:
  void Attach(zun::tvcore::TvWindowLogic& logic) { logic_ = &logic; }
  int Stop() override;
  int Run() override;
  int Pause() override;
  int SeekTo(int seconds) override;
  int GetPositionSeconds() override;
  bool AtEnd() override;
  int SetRecordFile(const std::string& path) override;
  int StopTimeShiftWriting() override;
  int StartTimeShiftPlayback() override;
  bool IsTimeShiftActive() override;
  HRESULT EncoderStart() override;
  HRESULT EncoderSet(std::int64_t position) override;
  HRESULT EncoderCall13(std::int64_t* position) override;
  HRESULT EncoderCall16(std::int64_t* length) override;
  HRESULT EncoderCall17(std::int64_t* position) override;
  int SaveSnapshot(const std::string& path, int from_decoder, zun::panel::PictureSize size) override;
  int DumpStop() override;

 private:
  zun::tvcore::CGraphManager* Manager() const;
  zun::tvcore::TvWindowLogic* logic_ = nullptr;
};

// The other programs: windows by title, the album handed a picture, programs started
// without a shell, documents opened with the desktop's opener.
class PanelPeers final : public zun::panel::PeersPort {
 public:
  bool WindowExists(const std::string& title) override;
  void SendPicture(const std::string& title, const std::string& path) override;
  bool StartProgram(const std::string& path, const std::string& argument) override;
  int OpenDocument(const std::string& target) override;
};

// The TV window as the panel uses it.
class PanelTvSide final : public zun::panel::TvWindowPort {
 public:
  void Attach(zun::tvcore::TvWindowLogic& logic) { logic_ = &logic; }
  bool FullScreen() override;
  bool Preview() override;
  bool Closing() override;
  bool Minimized() override;
  int VideoSource() override;
  bool AudioOnly() override;
  int SetPlayMode(int mode, const std::string& file) override;
  void SetRecordingPath(const std::string& path) override;
  void SelectCurrentProgram() override;
  void ShowRecordIndicator(int on) override;
  void ToggleStillFrame() override;
  void SelectSourceLine(int mute) override;
  void EndAudioOnlyMode() override;
  void ClearFrameButtons() override {}
  void UpdateWindowShape() override;
  void RepaintFrame() override;
  int PlaybackDuration() override;
  void SetPlaybackStarted() override {}
  void SetBannerText(const std::string& text) override;
  zun::panel::PictureSize VideoSize() override;
  std::string CurrentProgramName() override;
  std::string FrequencyText() override;
  std::string LocationName() override;
  std::string AppDirectory() override;
  void Enable(bool enabled) override;

 private:
  zun::tvcore::TvWindowLogic* logic_ = nullptr;
};

class ControlPanelWiring final : public zun::tvcore::ControlPanelPort,
                                 private zun::panel::SetupHostPort,
                                 private zun::channels::ChannelSettingsHost {
 public:
  ControlPanelWiring(ProgramPanelWiring& programs, TeletextWiring& teletext, zun::tvcore::TvTuning& tuning,
                     int& lock_time_ms);
  ~ControlPanelWiring() override;
  void Attach(zun::tvcore::TvWindowLogic& logic);
  // The panel's window; null before the TV window first asks for it.
  CControlPanel* PanelWindow() const { return window_.get(); }
  // Loads the skin's bitmaps into the panel again (after the skin page changed it).
  void LoadSkin();
  // The setup sheet's pages by kind; the owning modules register theirs.
  zun::panel::SetupSheetRunner& SetupSheets() { return sheets_; }

  // zun::tvcore::ControlPanelPort
  HWND Handle() override;
  int PlayMode() override;
  bool DialogOpen() override;
  bool Muted() override;
  void SetMuted(bool muted) override;
  int AudioState() override;
  void SetAudioState(int state) override;
  bool ProgramPanelShown() override;
  void SetProgramPanelShown(bool shown) override;
  bool RecordingPending() override { return false; }
  void ClearRecordingPending() override {}
  bool Docked() override { return docked_; }
  bool HasEpgDialog() override { return false; }
  void ResetEpgData() override {}
  void ReloadEpg() override {}
  void StartSignalTimer() override;
  void SetLockIndicator(int state) override;
  // Both ports: the panel's source label.
  void UpdateSourceLabel() override;
  void ShowNameText(const std::string& text) override;
  void Run(zun::tvcore::PanelCommand command) override;
  void DrawVolume(int level) override;
  void Enable(bool enabled) override;
  void Show(bool shown) override;
  void MoveTo(int x, int y, int width, int height) override;
  POINT Position() override;

 private:
  // The panel, made on first use (after the start-up's guards).
  CControlPanel* Made();
  void Repaint();
  void OnPart(int part);
  void OnKey(UINT message, WPARAM key, LPARAM data);

  // zun::panel::SetupHostPort
  bool FullScreen() override { return tv_.FullScreen(); }
  bool Preview() override { return tv_.Preview(); }
  bool Closing() override { return tv_.Closing(); }
  int VideoSource() override { return tv_.VideoSource(); }
  int DumpEnable() override;
  void EnableWindows(bool enabled) override;
  DWORD ChangedPages() override { return changed_pages_; }
  void ClearChangedPages() override;
  void BackupTables() override;
  void CommitTables() override;
  void RebuildProgramList() override;
  void RestoreTables() override;
  bool RestartAfterOk() override { return tables_changed_ || scan_ran_; }
  bool RestartAfterCancel() override { return scan_ran_; }
  void StartCurrentProgram() override;
  bool DumpRunning() override { return false; }
  void StopDump() override { graph_.DumpStop(); }
  INT_PTR RunSheet(const zun::panel::SetupSheetPlan& plan) override;
  void SaveCapture() override { sheets_.Commit(zun::panel::SetupPage::kCapture); }
  void SaveRecording() override { sheets_.Commit(zun::panel::SetupPage::kRecording); }
  void ApplySkin() override;
  void SaveAnalogVideo() override { sheets_.Commit(zun::panel::SetupPage::kAnalogVideo); }
  void DestroyPages() override { sheets_.DestroyPages(); }

  // zun::channels::ChannelSettingsHost
  zun::tvcore::ChannelTables& Tables() override;
  const zun::tvcore::TvSettings& Settings() override;
  zun::channels::ScanPort& Scanner() override { return scanner_; }
  int& LockTime() override { return lock_time_ms_; }
  HWND Window() override;
  void MarkPageOpened(unsigned flag) override { changed_pages_ |= flag; }
  void SetTablesChanged() override { tables_changed_ = true; }
  void SetScanRan() override { scan_ran_ = true; }
  void SetAnalogStandard(int index) override;
  void SetScanRunning(bool running) override;
  void EnableSheetTabs(bool enable) override;

  ProgramPanelWiring& programs_;
  TeletextWiring& teletext_;
  int& lock_time_ms_;
  WindowScanPort scanner_;
  PanelGraph graph_;
  PanelPeers peers_;
  PanelTvSide tv_;
  zun::tvcore::TvWindowLogic* logic_ = nullptr;
  zun::panel::SetupSheetRunner sheets_;
  std::unique_ptr<CControlPanel> window_;
  bool docked_ = true;
  DWORD changed_pages_ = 0;
  bool tables_changed_ = false;
  bool scan_ran_ = false;
};

}  // namespace zun::tvwindow
