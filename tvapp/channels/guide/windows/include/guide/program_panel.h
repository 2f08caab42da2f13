// CProgramPanel: the skinned popup "Program Panel" beside the TV picture, thin over the
// panel's model and geometry. It owns the list window and a hidden owner (so it has no
// taskbar button), paints itself from the skin's normal, pressed and highlighted bitmaps,
// answers the mouse by the parts' hit order, scrolls with both bars and the wheel, toggles
// its size on the title strip, docks beside the control panel, relays keys to the TV window
// and names its buttons in balloon tooltips.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "guide/panel_model.h"
#include "guide/program_list_wnd.h"
#include "tvcore/layout/program_panel_geometry.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace zun::guide {

// What the panel asks of the TV window and the control panel.
class ProgramPanelOwner {
 public:
  virtual ~ProgramPanelOwner() = default;
  // The control panel's window rectangle; false without a control panel.
  virtual bool ControlPanelRect(RECT* rect) = 0;
  virtual bool Docked() = 0;
  virtual void SetDocked(bool docked) = 0;
  // WM_ZUN_DOCK_PROGRAM_PANEL to the control panel, which moves the panel to its place.
  virtual void SendDock() = 0;
  // Add Program: only with a current page; the owner disables the TV window and the
  // control panel around the modal dialog and rebuilds the rows after it.
  virtual void RunAddProgram(HWND panel) = 0;
  // Appends the rows of the TV window's program list again (after a size toggle).
  virtual void RefillRows() = 0;
  virtual void KeyDown(WPARAM key, LPARAM flags) = 0;
  virtual void KeyUp(WPARAM key, LPARAM flags) = 0;
  // Closing the panel ends the TV program.
  virtual void ClosePanel() = 0;
};

using SkinBitmapSource = std::function<HBITMAP(int id)>;

class CProgramPanel : public zun::ui::Window {
 public:
  // Reads ProgListSize; Create makes the hidden panel centred on the screen.
  CProgramPanel(PanelModel& model, ProgramListHost& list_host, ProgramPanelOwner& owner);
  // Writes ProgListSize.
  ~CProgramPanel() override;

  bool Create();
  // The skin's bitmaps 137, 136 and 141 (and 193, taken with them); repaints.
  void SetSkinBitmaps(const SkinBitmapSource& load);
  CProgramListWnd* List() { return list_.get(); }
  const PanelLayout& Layout() const { return layout_; }

  // After a program change: the current row into view, the bar and the list repainted.
  void UpdateSelection();
  // Rows emptied (the owner adds them again), bars reset.
  void Redraw();
  void AddListItem(const FreqProgram& program);
  void RepaintAll();
  // The cursor shown over the title strip (the program's hand cursor 167); the system's
  // hand until one is given.
  void SetTitleCursor(HCURSOR cursor) { title_cursor_ = cursor; }
  // The tooltip a hover at a client point shows; empty where no button has one.
  std::string TipAt(POINT point);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Bitmaps;
  void Paint(HDC dc);
  void PaintPart(HDC dc, int part, HBITMAP source);
  void PaintBars(HDC dc);
  RECT VerticalThumb() const;
  RECT HorizontalThumb() const;
  void RunPart(int part);
  void ToggleSize();
  void ApplyRegion();
  // The tools of Loop, Delete, Add and the two halves of the circular button, at the
  // active layout's places.
  void PlaceTools(bool add);
  void OnMouseMove(int x, int y, WPARAM keys);
  void OnLeftDown(int x, int y);
  void OnLeftUp(int x, int y);
  void DragThumbs(int x, int y);
  void OnMoved();

  PanelModel& model_;
  ProgramListHost& list_host_;
  ProgramPanelOwner& owner_;
  PanelLayout layout_;
  zun::ui::Window hidden_owner_;
  std::unique_ptr<CProgramListWnd> list_;
  std::unique_ptr<Bitmaps> bitmaps_;
  int pressed_ = kPartNone;
  int highlighted_ = kPartNone;
  bool dragging_vertical_ = false;
  bool dragging_horizontal_ = false;
  POINT drag_start_{0, 0};
  bool in_wheel_ = false;
  HCURSOR title_cursor_ = nullptr;
  zun::ui::ToolTip tips_{TTS_BALLOON | TTS_ALWAYSTIP};
};

}  // namespace zun::guide
