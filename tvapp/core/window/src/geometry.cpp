#include "tvcore/window/geometry.h"

#include <algorithm>

#include "tvcore/layout/frame_layout.h"
#include "tvcore/window/tv_window_logic.h"
#include "win/screen_place.h"

namespace zun::tvcore {
namespace {

// The three fixed sizes: video, and the client area around it.
struct FixedSize {
  UINT command;
  int width;
  int height;
};
constexpr FixedSize kFixedSizes[] = {
    {kMenuSizeSmall, 364, 330},
    {kMenuSizeMedium, 652, 522},
    {kMenuSizeLarge, 732, 618},
};
// The size cycle's bounds on the client width.
constexpr int kCycleSmallBelow = 370;
constexpr int kCycleLargeFrom = 658;
constexpr int kCycleWrapFrom = 738;
// The docked control panel: its place under the window and its size.
constexpr int kDockFromRight = 626;
constexpr int kDockFromBottom = 32;
constexpr int kPanelWidth = 720;
constexpr int kPanelHeight = 176;
constexpr int kSnapDistance = 10;
// The frame's buttons and the cut ellipse, from the right and bottom edges.
constexpr int kEllipseLeft = 189;
constexpr int kEllipseTop = 21;
constexpr int kEllipseRight = 53;
constexpr int kEllipseBottom = 88;
constexpr RECT kPower{-24, -28, -4, -7};
constexpr RECT kControlPanel{7, -27, 75, -5};
constexpr int kDialLeft = 75;
constexpr int kDialTop = 32;
constexpr int kDialWidth = frame::kDialImage.width;
constexpr int kDialHeight = frame::kDialImage.height;
// A press this near the window's edges grabs the frame itself.
constexpr int kGrabLeftTop = 5;
constexpr int kGrabRight = 12;
constexpr int kGrabBottom = 45;
// The right-click menu opens only above the bottom bar's last 40 pixels.
constexpr int kMenuBottomBand = 40;

// The part of a move by `shift` along one axis that keeps a window spanning `low` .. `high`
// within 0 .. `screen`, or no further beyond it than it already stands.
int KeptOnScreen(int low, int high, int shift, int screen) {
  if (shift < 0) return std::max(shift, std::min(low, 0) - low);
  return std::min(shift, std::max(high, screen) - high);
}

bool Inside(POINT p, int left, int top, int right, int bottom) {
  return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
}

}  // namespace

void WindowGeometry::OnSize(int width, int height) {
  WindowState& s = w_.state;
  // Full screen on and off sizes the window itself, and takes its geometry afterwards.
  if (s.placing) return;
  s.minimized = width == 0 && height == 0;
  if (s.minimized) {
    // The size before minimizing is what the settings keep.
    s.previous_width = s.width;
    s.previous_height = s.height;
    return;
  }
  w_.picture.ShowOsd(kOsdDestroy);
  w_.picture.ShowRecordIndicator(false);
  width = std::max(width, kMinClientWidth);
  height = std::max(height, kMinClientHeight);
  if (!s.full_screen) {
    w_.ports.frame.MoveWindow(s.left - kWindowBorder, s.top - kWindowBorder, width + 2 * kWindowBorder,
                              height + 2 * kWindowBorder);
  }
  s.previous_width = s.width;
  s.previous_height = s.height;
  s.width = width;
  s.height = height;
  ApplyRegion();
  if (w_.ports.panel.PlayMode() == PlayMode::kRecord) w_.picture.ShowRecordIndicator(true);
  const bool own_picture =
      s.audio_only || (s.no_video && w_.ports.panel.PlayMode() != PlayMode::kPlayback) || s.still_frame;
  if (!own_picture && w_.graph) {
    const VideoRect rect = w_.picture.VideoRectangle();
    w_.graph->SetVideoPosition(rect.x, rect.y, rect.width, rect.height);
  }
  if (w_.ports.panel.Docked()) {
    const POINT dock = DockSpot();
    w_.ports.panel.MoveTo(dock.x, dock.y, kPanelWidth, kPanelHeight);
  }
  NotifyVideoMove();
}

void WindowGeometry::Resize(int width, int height) {
  OnSize(width, height);
  KeepDockedPanelsOnScreen();
}

void WindowGeometry::ApplyRegion() {
  WindowState& s = w_.state;
  s.frame_buttons_off = false;
  const int width = s.width + 2 * kWindowBorder;
  const int height = s.height + 2 * kWindowBorder;
  if (s.full_screen) {
    w_.ports.frame.SetRegion(width, height, nullptr);
    return;
  }
  const RECT ellipse{s.width - kEllipseLeft, s.height - kEllipseTop, s.width - kEllipseRight,
                     s.height + kEllipseBottom};
  w_.ports.frame.SetRegion(width, height, &ellipse);
}

RECT WindowGeometry::OuterRect() const {
  const WindowState& s = w_.state;
  return RECT{s.left - kWindowBorder, s.top - kWindowBorder, s.left + s.width + kWindowBorder,
              s.top + s.height + kWindowBorder};
}

POINT WindowGeometry::DockSpot() const {
  const RECT outer = OuterRect();
  return POINT{outer.right - kDockFromRight, outer.bottom - kDockFromBottom};
}

void WindowGeometry::KeepDockedPanelsOnScreen() {
  WindowState& s = w_.state;
  if (s.placing || s.full_screen || s.minimized) return;
  const RECT panels = w_.ports.panel.DockedPanels(OuterRect());
  if (panels.right <= panels.left || panels.bottom <= panels.top) return;
  const POINT fit =
      zun::win::WholeOnScreen({panels.left, panels.top}, panels.right - panels.left, panels.bottom - panels.top,
                              w_.ports.system.ScreenWidth(), w_.ports.system.ScreenHeight());
  if (fit.x == panels.left && fit.y == panels.top) return;
  // The window moves by as much as the docked panels must, and they follow it; but it
  // never moves past the screen's edge (nor further past it than it stood): where the window
  // and its panels together are wider or taller than the screen, the window stands whole
  // at the edge and the panels reach beyond the other one.
  const RECT outer = OuterRect();
  const int left = s.left + KeptOnScreen(outer.left, outer.right, fit.x - panels.left, w_.ports.system.ScreenWidth());
  const int top = s.top + KeptOnScreen(outer.top, outer.bottom, fit.y - panels.top, w_.ports.system.ScreenHeight());
  if (left == s.left && top == s.top) return;
  w_.ports.frame.MoveWindow(left - kWindowBorder, top - kWindowBorder, s.width + 2 * kWindowBorder,
                            s.height + 2 * kWindowBorder);
  OnMove(left, top);
}

void WindowGeometry::OnMove(int left, int top) {
  WindowState& s = w_.state;
  if (s.placing) return;
  s.left = left;
  s.top = top;
  ControlPanelPort& panel = w_.ports.panel;
  const POINT dock = DockSpot();
  if (panel.Docked()) {
    panel.MoveTo(dock.x, dock.y, kPanelWidth, kPanelHeight);
  } else {
    const POINT at = panel.Position();
    if (std::abs(at.x - dock.x) <= kSnapDistance && std::abs(at.y - dock.y) <= kSnapDistance) {
      panel.MoveTo(dock.x, dock.y, kPanelWidth, kPanelHeight);
    }
  }
  NotifyVideoMove();
}

void WindowGeometry::NotifyVideoMove() {
  const WindowState& s = w_.state;
  // A graph without a video window (sound only) names the TV window itself as its video
  // window: the TV window's own WM_MOVE would notify it again without end.
  if (s.video_child == nullptr || s.video_child == w_.ports.frame.Handle()) return;
  const LPARAM position = static_cast<LPARAM>(((s.top + kFrameEdge) << 16) | ((s.left + kFrameEdge) & 0xFFFF));
  w_.ports.frame.NotifyVideoWindow(s.video_child, position);
}

UINT WindowGeometry::SizeCommandOf(int width, int height) {
  for (const FixedSize& size : kFixedSizes) {
    if (size.width == width && size.height == height) return size.command;
  }
  return 0;
}

void WindowGeometry::SetFixedSize(UINT command) {
  const auto size = std::find_if(std::begin(kFixedSizes), std::end(kFixedSizes),
                                 [command](const FixedSize& s) { return s.command == command; });
  if (size == std::end(kFixedSizes)) return;
  LeaveFullScreen();
  WindowState& s = w_.state;
  w_.ports.frame.MoveWindow(s.left - kWindowBorder, s.top - kWindowBorder, size->width + 2 * kWindowBorder,
                            size->height + 2 * kWindowBorder);
  if (s.no_video && w_.ports.panel.PlayMode() == PlayMode::kPlayback && w_.graph) {
    w_.graph->SetVideoPosition(kFrameEdge - 1, kFrameEdge - 1, size->width - kFrameWidth + 2,
                               size->height - kFrameHeight + 2);
  }
  Resize(size->width, size->height);
  for (const FixedSize& other : kFixedSizes) w_.ports.frame.SetMenuItem(other.command, true, other.command == command);
}

void WindowGeometry::CycleWindowSize() {
  const int width = w_.state.width;
  if (width < kCycleSmallBelow || width >= kCycleWrapFrom) {
    SetFixedSize(kMenuSizeMedium);
  } else if (width < kCycleLargeFrom) {
    SetFixedSize(kMenuSizeLarge);
  } else {
    SetFixedSize(kMenuSizeSmall);
  }
}

void WindowGeometry::ToggleFullScreen() {
  WindowState& s = w_.state;
  const PlayMode mode = w_.ports.panel.PlayMode();
  if (mode == PlayMode::kTimeShift || mode == PlayMode::kRecord || s.preview) return;
  w_.picture.ShowOsd(kOsdDestroy);
  FramePort& frame = w_.ports.frame;
  if (!s.full_screen) {
    w_.ports.timers.SetTimer(kTimerCursor, kCursorMs);
    w_.ports.panel.Show(false);
    if (s.video_source == VideoSource::kDvbt && mode == PlayMode::kLive && w_.ports.panel.ProgramPanelShown()) {
      w_.ports.panel.Run(PanelCommand::kToggleProgramPanel);
    }
    s.before_full_screen = {s.left, s.top, s.width, s.height, s.on_top};
    w_.settings.SetMainFramePosition({s.left, s.top, s.width, s.height});
    const int width = w_.ports.system.ScreenWidth();
    const int height = w_.ports.system.ScreenHeight();
    // The size and move notices of the style change and the move name passing places:
    // the window takes its geometry once it stands.
    s.placing = true;
    frame.SetFramed(false);
    frame.MoveWindow(0, 0, width + kFrameWidth, height + kFrameWidth);
    s.placing = false;
    s.full_screen = true;
    s.left = 0;
    s.top = 0;
    s.previous_width = s.width;
    s.previous_height = s.height;
    s.width = width;
    s.height = height;
    ApplyRegion();
    if (s.no_video && mode == PlayMode::kPlayback && w_.graph)
      w_.graph->SetVideoPosition(0, 0, width, height);
    else if (!s.audio_only && !s.still_frame && !s.no_video && w_.graph)
      w_.graph->SetVideoPosition(0, 0, width, height);
    frame.SetTopmost(true);
    frame.SetMenuItem(kMenuAspect16x9, false, false);
    frame.SetMenuItem(kMenuAspect4x3, false, false);
    NotifyVideoMove();
    return;
  }
  frame.ShowCursor(true);
  w_.ports.timers.KillTimer(kTimerCursor);
  const WindowState::Saved saved = s.before_full_screen;
  s.placing = true;
  frame.SetFramed(true);
  if (!saved.on_top) frame.SetTopmost(false);
  frame.MoveWindow(saved.left - kWindowBorder, saved.top - kWindowBorder, saved.width + 2 * kWindowBorder,
                   saved.height + 2 * kWindowBorder);
  s.placing = false;
  s.full_screen = false;
  s.left = saved.left;
  s.top = saved.top;
  s.previous_width = s.width;
  s.previous_height = s.height;
  s.width = saved.width;
  s.height = saved.height;
  ApplyRegion();
  if (w_.graph) {
    if (s.no_video && mode == PlayMode::kPlayback) {
      w_.graph->SetVideoPosition(kFrameEdge - 1, kFrameEdge - 1, s.width - kFrameWidth + 2,
                                 s.height - kFrameHeight + 2);
    } else if (!s.audio_only && !s.still_frame && !s.no_video) {
      const VideoRect rect = w_.picture.VideoRectangle();
      w_.graph->SetVideoPosition(rect.x, rect.y, rect.width, rect.height);
    }
  }
  frame.SetMenuItem(kMenuAspect16x9, true, false);
  frame.SetMenuItem(kMenuAspect4x3, true, false);
  // The docked panel goes to its place at the window as it stands now, before it shows.
  OnMove(s.left, s.top);
  if (!s.panel_hidden) w_.ports.panel.Show(true);
  KeepDockedPanelsOnScreen();
  // The window comes back at the top of its band: the panels go above it again, as when it
  // takes the focus.
  OnFocus();
}

void WindowGeometry::LeaveFullScreen() {
  if (w_.state.full_screen) ToggleFullScreen();
}

void WindowGeometry::ToggleOnTop() {
  WindowState& s = w_.state;
  s.on_top = !s.on_top;
  // The panels go with the window, each keeping its visibility; an analog source has no
  // program list to show.
  const ZPlace place = s.on_top ? ZPlace::kTopmost : ZPlace::kNotTopmost;
  w_.ports.panel.PlaceInZOrder(place);
  w_.ports.program_panel.PlaceInZOrder(place, s.video_source != VideoSource::kDvbt);
  w_.ports.frame.SetTopmost(s.on_top);
  // The window went to the top of its band: the panels come back above it, as when it
  // takes the focus.
  OnFocus();
  w_.ports.frame.SetMenuItem(kMenuOnTop, !s.full_screen, s.on_top);
}

void WindowGeometry::OnFocus() {
  w_.ports.panel.PlaceInZOrder(ZPlace::kTop);
  w_.ports.program_panel.PlaceInZOrder(ZPlace::kTop, false);
}

void WindowGeometry::Minimize() {
  w_.ports.frame.Minimize();
}

POINT WindowGeometry::GrabPoint(POINT press) const {
  const WindowState& s = w_.state;
  const bool on_frame = press.x < kGrabLeftTop || press.y < kGrabLeftTop || press.x > s.width - kGrabRight ||
                        press.y > s.height - kGrabBottom;
  if (on_frame) return press;
  return {press.x + kFrameEdge, press.y + kFrameEdge};
}

void WindowGeometry::BeginDrag(POINT press) {
  w_.state.dragging = true;
  w_.state.grab = GrabPoint(press);
}

void WindowGeometry::DragTo(POINT pointer) {
  WindowState& s = w_.state;
  if (!s.dragging) return;
  const int left = pointer.x - s.grab.x;
  const int top = pointer.y - s.grab.y;
  w_.ports.frame.MoveWindow(left - kWindowBorder, top - kWindowBorder, s.width + 2 * kWindowBorder,
                            s.height + 2 * kWindowBorder);
  OnMove(left, top);
  // The window stops where its docked panels would leave the screen.
  KeepDockedPanelsOnScreen();
}

void WindowGeometry::EndDrag() {
  w_.state.dragging = false;
}

FrameButton WindowGeometry::ButtonAt(POINT p) const {
  const WindowState& s = w_.state;
  if (s.full_screen || s.frame_buttons_off) return FrameButton::kNone;
  const int width = s.width;
  const int height = s.height;
  FrameButton found = FrameButton::kNone;
  if (Inside(p, width + kPower.left, height + kPower.top, width + kPower.right, height + kPower.bottom)) {
    found = FrameButton::kPower;
  }
  if (s.panel_hidden &&
      Inside(p, kControlPanel.left, height + kControlPanel.top, kControlPanel.right, height + kControlPanel.bottom)) {
    found = FrameButton::kControlPanel;
  }
  // The circular control: four wedges of its block around the centre, the programs above
  // and below, the volume right and left.
  const int left = width - kDialLeft;
  const int top = height - kDialTop;
  if (Inside(p, left, top, left + kDialWidth - 1, top + kDialHeight - 1)) {
    switch (frame::DialSegmentAt(p.x - left, p.y - top)) {
      case frame::DialSegment::kProgramUp:
        found = FrameButton::kProgramUp;
        break;
      case frame::DialSegment::kVolumeUp:
        found = FrameButton::kVolumeUp;
        break;
      case frame::DialSegment::kVolumeDown:
        found = FrameButton::kVolumeDown;
        break;
      case frame::DialSegment::kProgramDown:
        found = FrameButton::kProgramDown;
        break;
    }
  }
  return found;
}

UINT FrameButtonTip(FrameButton button) {
  switch (button) {
    case FrameButton::kPower:
      return 6064;
    case FrameButton::kControlPanel:
      return 6032;
    case FrameButton::kProgramUp:
      return 1060;
    case FrameButton::kVolumeUp:
      return 61220;
    case FrameButton::kVolumeDown:
      return 61221;
    case FrameButton::kProgramDown:
      return 1070;
    case FrameButton::kNone:
      break;
  }
  return 0;
}

void WindowGeometry::ClearFrameButtons() {
  w_.state.frame_buttons_off = true;
}

std::vector<MenuItemState> WindowGeometry::MenuStates() const {
  const WindowState& s = w_.state;
  const PlayMode mode = w_.ports.panel.PlayMode();
  const UINT size = SizeCommandOf(s.width, s.height);
  std::vector<MenuItemState> states;
  for (const FixedSize& fixed : kFixedSizes) states.push_back({fixed.command, true, fixed.command == size});
  const bool time_shift_or_record = mode == PlayMode::kTimeShift || mode == PlayMode::kRecord;
  states.push_back({kMenuFullScreen, !time_shift_or_record, s.full_screen});
  states.push_back({kMenuOnTop, !s.full_screen, s.on_top});
  bool programs = false;
  if (s.video_source == VideoSource::kDvbt) programs = w_.tables.ProgramList() != nullptr && mode == PlayMode::kLive;
  for (UINT command : {kMenuPreview, kMenuProgramUp, kMenuProgramDown}) states.push_back({command, programs, false});
  return states;
}

bool WindowGeometry::MenuOpensAt(POINT point) const {
  return point.y < w_.state.height - kMenuBottomBand;
}

}  // namespace zun::tvcore
