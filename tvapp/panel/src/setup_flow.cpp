/*
 * Chooses the setup sheet's pages by video source and runs the sheet from opening to clean-up.
 * Windows are disabled first, then the sheet's answer decides between saving and undoing. The
 * plan's caption tells the later steps whether the tables take part.
 */
#include "panel/setup_flow.h"

#include "panel/panel_rules.h"
#include "win/msgbox.h"

namespace zun::panel {

SetupSheetPlan SetupSheetFor(VideoSource video_source, int dump_enable) {
  if (video_source == VideoSource::kComposite || video_source == VideoSource::kSVideo) {
    return {kAnalogSheetCaption,
            {SetupPage::kSkin, SetupPage::kCapture, SetupPage::kAnalogVideo, SetupPage::kRecording},
            SetupPage::kAnalogVideo};
  }
  SetupSheetPlan plan{kDvbtSheetCaption,
                      {SetupPage::kSkin, SetupPage::kCapture, SetupPage::kRecording, SetupPage::kDvbt,
                       SetupPage::kGroup, SetupPage::kLock},
                      SetupPage::kDvbt};
  if (dump_enable == 1) plan.pages.push_back(SetupPage::kDump);
  return plan;
}

void RunSetup(SetupHostPort& host, tvcore::PlayMode play_mode, bool& setup_open) {
  if (host.FullScreen() || play_mode != PlayMode::kLive || host.Preview() || setup_open) return;
  host.EnableWindows(false);
  setup_open = true;
  host.ClearChangedPages();
  const VideoSource source = host.VideoSource();
  const SetupSheetPlan plan = SetupSheetFor(source, host.DumpEnable());
  const bool dvbt = plan.caption == kDvbtSheetCaption;
  // Taken before the sheet opens, so that RestoreTables has something to go back to on cancel.
  if (dvbt) host.BackupTables();
  const bool ok = host.RunSheet(plan) == IDOK;
  const DWORD changed = host.ChangedPages();
  if (ok) {
    if (changed & kChangedCapture) host.SaveCapture();
    if (changed & kChangedRecording) host.SaveRecording();
    if (changed & kChangedSkin) host.ApplySkin();
  }
  if (dvbt) {
    if (ok) {
      host.CommitTables();
      host.RebuildProgramList();
    } else {
      host.RestoreTables();
    }
    // Restarting follows the commit or restore, so it meets the tables that now hold; the program
    // starts only when the restart returns true.
    if (ok ? host.RestartAfterOk() : host.RestartAfterCancel()) {
      host.StartCurrentProgram();
      host.UpdateSourceLabel();
    }
    if (host.DumpRunning()) host.StopDump();
  } else if (changed & kChangedAnalogVideo) {
    host.SaveAnalogVideo();
  }
  host.DestroyPages();
  // While closing, the windows stay disabled and setup_open stays set, which keeps a further call
  // from opening a second sheet.
  if (!host.Closing()) {
    host.EnableWindows(true);
    setup_open = false;
  }
}

}  // namespace zun::panel
