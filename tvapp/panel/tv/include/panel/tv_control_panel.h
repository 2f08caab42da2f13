// The control panel in the TV program: CControlPanel and its logic wired to the TV window's
// logic. It answers the TV window's control-panel port (tvcore/window/ports.h), so the TV
// program holds one of these in place of a stand-in:
//
//   zun::panel::TvControlPanel panel_;                  // a member of the TV program
//   ... WindowPorts{..., panel_, ...} ...               // the TV window's logic takes it
//   panel_.Attach(logic_);                              // once the logic exists
//   panel_.neighbours.show_program_panel = ...;         // the windows the program owns
//   panel_.LoadSkin(zun::tvcore::SkinLoader(settings)); // at start and after a new skin
//
// The panel's window is made hidden on first use (Handle, Show, LoadSkin) and shown and
// hidden by the TV window with itself. The panel reaches the TV window's state, its graph
// manager (whichever the logic holds at the moment), its mixer, volume display and frame
// through the logic; the neighbours the TV program owns (program panel, EPG dialog,
// teletext frame, About box, setup sheet) through the callbacks below, each optional.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "panel/control_panel.h"
#include "tvcore/skin/skin_loader.h"
#include "tvcore/window/ports.h"
#include "tvcore/window/tv_window_logic.h"

namespace zun::panel {

class TvControlPanel final : public zun::tvcore::ControlPanelPort {
 public:
  // What the TV program owns beside the panel. Unset callbacks do nothing.
  struct Neighbours {
    // The program panel shown or hidden, enabled or disabled, snapped beside the panel at
    // (x, y) with its size, and whether it is tall.
    std::function<void(bool shown)> show_program_panel;
    std::function<void(bool enabled)> enable_program_panel;
    std::function<void(int x, int y, int width, int height)> place_program_panel;
    std::function<bool()> program_panel_tall;
    // Whether the program panel is docked at the panel, and its window rectangle (false
    // when it has none). After the panel moves, a docked program panel follows it and one
    // within 10 pixels of its dock point snaps there; others stay where they are. Without
    // these the program panel counts as docked.
    std::function<bool()> program_panel_docked;
    std::function<bool(RECT* rect)> program_panel_rect;
    // The EPG dialog shown (made on its first use), and whether it exists yet.
    std::function<void()> show_epg;
    std::function<bool()> has_epg;
    std::function<void()> reset_epg;
    std::function<void()> reload_epg;
    // The teletext frame shown and updated at once (it is closed through the logic's port).
    std::function<void()> show_teletext;
    // The About dialog, modal.
    std::function<void()> about;
    // The setup flow (the sheet with the pages of the video source); runs modally.
    std::function<void()> setup;
    // The one-page capture sheet of a still; true on OK.
    std::function<bool()> capture_sheet;
    // The frame buttons switched off while the panel leaves live viewing, and on again.
    std::function<void()> clear_frame_buttons;
    std::function<void()> update_window_shape;
    // The panel's window has just been made (the program loads its skin there).
    std::function<void()> made;
  };

  TvControlPanel();
  ~TvControlPanel() override;
  TvControlPanel(const TvControlPanel&) = delete;
  TvControlPanel& operator=(const TvControlPanel&) = delete;

  // The TV window's logic, before the panel's window is made.
  void Attach(zun::tvcore::TvWindowLogic& logic);
  Neighbours neighbours;

  // Takes the panel's four skin bitmaps from the skin (132, 134, 135, 197) and repaints.
  void LoadSkin(const zun::tvcore::SkinLoader& loader);
  // The window (made on first use; null before Attach).
  CControlPanel* Window();
  // The panel's logic (its play mode, texts and counters); null before the window exists.
  PanelLogic* Logic();

  // ControlPanelPort
  HWND Handle() override;
  zun::tvcore::PlayMode PlayMode() override;
  bool DialogOpen() override;
  bool Muted() override;
  void SetMuted(bool muted) override;
  int AudioState() override;
  void SetAudioState(int state) override;
  bool ProgramPanelShown() override;
  void SetProgramPanelShown(bool shown) override;
  bool RecordingPending() override;
  void ClearRecordingPending() override;
  bool Docked() override;
  bool HasEpgDialog() override;
  void ResetEpgData() override;
  void ReloadEpg() override;
  void StartSignalTimer() override;
  void SetLockIndicator(int state) override;
  void UpdateSourceLabel() override;
  void ShowNameText(const std::string& text) override;
  void Run(zun::tvcore::PanelCommand command) override;
  void KeepLeftRecording() override;
  void DrawVolume(int level) override;
  void Enable(bool enabled) override;
  void Show(bool shown) override;
  void MoveTo(int x, int y, int width, int height) override;
  POINT Position() override;
  RECT DockedPanels(const RECT& tv_window) override;
  void PlaceInZOrder(zun::tvcore::ZPlace place) override;

 private:
  class Ports;
  void OnCommand(int part);
  void ToggleMute();
  void ApplyAudioChannels();
  void SwitchSource();
  void AnalogAdjustment();
  void ToggleProgramPanel();
  void ToggleTeletext();
  void ShowHelpMenu();
  void Power();
  void Minimize();
  // After a move only a docked or nearby program panel; on its own request always.
  void SnapProgramPanel(bool requested);

  zun::tvcore::TvWindowLogic* logic_ = nullptr;
  std::unique_ptr<Ports> ports_;
  std::unique_ptr<CControlPanel> window_;
  // The TV window's panel-docked flag: the panel starts at its dock spot below the TV
  // window and follows it until it is dragged away.
  bool docked_ = true;
  // The TV window is moving the panel (MoveTo): its move notice leaves the docked flag.
  bool placing_ = false;
};

}  // namespace zun::panel
