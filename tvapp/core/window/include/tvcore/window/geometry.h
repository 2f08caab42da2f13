// The TV window's geometry: the client area on the screen and its sizes (fixed sizes,
// the size cycle, the minimum), dragging by the frame, the control panel docked under the
// window, full screen and always on top, the frame's buttons, the video window's position
// notice and the states of menu 156 that depend on them.
#pragma once

#include <vector>

#include "win/bitmap.h"
#include "win/types.h"

namespace zun::tvcore {

class TvWindowLogic;

// The frame's buttons; later hit tests win.
enum class FrameButton { kNone, kPower, kControlPanel, kProgramUp, kVolumeUp, kVolumeDown, kProgramDown };

struct MenuItemState {
  UINT command;
  bool enabled;
  bool checked;
  bool operator==(const MenuItemState&) const = default;
};

// The string of a frame button's tool tip (0 for none): power 6064, control panel 6032,
// program up 1060, volume up 61220, volume down 61221, program down 1070.
UINT FrameButtonTip(FrameButton button);

class WindowGeometry {
 public:
  explicit WindowGeometry(TvWindowLogic& window) : w_(window) {}

  // WM_SIZE with a new client size.
  void OnSize(int width, int height);
  // The program's own size change (a fixed size, the picture's aspect): as WM_SIZE, then
  // the window moves where its docked panels fit on the screen.
  void Resize(int width, int height);
  // WM_MOVE: the client area's new screen position.
  void OnMove(int left, int top);
  // Commands 3007, 3008 and 3009.
  void SetFixedSize(UINT command);
  void CycleWindowSize();
  // The size command of a client size (0 for another size).
  static UINT SizeCommandOf(int width, int height);
  void ToggleFullScreen();
  // Leaves full screen when it is on.
  void LeaveFullScreen();
  // Always on top, for the window and both panels.
  void ToggleOnTop();
  // WM_SETFOCUS: both panels come to the top of the z-order without being activated.
  void OnFocus();
  void Minimize();

  // Dragging: a press on the frame outside the buttons (client coordinates), then the
  // pointer's screen positions while the button is held.
  void BeginDrag(POINT press);
  void DragTo(POINT pointer);
  void EndDrag();
  POINT GrabPoint(POINT press) const;

  // The frame's button under `point`; none while the buttons are switched off.
  FrameButton ButtonAt(POINT point) const;
  // Switches the frame's buttons off (while the control panel leaves live viewing); the
  // next rebuild of the window's regions (a size change, full screen) switches them on.
  void ClearFrameButtons();
  // Menu 156 opens at a right-button release above the bottom 40 pixels.
  bool MenuOpensAt(POINT point) const;
  // The states of menu 156 before it opens.
  std::vector<MenuItemState> MenuStates() const;

  // WM_MOVE to the video child window: the framed video's screen position.
  void NotifyVideoMove();
  // The spot the docked control panel sits at: (window right - 626, window bottom - 32).
  POINT DockSpot() const;
  // Where a shown docked panel (the control panel, the program panel docked beside it)
  // would lie off the screen, the window moves by as little as makes them fit, and they
  // follow it; the panels are never moved off their dock spots instead, where they would
  // cover the window's or each other's buttons. The window never moves past the screen's
  // edge for them (nor further past it than it stood): where the window and its panels do
  // not fit side by side, the window stands whole at the edge and the panels reach beyond
  // the other one. Nothing happens in full screen or minimized.
  void KeepDockedPanelsOnScreen();

 private:
  void ApplyRegion();
  // The window's outer rectangle on the screen.
  RECT OuterRect() const;
  TvWindowLogic& w_;
};

}  // namespace zun::tvcore
