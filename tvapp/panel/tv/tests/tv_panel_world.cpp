/*
 * Builds a TV window whose panel port is the real control panel, fills its channel tables with
 * sample data and connects a program panel to it. The constructor loads the tables and attaches
 * the panel; Start then builds the graph and selects a program, so it must succeed before panel
 * commands are run. Docking goes both ways: ProgramPanelSide sends the control panel a message,
 * and the control panel acts through the callbacks set by WireProgramPanel.
 */
#include "tv_panel_world.h"

#include "chanvault/chanvault.h"
#include "clustora/clustora.h"

namespace zun::panel::testing {
namespace {

// WM_ZUN_DOCK_PROGRAM_PANEL.
constexpr UINT kDockProgramPanel = WM_USER + 100;
constexpr int kSamplePrograms = 6;

}  // namespace

PanelOnTvWindow::PanelOnTvWindow()
    : tables(settings, "C:\\ZunTV\\", lock_time, &program_panel),
      window(zun::tvcore::WindowPorts{system, programs, peers, timers, tunelink, graph_factory, mixer, tuning, frame,
                                      panel, program_panel, teletext, password, osd, preview, scan},
             settings, tables) {
  // The fake is constructed before the window, so its pointer back can only be set here.
  program_panel.window = &window;
  FreqTable* table = zun::tvcore::testing::SampleTable(kSamplePrograms);
  tables.SetQuickScanTable(zun::tvcore::CopyChannelTable(table));
  // The tables were given a copy, so the sample is freed here.
  DeleTable(table);
  tables.SetAllChannelTable(zun::tvcore::CopyChannelTable(nullptr));
  GroupIndex* groups = zun::tvcore::testing::SampleGroups(kSamplePrograms);
  tables.SetGroups(zun::tvcore::CopyGroupList(groups));
  zun::tvcore::FreeGroupList(groups);
  tables.SelectStartPage();
  tables.RebuildProgramList();
  panel.Attach(window);
}

bool PanelOnTvWindow::Start() {
  if (window.modes.BuildGraph() != 1) return false;
  window.state.initialised = true;
  if (window.selector.SelectProgram(1) != 1) return false;
  EndTunes();
  return true;
}

// Handling one end may start another tune, so the flag is read again before each pass.
void PanelOnTvWindow::EndTunes() {
  // A bound that three tries of each of a few changes stay well within.
  for (int ends = 0; tuning.started && ends < 32; ++ends) window.router.Handle(zun::tvcore::kTuneEnded, 0, 0);
}

bool ProgramPanelSide::ControlPanelRect(RECT* rect) {
  return GetWindowRect(panel_.Handle(), rect) != 0;
}

void ProgramPanelSide::SendDock() {
  // SendMessage returns only once the control panel has handled the request.
  SendMessage(panel_.Handle(), kDockProgramPanel, 0, 0);
}

// The callbacks hold references, so list and side must outlive every call the panel makes through
// them.
void WireProgramPanel(TvControlPanel& panel, zun::guide::CProgramPanel& list, ProgramPanelSide& side) {
  panel.neighbours.place_program_panel = [&list](int x, int y, int width, int height) {
    SetWindowPos(list.Handle(), nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  panel.neighbours.program_panel_tall = [&list] { return list.Layout().SizeMode() == 1; };
  panel.neighbours.program_panel_docked = [&side] { return side.docked; };
  panel.neighbours.program_panel_rect = [&list](RECT* rect) { return GetWindowRect(list.Handle(), rect) != 0; };
}

}  // namespace zun::panel::testing
