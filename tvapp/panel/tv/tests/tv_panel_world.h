// The control panel wired to the TV window's logic as the TV program wires them, the logic's
// other ports on the recording fakes of window_fakes.h and its channel tables holding the
// sample table of six programs; and the TV program's side of the program panel beside the
// control panel. The panel's own tests and the program panel's docking scene start from it.
#pragma once

#include "guide/program_panel.h"
#include "panel/tv_control_panel.h"
#include "tvcore/channel_tables.h"
#include "tvcore/settings.h"
#include "tvcore/window/tv_window_logic.h"
#include "window_fakes.h"

namespace zun::panel::testing {

// Construct it after any message-box presenter or clock the test installs.
struct PanelOnTvWindow {
  PanelOnTvWindow();
  PanelOnTvWindow(const PanelOnTvWindow&) = delete;
  PanelOnTvWindow& operator=(const PanelOnTvWindow&) = delete;

  // Builds the graph and selects program 1, as the TV program starts, its tune ended; false
  // when either fails.
  bool Start();
  // Ends the tunes program changes started, as the tuning's kTuneEnded does, until none runs.
  void EndTunes();

  zun::tvcore::testing::Log log;
  zun::tvcore::testing::FakeSystem system{log};
  zun::tvcore::testing::FakePrograms programs{log};
  zun::tvcore::testing::FakePeers peers{log};
  zun::tvcore::testing::FakeTimers timers{log};
  zun::tvcore::testing::FakeTunelink tunelink{log};
  zun::tvcore::testing::FakeGraphFactory graph_factory{log};
  zun::tvcore::testing::FakeMixer mixer{log};
  zun::tvcore::testing::FakeTuning tuning{log};
  zun::tvcore::testing::FakeFrame frame{log};
  TvControlPanel panel;
  zun::tvcore::testing::FakeProgramPanel program_panel{log};
  zun::tvcore::testing::FakeTeletext teletext{log};
  zun::tvcore::testing::FakePassword password{log};
  zun::tvcore::testing::FakeOsd osd{log};
  zun::tvcore::testing::FakePreview preview{log};
  zun::tvcore::testing::FakeScan scan{log};
  zun::tvcore::TvSettings settings;
  int lock_time = 5000;
  zun::tvcore::ChannelTables tables;
  zun::tvcore::TvWindowLogic window;
};

// The TV program's side of the program panel: it asks the control panel to snap it and
// keeps the docked flag; the rest answers nothing.
class ProgramPanelSide final : public zun::guide::PanelHost,
                               public zun::guide::ProgramListHost,
                               public zun::guide::ProgramPanelOwner {
 public:
  explicit ProgramPanelSide(TvControlPanel& panel) : panel_(panel) {}
  bool docked = false;

  bool ChangeAllowed() override { return false; }
  const FreqProgram* FindProgram(int) override { return nullptr; }
  bool CheckProgramLock(const FreqProgram&) override { return true; }
  void SelectProgram(int) override {}
  const FreqProgram* RemoveProgramFromGroup(int) override { return nullptr; }
  bool IsTuning() override { return false; }
  void StopTuningThread() override {}
  bool ControlPanelRect(RECT* rect) override;
  bool Docked() override { return docked; }
  void SetDocked(bool value) override { docked = value; }
  void SendDock() override;
  void RunAddProgram(HWND) override {}
  void RefillRows() override {}
  void KeyDown(WPARAM, LPARAM) override {}
  void KeyUp(WPARAM, LPARAM) override {}
  void ClosePanel() override {}

 private:
  TvControlPanel& panel_;
};

// Gives the control panel the program panel's window as the TV program does: its place,
// size mode, docked flag and rectangle.
void WireProgramPanel(TvControlPanel& panel, zun::guide::CProgramPanel& list, ProgramPanelSide& side);

}  // namespace zun::panel::testing
