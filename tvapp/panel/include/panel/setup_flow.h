// The setup flow: which pages the setup sheet holds for the video source, the table backup
// around a DVB-T sheet, and what OK and Cancel commit. The sheet itself is run by a port
// (the window side makes CCfgPropertySheet with the pages), so the flow is shown without
// a window.
#pragma once

#include <vector>

#include "tvcore/layout/play_mode.h"
#include "win/types.h"

namespace zun::panel {

// The setup sheet's pages.
enum class SetupPage { kSkin, kCapture, kRecording, kDvbt, kGroup, kLock, kDump, kAnalogVideo };

// The TV window's changed-pages flags the flow reads.
inline constexpr DWORD kChangedCapture = 0x01;
inline constexpr DWORD kChangedAnalogVideo = 0x02;
inline constexpr DWORD kChangedRecording = 0x04;
inline constexpr DWORD kChangedSkin = 0x20;

inline constexpr UINT kDvbtSheetCaption = 6003;
inline constexpr UINT kAnalogSheetCaption = 61204;

struct SetupSheetPlan {
  UINT caption;
  std::vector<SetupPage> pages;  // in tab order
  SetupPage active;
};

// The page set for a video source; the dump page only with [DUMPDATA] Enable 1.
SetupSheetPlan SetupSheetFor(tvcore::VideoSource video_source, int dump_enable);

// What the flow reaches: the TV window's state and tables, and the sheet.
class SetupHostPort {
 public:
  virtual ~SetupHostPort() = default;
  virtual bool FullScreen() = 0;
  virtual bool Preview() = 0;
  virtual bool Closing() = 0;
  virtual tvcore::VideoSource VideoSource() = 0;
  virtual int DumpEnable() = 0;  // [DUMPDATA] Enable, 110 when absent
  // The panel, the TV window and the program panel together.
  virtual void EnableWindows(bool enabled) = 0;
  virtual DWORD ChangedPages() = 0;
  virtual void ClearChangedPages() = 0;
  virtual void BackupTables() = 0;
  virtual void CommitTables() = 0;
  virtual void RebuildProgramList() = 0;
  virtual void RestoreTables() = 0;
  virtual bool RestartAfterOk() = 0;
  virtual bool RestartAfterCancel() = 0;
  virtual void StartCurrentProgram() = 0;
  virtual void UpdateSourceLabel() = 0;
  virtual bool DumpRunning() = 0;
  virtual void StopDump() = 0;  // clears the flag and stops the graph's dump
  // Makes the sheet with these pages and runs it modally: IDOK or IDCANCEL.
  virtual INT_PTR RunSheet(const SetupSheetPlan& plan) = 0;
  // The pages' commits after the sheet closed (the page objects live until then).
  virtual void SaveCapture() = 0;
  virtual void SaveRecording() = 0;
  virtual void ApplySkin() = 0;
  virtual void SaveAnalogVideo() = 0;
  // The pages are destroyed.
  virtual void DestroyPages() = 0;
};

// Runs the setup (OnSetup) when the state allows it. `setup_open` is the panel's flag.
void RunSetup(SetupHostPort& host, tvcore::PlayMode play_mode, bool& setup_open);

}  // namespace zun::panel
