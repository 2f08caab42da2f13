// The program panel of the TV program: the skinned CProgramPanel and its model, answering
// the TV window's logic (its rows, numbers and program steps) and the control panel (shown,
// hidden, enabled). The panel's own program changes go through the window's lock gate and
// are held while another change pumps messages; its keys are the TV window's.
#pragma once

#include <functional>
#include <memory>

#include "guide/add_program_dialog.h"
#include "guide/program_panel.h"
#include "panel/panel_ports.h"
#include "tvcore/settings.h"
#include "tvcore/window/ports.h"
#include "tvcore/window/tv_window_logic.h"

namespace zun::tvwindow {

class ProgramPanelWiring final : public zun::tvcore::ProgramPanelPort,
                                 public zun::panel::ProgramPanelPort,
                                 private zun::guide::PanelHost,
                                 private zun::guide::ProgramListHost,
                                 private zun::guide::ProgramPanelOwner,
                                 private zun::guide::AddProgramHost {
 public:
  explicit ProgramPanelWiring(const zun::tvcore::TvSettings& settings);
  ~ProgramPanelWiring() override;
  void Attach(zun::tvcore::TvWindowLogic& logic) { logic_ = &logic; }
  // The control panel's window, which the panel docks beside; null without one.
  std::function<HWND()> control_panel;
  // Runs when a program is chosen (a committed number, a step, an activation), before
  // the window selects it.
  std::function<void(int number)> on_chosen;
  // After a rename: the control panel shows the current program's name again.
  std::function<void()> program_renamed;
  // The TV window and the control panel disabled around a modal prompt or dialog.
  std::function<void(bool enabled)> enable_owners;

  // zun::tvcore::ProgramPanelPort
  void Redraw() override;
  void AddListItem(const FreqProgram& program) override;
  int PreviousNumber() const override { return model_.Previous(); }
  int CurrentNumber() const override { return model_.Current(); }
  void SetNumbers(int previous, int current) override;
  int PositionOfProgram(int number) override { return model_.PositionOfProgram(number); }
  void ProgramUp() override;
  void ProgramDown() override;
  void ActivateSelected() override;
  void SelectByPosition(int number) override;
  int ItemCount() override { return model_.Rows().Count(); }
  int PositionOf(int row) override { return model_.Rows().PositionOf(row); }
  void ScrollTo(int row) override;
  void UpdateSelection() override;
  // Both ports: the panel's window enabled or greyed.
  void Enable(bool enabled) override;
  void PlaceInZOrder(zun::tvcore::ZPlace place, bool hide) override;
  // zun::panel::ProgramPanelPort: shown (made and skinned on first use, docked beside the
  // control panel while docked) or hidden.
  void Show(bool shown) override;

  // The panel follows the control panel.
  bool IsDocked() const { return docked_; }
  // The panel's window; null before it is first shown.
  HWND Handle() const { return window_ != nullptr ? window_->Handle() : nullptr; }
  // Loads the skin's bitmaps into a shown panel again (after the skin page changed it).
  void LoadSkin();
  // The control panel snaps the panel beside itself at (x, y): it is docked there (its
  // size stays its layout's).
  void Place(int x, int y);
  // The panel shows its tall list.
  bool Tall() const;

 private:
  // PanelHost
  bool ChangeAllowed() override;
  const FreqProgram* FindProgram(int number) override;
  bool CheckProgramLock(const FreqProgram& program) override;
  void SelectProgram(int number) override;
  const FreqProgram* RemoveProgramFromGroup(int number) override;
  // ProgramListHost
  bool IsTuning() override;
  void StopTuningThread() override;
  FreqProgram* ProgramAtRow(int index) override;
  FreqProgram* FullProgram(int number) override;
  void EnableOwners(bool enable) override;
  void ProgramRenamed() override;
  // ProgramPanelOwner
  bool ControlPanelRect(RECT* rect) override;
  bool Docked() override { return docked_; }
  void SetDocked(bool docked) override { docked_ = docked; }
  void SendDock() override;
  void RunAddProgram(HWND panel) override;
  void RefillRows() override;
  void KeyDown(WPARAM key, LPARAM flags) override;
  void KeyUp(WPARAM key, LPARAM flags) override;
  void ClosePanel() override;
  // AddProgramHost
  const FreqProgram* FullProgramList() override;
  GroupIndex& Groups() override;
  const FreqPage* CurrentPage() override;
  bool AllChannelTable() override;
  void RebuildProgramList() override;

  void Repaint();
  // Runs `step` unless a program change is under way; then it runs when that ends.
  void Held(std::function<void()> step);

  const zun::tvcore::TvSettings& settings_;
  zun::tvcore::TvWindowLogic* logic_ = nullptr;
  zun::guide::PanelModel model_;
  std::unique_ptr<zun::guide::CProgramPanel> window_;
  bool docked_ = true;
};

}  // namespace zun::tvwindow
