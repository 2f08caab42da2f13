// The TV window's commands: the gate every message passes, the table of WM_ZUN_*
// messages and the window messages it answers, keys (Alt combinations by bit 29 of the
// key data; the arrows up and down on release), the right-click menu's states and
// commands, the frame buttons and the window's timers.
#pragma once

#include "tvcore/window/geometry.h"
#include "win/types.h"

namespace zun::tvcore {

class TvWindowLogic;

// What became of a message: handled with `result`, or on to default handling.
struct Routed {
  bool to_default;
  LRESULT result;
};

inline constexpr LRESULT kBroadcastQueryDeny = 0x424D5144;

class CommandRouter {
 public:
  explicit CommandRouter(TvWindowLogic& window) : w_(window) {}

  Routed Handle(UINT message, WPARAM wparam, LPARAM lparam);
  // WM_KEYDOWN and WM_SYSKEYDOWN (the panels and the OSD forward theirs).
  void OnKeyDown(UINT virtual_key, LPARAM key_data);
  void OnKeyUp(UINT virtual_key);
  void OnTimer(UINT id);
  void OnMenuCommand(UINT command);
  // A right-button release at a client point: true when menu 156 opens (above the bottom
  // 40 pixels); its states are set first.
  bool OnRightButtonUp(POINT point);
  // The frame buttons: a press outside full screen, its release.
  void OnLeftButtonDown(POINT point);
  void OnLeftButtonUp(POINT point);
  // A double click on the video area (anywhere in full screen) toggles full screen; for an
  // analog source two releases at one point within 500 ms count as one too.
  void OnDoubleClick(POINT point);
  FrameButton PressedButton() const { return pressed_; }

 private:
  bool GateOpen() const;
  bool Selection(UINT message) const;
  Routed Command(UINT message, WPARAM wparam, LPARAM lparam);
  void Close();
  void OnCursorTimer();
  TvWindowLogic& w_;
  FrameButton pressed_ = FrameButton::kNone;
  POINT cursor_{};
  int idle_ticks_ = 0;
  POINT last_release_{-1, -1};
  DWORD last_release_tick_ = 0;
};

}  // namespace zun::tvcore
