/*
 * Stands between the TV window's logic and the program panel. The logic's calls change the list
 * model and then repaint, and the panel's and its dialogs' requests come back through the host
 * methods to the tables, selector and router. The model exists from the start but the window only
 * from the first Show, so calls made earlier work on the model alone. Whether the panel is docked
 * is kept here, and Show uses it to put the panel beside the control panel.
 */
#include "program_panel_wiring.h"

#include <utility>

#include "panel/panel_resources.h"
#include "panel/panel_rules.h"
#include "tvcore/layout/program_panel_geometry.h"
#include "tvcore/skin/skin_loader.h"
#include "tvcore/window/core_ports.h"
#include "tvcore/window/window_state.h"
#include "ui/user.h"

namespace zun::tvwindow {
namespace {

constexpr int kFirstVisibleRows = 10;
constexpr int kPanelSkinIds[] = {zun::guide::kPanelNormalBitmap, zun::guide::kPanelPressedBitmap,
                                 zun::guide::kPanelHighlightBitmap, zun::guide::kPanelExtraBitmap};
// The key flags the panel gives for a key pressed with Alt, and the key data's Alt bit.
constexpr LPARAM kAltFlags = 100;
constexpr LPARAM kAltBit = 1 << 29;

}  // namespace

ProgramPanelWiring::ProgramPanelWiring(const zun::tvcore::TvSettings& settings)
    : settings_(settings), model_(*this, kFirstVisibleRows) {}

ProgramPanelWiring::~ProgramPanelWiring() = default;

void ProgramPanelWiring::Repaint() {
  if (window_ != nullptr) window_->RepaintAll();
}

void ProgramPanelWiring::Redraw() {
  if (window_ != nullptr) {
    window_->Redraw();
  } else {
    // Without a window there is nothing to redraw, but the rows must still be emptied before the
    // list is filled again.
    model_.Clear();
  }
}

void ProgramPanelWiring::AddListItem(const FreqProgram& program) {
  model_.AddListItem(program);
}

void ProgramPanelWiring::SetNumbers(int previous, int current) {
  // The listener hears only of a real change to a program; 0 counts as none. The test must come
  // before SetNumbers, which changes the model's current number.
  if (current != model_.Current() && current != 0 && on_chosen) on_chosen(current);
  model_.SetNumbers(previous, current);
}

// When the logic answers true it has dealt with the step itself, and running it here as well would
// do it twice. Otherwise it runs at once.
void ProgramPanelWiring::Held(std::function<void()> step) {
  if (logic_ != nullptr && logic_->HoldDuringChange(step)) return;
  step();
}

void ProgramPanelWiring::ProgramUp() {
  model_.ProgramUp();
  Repaint();
}

void ProgramPanelWiring::ProgramDown() {
  model_.ProgramDown();
  Repaint();
}

void ProgramPanelWiring::ActivateSelected() {
  model_.ActivateSelected();
  Repaint();
}

void ProgramPanelWiring::SelectByPosition(int number) {
  model_.SelectByPosition(number);
  Repaint();
}

void ProgramPanelWiring::ScrollTo(int row) {
  // Row 0 and negative rows are ignored, so this cannot be used to scroll back to the top.
  if (row <= 0) return;
  model_.Rows().ScrollTo(row);
  Repaint();
}

void ProgramPanelWiring::UpdateSelection() {
  if (window_ != nullptr) {
    window_->UpdateSelection();
  } else {
    model_.UpdateSelection();
  }
}

void ProgramPanelWiring::Enable(bool enabled) {
  if (Handle() != nullptr) EnableWindow(Handle(), enabled ? TRUE : FALSE);
}

void ProgramPanelWiring::PlaceInZOrder(zun::tvcore::ZPlace place, bool hide) {
  zun::tvcore::PlaceWindowInZOrder(Handle(), place, hide);
}

void ProgramPanelWiring::LoadSkin() {
  if (window_ == nullptr) return;
  std::optional<zun::tvcore::SkinBitmaps> skin = zun::tvcore::SkinLoader(settings_).Load(kPanelSkinIds);
  // If the skin does not load, the window keeps the bitmaps it has.
  if (!skin) return;
  // The callback refers to the local skin, so it is valid only while this call runs.
  window_->SetSkinBitmaps([&skin](int id) { return skin->Take(id); });
}

void ProgramPanelWiring::Show(bool shown) {
  if (shown && window_ == nullptr) {
    // The made window's first place, centred on the screen, is no move of the user's: the
    // panel stays docked as it was and goes beside the control panel.
    const bool docked = docked_;
    auto window = std::make_unique<zun::guide::CProgramPanel>(model_, static_cast<zun::guide::ProgramListHost&>(*this),
                                                              static_cast<zun::guide::ProgramPanelOwner&>(*this));
    // A window that could not be made is dropped and window_ stays null, so the next Show tries
    // again.
    if (!window->Create()) return;
    window->SetTitleCursor(LoadCursor(zun::panel::PanelResourceModule(), MAKEINTRESOURCE(zun::panel::kCursorHand)));
    // Stored before the steps below because LoadSkin, Tall and Repaint all work through window_.
    window_ = std::move(window);
    // Making the window sized the rows to its layout: they are listed again.
    RefillRows();
    model_.UpdateSelection();
    LoadSkin();
    docked_ = docked;
  }
  if (window_ == nullptr) return;
  // Docked again on each showing, since the control panel may have moved while this one was
  // hidden.
  if (shown && docked_) SendDock();
  // Shown without activation, so the keyboard focus stays where it was.
  ShowWindow(Handle(), shown ? SW_SHOWNOACTIVATE : SW_HIDE);
  if (shown) Repaint();
}

// ---- PanelHost -------------------------------------------------------------------------

bool ProgramPanelWiring::ChangeAllowed() {
  // A change needs the DVB-T source, live play and no tuning in progress; without the logic it is
  // refused.
  if (logic_ == nullptr) return false;
  return logic_->state.video_source == zun::tvcore::VideoSource::kDvbt &&
         logic_->ports.panel.PlayMode() == zun::tvcore::PlayMode::kLive && logic_->ports.tuning.IsTuning() == 0;
}

const FreqProgram* ProgramPanelWiring::FindProgram(int number) {
  return logic_ != nullptr ? zun::tvcore::FindProgram(logic_->tables.ProgramList(), number) : nullptr;
}

// Without the logic the program counts as locked.
bool ProgramPanelWiring::CheckProgramLock(const FreqProgram& program) {
  return logic_ != nullptr && logic_->selector.CheckProgramLock(&program, true) != 0;
}

void ProgramPanelWiring::SelectProgram(int number) {
  if (logic_ == nullptr) return;
  // The listener is told at once, even if the selection itself is held back.
  if (on_chosen) on_chosen(number);
  // The number is captured by value because the step may outlive this call.
  Held([this, number] { logic_->selector.SelectProgram(number); });
}

const FreqProgram* ProgramPanelWiring::RemoveProgramFromGroup(int number) {
  if (logic_ == nullptr) return nullptr;
  GroupIndex* groups = logic_->tables.Groups();
  // The program is taken out of the current group only. The list returned is read after the
  // removal, so pointers into the earlier list should not be used any more.
  logic_->tables.RemoveProgramFromGroup(groups != nullptr ? groups->currentGroup : nullptr, number);
  return logic_->tables.ProgramList();
}

// ---- ProgramListHost -------------------------------------------------------------------

bool ProgramPanelWiring::IsTuning() {
  return logic_ != nullptr && logic_->ports.tuning.IsTuning() != 0;
}

void ProgramPanelWiring::StopTuningThread() {
  if (logic_ != nullptr) logic_->ports.tuning.StopTuningThread();
}

FreqProgram* ProgramPanelWiring::ProgramAtRow(int index) {
  if (logic_ == nullptr || index < 0) return nullptr;
  FreqProgram* program = logic_->tables.ProgramList();
  // Row 0 is the head of the list; a row past the end runs into the null `next` and gives null.
  for (int i = 0; program != nullptr && i < index; ++i) program = program->next;
  return program;
}

FreqProgram* ProgramPanelWiring::FullProgram(int number) {
  if (logic_ == nullptr) return nullptr;
  // Searches the full table, not the list on show that ProgramAtRow walks, so it also finds
  // programs outside the current group.
  for (FreqProgram* program = logic_->tables.FirstProgram(); program != nullptr; program = program->next) {
    if (program->programNumber == number) return program;
  }
  return nullptr;
}

void ProgramPanelWiring::EnableOwners(bool enable) {
  if (enable_owners) enable_owners(enable);
}

void ProgramPanelWiring::ProgramRenamed() {
  if (program_renamed) program_renamed();
}

// ---- AddProgramHost ----------------------------------------------------------------------

const FreqProgram* ProgramPanelWiring::FullProgramList() {
  // This method and the four after it use logic_ unchecked, and Groups also needs a group index.
  // RunAddProgram makes sure of both before it hands this object to the dialog.
  return logic_->tables.FirstProgram();
}

GroupIndex& ProgramPanelWiring::Groups() {
  return *logic_->tables.Groups();
}

const FreqPage* ProgramPanelWiring::CurrentPage() {
  return logic_->tables.CurrentPage();
}

bool ProgramPanelWiring::AllChannelTable() {
  return logic_->tables.IsAllChannelScan() != 0;
}

void ProgramPanelWiring::RebuildProgramList() {
  // The list is rebuilt first, as the selection and the repaint must see the new rows.
  logic_->tables.RebuildProgramList();
  UpdateSelection();
  Repaint();
}

// ---- ProgramPanelOwner -----------------------------------------------------------------

bool ProgramPanelWiring::ControlPanelRect(RECT* rect) {
  // False when no control panel is known or its rectangle cannot be read; SendDock then leaves the
  // panel where it is.
  const HWND panel = control_panel ? control_panel() : nullptr;
  return panel != nullptr && GetWindowRect(panel, rect) != 0;
}

void ProgramPanelWiring::SendDock() {
  RECT control{};
  if (window_ == nullptr || logic_ == nullptr || !ControlPanelRect(&control)) return;
  // The docked place beside the control panel's bottom-right corner (DockingOf answers
  // kDocked there).
  const zun::panel::ProgramPanelPlace place = zun::panel::SnapProgramPanel(control.right, control.bottom, Tall());
  SetWindowPos(Handle(), nullptr, place.x, place.y, place.width, place.height, SWP_NOZORDER | SWP_NOACTIVATE);
  docked_ = true;
}

void ProgramPanelWiring::RunAddProgram(HWND panel) {
  if (logic_ == nullptr || logic_->tables.CurrentPage() == nullptr || logic_->tables.Groups() == nullptr) return;
  // The owner windows are disabled while the dialog runs, and enabled again only after it has
  // returned.
  EnableOwners(false);
  zun::guide::CAddProgramDlg dialog(*this);
  dialog.Run(panel);
  EnableOwners(true);
}

void ProgramPanelWiring::Place(int x, int y) {
  if (window_ == nullptr) return;
  // Only the position changes; the zero sizes are ignored because of SWP_NOSIZE.
  SetWindowPos(Handle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  docked_ = true;
}

bool ProgramPanelWiring::Tall() const {
  return window_ != nullptr && window_->Layout().SizeMode() == 1;
}

void ProgramPanelWiring::RefillRows() {
  if (logic_ == nullptr) return;
  // Appends to the model without clearing it, so the rows must be empty beforehand or programs
  // would be listed twice.
  for (const FreqProgram* program = logic_->tables.ProgramList(); program != nullptr; program = program->next) {
    model_.AddListItem(*program);
  }
}

void ProgramPanelWiring::KeyDown(WPARAM key, LPARAM flags) {
  // The flags must equal 100 exactly to count as Alt: 100 sets bit 29 of the key data, while any
  // other value passes 0.
  if (logic_ != nullptr) logic_->router.OnKeyDown(static_cast<UINT>(key), flags == kAltFlags ? kAltBit : 0);
}

void ProgramPanelWiring::KeyUp(WPARAM key, LPARAM) {
  if (logic_ != nullptr) logic_->router.OnKeyUp(static_cast<UINT>(key));
}

void ProgramPanelWiring::ClosePanel() {
  // Posted rather than sent, so the panel's own handler returns before the TV window deals with
  // the close.
  if (logic_ != nullptr) PostMessage(logic_->ports.frame.Handle(), WM_CLOSE, 0, 0);
}

}  // namespace zun::tvwindow
