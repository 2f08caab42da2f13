// The program panel of the TV program: the skinned CProgramPanel and its model, answering
// the TV window's logic (its rows, numbers and program steps) and the control panel (shown,
// hidden, enabled). The panel's own program changes go through the window's lock gate and
// are held while another change pumps messages; its keys are the TV window's.
#pragma once

#include <functional>
#include <memory>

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
                                 private zun::guide::ProgramPanelOwner {
 public:
  explicit ProgramPanelWiring(const zun::tvcore::TvSettings& settings);
  ~ProgramPanelWiring() override;
  void Attach(zun::tvcore::TvWindowLogic& logic) { logic_ = &logic; }
  // The control panel's window, which the panel docks beside; null without one.
  std::function<HWND()> control_panel;
  // Runs when a program is chosen (a committed number, a step, an activation), before
  // the window selects it.
  std::function<void(int number)> on_chosen;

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
  // zun::panel::ProgramPanelPort: shown (made and skinned on first use, docked beside the
  // control panel while docked) or hidden.
  void Show(bool shown) override;

  // The panel follows the control panel.
  bool IsDocked() const { return docked_; }
  // The panel's window; null before it is first shown.
  HWND Handle() const { return window_ != nullptr ? window_->Handle() : nullptr; }
  // Loads the skin's bitmaps into a shown panel again (after the skin page changed it).
  void LoadSkin();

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
