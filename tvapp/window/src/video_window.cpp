/*
 * Implements the TV window: messages come in through WindowProc and go to the logic's router and
 * geometry, and the logic acts back on the window through the frame port methods. The window is
 * made lazily by Handle, so code that must not create it asks Window::Handle instead. The sizing_
 * flag keeps size and move messages from re-entering the geometry while the window is being made
 * or resized. Button looks are kept here and change only through SetLook, while the pressed button
 * itself is the router's state. Attach has to come first, since without the logic no window is
 * made and messages get only the default handling.
 */
#include "video_window.h"

#include "tvcore/window/window_state.h"
#include "ui/gdi.h"
#include "ui/user.h"

namespace zun::tvwindow {
namespace {

using zun::tvcore::FrameButton;

constexpr int kWindowBorder = zun::tvcore::kWindowBorder;
constexpr UINT_PTR kBottomBarTool = 1;

// One line of the popup; a command of 0 makes a separator, so no real command may be 0.
struct MenuEntry {
  UINT command;  // 0: a separator
  const char* text;
};

// The first popup of menu 156.
constexpr MenuEntry kMenu156[] = {
    {zun::tvcore::kMenuFullScreen, "FullScreen"},
    {zun::tvcore::kMenuPreview, "16 Program Preview"},
    {0, nullptr},
    {zun::tvcore::kMenuSizeSmall, "352 x 288"},
    {zun::tvcore::kMenuSizeMedium, "640 x 480"},
    {zun::tvcore::kMenuSizeLarge, "720 x 576"},
    {0, nullptr},
    {zun::tvcore::kMenuAudioBoth, "Both"},
    {zun::tvcore::kMenuAudioLeft, "Left"},
    {zun::tvcore::kMenuAudioRight, "Right"},
    {0, nullptr},
    {zun::tvcore::kMenuOnTop, "OnTop"},
    {zun::tvcore::kMenuVolumeUp, "Volume +"},
    {zun::tvcore::kMenuVolumeDown, "Volume -"},
    {zun::tvcore::kMenuProgramUp, "Program Up"},
    {zun::tvcore::kMenuProgramDown, "Program Down"},
    {0, nullptr},
    {zun::tvcore::kMenuAspect16x9, "Screen Width 16 : 9"},
    {zun::tvcore::kMenuAspect4x3, "Screen Width 4 : 3"},
    {zun::tvcore::kMenuKeepAspect, "Keep True Aspect Ratio"},
    {0, nullptr},
    {zun::tvcore::kMenuMinimize, "Minimize"},
};

// The coordinates are signed: with the mouse captured, a point 5 pixels left of the client area
// arrives as -5, which LOWORD would turn into 65531.
POINT PointOf(LPARAM lparam) {
  return {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
}

}  // namespace

// The menu is built once and its popup is kept separately, because the right click opens the popup
// alone and SetMenuItem changes its entries by command.
CVideoWnd::CVideoWnd() {
  menu_ = CreateMenu();
  popup_ = CreatePopupMenu();
  for (const MenuEntry& entry : kMenu156) {
    if (entry.command == 0) {
      AppendMenu(popup_, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenu(popup_, MF_STRING, entry.command, entry.text);
    }
  }
  AppendMenu(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(popup_), "Menu");
}

CVideoWnd::~CVideoWnd() {
  Window::Destroy();
  // Destroying the menu also destroys the popup attached to it, so popup_ must not be destroyed
  // separately.
  DestroyMenu(menu_);
}

bool CVideoWnd::LoadSkin(const zun::tvcore::SkinLoader& loader, std::string* replaced) {
  std::optional<zun::tvcore::SkinBitmaps> loaded = loader.Load(zun::tvcore::kTvWindowSkinIds, replaced);
  if (!loaded) return false;
  skin_ = std::move(*loaded);
  // Asking Window::Handle keeps a skin load before the start-up from creating the window; it is
  // then simply painted with the skin when it appears.
  if (Window::Handle() != nullptr) InvalidateRect(Window::Handle(), nullptr, FALSE);
  return true;
}

// Returns the window, creating it on the first call once the logic is attached, and null before
// that. The state holds the client area's position and size, so the border is added on each side:
// with a border of 4, a left of 100 and a width of 352 give x 96 and a window width of 360.
HWND CVideoWnd::Handle() {
  if (Window::Handle() != nullptr || logic_ == nullptr) return Window::Handle();
  const zun::tvcore::WindowState& s = logic_->state;
  zun::ui::WindowParams params;
  params.title = zun::tvcore::kTvWindowTitle;
  params.style = WS_POPUP | WS_THICKFRAME;
  params.ex_style = WS_EX_APPWINDOW;
  params.x = s.left - kWindowBorder;
  params.y = s.top - kWindowBorder;
  params.width = s.width + 2 * kWindowBorder;
  params.height = s.height + 2 * kWindowBorder;
  params.background = RGB(0, 0, 0);
  // WM_SIZE and WM_MOVE of the creation tell the logic what it already knows.
  sizing_ = true;
  Create(params);
  sizing_ = false;
  return Window::Handle();
}

void CVideoWnd::MoveWindow(int x, int y, int width, int height) {
  ::MoveWindow(Handle(), x, y, width, height, TRUE);
}

// Limits the window to a rectangle, less an ellipse when one is given. The system owns the region
// after SetWindowRgn, so only the ellipse is deleted here.
void CVideoWnd::SetRegion(int width, int height, const RECT* cut_ellipse) {
  HRGN region = CreateRectRgn(0, 0, width, height);
  if (cut_ellipse != nullptr) {
    HRGN ellipse = CreateEllipticRgn(cut_ellipse->left, cut_ellipse->top, cut_ellipse->right, cut_ellipse->bottom);
    CombineRgn(region, region, ellipse, RGN_DIFF);
    DeleteObject(ellipse);
  }
  SetWindowRgn(Handle(), region, TRUE);
  UpdateTips();
}

// Adds the tool on the first call and afterwards only moves its rectangle. If adding fails,
// tips_made_ stays false and the next call tries again.
void CVideoWnd::UpdateTips() {
  if (logic_ == nullptr) return;
  const zun::tvcore::WindowState& s = logic_->state;
  const RECT bar{0, s.height - zun::tvcore::kBottomBar, s.width, s.height};
  if (tips_made_) {
    tips_.NewToolRect(Handle(), kBottomBarTool, bar);
    return;
  }
  // The callback text makes the tip ask for its words each time through TTN_GETDISPINFO, which
  // OnNotify answers; one tool can thus serve all the buttons of the bar.
  const TOOLINFO tool{TTF_SUBCLASS, Handle(), kBottomBarTool, bar, LPSTR_TEXTCALLBACK};
  tips_made_ = tips_.AddTool(tool);
}

LRESULT CVideoWnd::OnNotify(LPARAM lParam) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header == nullptr || header->code != TTN_GETDISPINFO) return 0;
  auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
  POINT point = CursorPosition();
  ScreenToClient(Window::Handle(), &point);
  const UINT tip = zun::tvcore::FrameButtonTip(logic_->geometry.ButtonAt(point));
  // The tip control reads the text after this method has returned, so it has to live in a member
  // and not in a local string.
  tip_text_ = tip != 0 ? zun::tvcore::TvText(tip) : std::string();
  info->lpszText = tip_text_.data();
  return 0;
}

void CVideoWnd::SetTopmost(bool topmost) {
  SetWindowPos(Handle(), topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CVideoWnd::SetFramed(bool framed) {
  // The window stays a popup: without the sizing frame its client area is all of it.
  const LONG style = GetWindowLong(Handle(), GWL_STYLE);
  const LONG changed =
      framed ? (style | static_cast<LONG>(WS_THICKFRAME)) : (style & ~static_cast<LONG>(WS_THICKFRAME));
  SetWindowLong(Handle(), GWL_STYLE, changed);
  // The system keeps the old frame measurements after a style change until SWP_FRAMECHANGED makes
  // it work them out again.
  SetWindowPos(Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

// Showing the window brings the control panel along unless it is hidden or the picture fills the
// screen. Hiding the window leaves the panel to the caller.
void CVideoWnd::Show(bool shown) {
  ShowWindow(Handle(), shown ? SW_SHOW : SW_HIDE);
  if (shown && logic_ != nullptr && !logic_->state.panel_hidden && !logic_->state.full_screen) {
    logic_->ports.panel.Show(true);
  }
}

void CVideoWnd::Minimize() {
  ShowWindow(Handle(), SW_MINIMIZE);
}

void CVideoWnd::Repaint() {
  InvalidateRect(Handle(), nullptr, FALSE);
}

// The system keeps a display count and shows the cursor while it is 0 or more, so one call may not
// be enough. Hiding at a count of 2 takes three calls, returning 1, 0 and -1. The leading colons
// pick the system function, not this method.
void CVideoWnd::ShowCursor(bool shown) {
  if (shown) {
    while (::ShowCursor(TRUE) < 0) {
    }
  } else {
    while (::ShowCursor(FALSE) >= 0) {
    }
  }
}

POINT CVideoWnd::CursorPosition() {
  POINT point{};
  GetCursorPos(&point);
  return point;
}

void CVideoWnd::NotifyVideoWindow(HWND video_child, LPARAM position) {
  if (IsWindow(video_child)) SendMessage(video_child, WM_MOVE, 0, position);
}

void CVideoWnd::SetMenuItem(UINT command, bool enabled, bool checked) {
  EnableMenuItem(popup_, command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  CheckMenuItem(popup_, command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void CVideoWnd::Destroy() {
  // Handle() would create a window here just to destroy it.
  if (Window::Handle() != nullptr) DestroyWindow(Window::Handle());
}

void CVideoWnd::SetLook(FrameButton button, ButtonLook look) {
  // Mouse moves call this constantly; without the check each one would repaint the window.
  if (button == look_button_ && look == look_) return;
  look_button_ = button;
  look_ = look;
  Repaint();
}

void CVideoWnd::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(Window::Handle(), &paint);
  const zun::tvcore::WindowState& s = logic_->state;
  if (!s.full_screen) PaintFrame(dc, skin_, s.width, s.height, s.panel_hidden, look_button_, look_);
  // Where no video window covers it, the picture area shows the window's own picture.
  if (!logic_->graph || s.no_video || s.audio_only || s.still_frame) {
    const bool live_dvbt = s.video_source == zun::tvcore::VideoSource::kDvbt &&
                           logic_->ports.panel.PlayMode() == zun::tvcore::PlayMode::kLive;
    pictures_.Paint(dc, s, logic_->picture.PictureArea(), live_dvbt);
  }
  EndPaint(Window::Handle(), &paint);
  if (!painted_) {
    // Set before the call, so a paint caused by showing the number doesn't show it again.
    painted_ = true;
    logic_->picture.ShowProgramNumber();
  }
}

// Handles a move in order of precedence: a window drag, then a held button, then plain hovering.
// In full screen only the drag is served.
void CVideoWnd::OnMouseMove(POINT point) {
  zun::tvcore::WindowState& s = logic_->state;
  if (s.dragging) {
    // Client coordinates shift as the window follows the drag, so the geometry gets the point in
    // screen coordinates.
    POINT screen = point;
    ClientToScreen(Window::Handle(), &screen);
    logic_->geometry.DragTo(screen);
    return;
  }
  if (s.full_screen) return;
  const FrameButton pressed = logic_->router.PressedButton();
  if (pressed != FrameButton::kNone) {
    // A held button keeps the others from lighting up. It looks pressed only while the pointer is
    // on it, which shows whether letting go would still hit it.
    SetLook(pressed, logic_->geometry.ButtonAt(point) == pressed ? ButtonLook::kPressed : ButtonLook::kNormal);
    return;
  }
  const FrameButton over = logic_->geometry.ButtonAt(point);
  SetLook(over, over == FrameButton::kNone ? ButtonLook::kNormal : ButtonLook::kHover);
  if (over != FrameButton::kNone && !tracking_leave_) {
    // The system reports a leave once per request. The flag avoids repeated requests and is
    // cleared by WM_MOUSELEAVE, so the next hover asks again.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, Window::Handle(), 0};
    tracking_leave_ = TrackMouseEvent(&track) != 0;
  }
  if (over == FrameButton::kNone) {
    logic_->ports.timers.KillTimer(zun::tvcore::kTimerVolumeUp);
    logic_->ports.timers.KillTimer(zun::tvcore::kTimerVolumeDown);
  }
}

LRESULT CVideoWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (logic_ == nullptr) return Window::WindowProc(message, wParam, lParam);
  zun::tvcore::TvWindowLogic& logic = *logic_;
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      // Claiming the background as erased avoids a flash of black before each paint.
      return 1;
    case WM_SIZE:
      if (sizing_) return 0;
      // Moves and size changes that the geometry makes on this window while OnSize runs send their
      // messages straight back here, and the flag drops them.
      sizing_ = true;
      if (wParam == SIZE_MINIMIZED) {
        logic.geometry.OnSize(0, 0);
      } else {
        logic.geometry.OnSize(LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam)));
      }
      sizing_ = false;
      Repaint();
      return 0;
    case WM_MOVE:
      if (!sizing_) logic.geometry.OnMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = {zun::tvcore::kMinClientWidth + 2 * kWindowBorder,
                              zun::tvcore::kMinClientHeight + 2 * kWindowBorder};
      return 0;
    }
    case WM_TIMER:
      logic.router.OnTimer(static_cast<UINT>(wParam));
      return 0;
    case WM_KEYDOWN:
    // System keys end here too, so the default actions of Alt combinations, such as closing on
    // Alt+F4, don't happen unless the router performs them.
    case WM_SYSKEYDOWN:
      logic.router.OnKeyDown(static_cast<UINT>(wParam), lParam);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      logic.router.OnKeyUp(static_cast<UINT>(wParam));
      return 0;
    case WM_LBUTTONDOWN:
      logic.router.OnLeftButtonDown(PointOf(lParam));
      if (logic.router.PressedButton() != FrameButton::kNone) {
        SetLook(logic.router.PressedButton(), ButtonLook::kPressed);
        // With the capture the window still gets the moves and the button release when the pointer
        // has left it; a button or a drag would otherwise stay held.
        SetCapture(Window::Handle());
      } else if (logic.state.dragging) {
        SetCapture(Window::Handle());
      }
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(PointOf(lParam));
      return 0;
    case WM_MOUSELEAVE:
      tracking_leave_ = false;
      if (logic.router.PressedButton() == FrameButton::kNone) SetLook(FrameButton::kNone, ButtonLook::kNormal);
      return 0;
    case WM_LBUTTONUP: {
      // The capture is given up before the router acts on the click, so whatever the click starts
      // doesn't run with the mouse still captured.
      if (GetCapture() == Window::Handle()) ReleaseCapture();
      const POINT point = PointOf(lParam);
      SetLook(logic.geometry.ButtonAt(point), ButtonLook::kHover);
      logic.router.OnLeftButtonUp(point);
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      logic.router.OnDoubleClick(PointOf(lParam));
      return 0;
    case WM_RBUTTONUP: {
      const POINT point = PointOf(lParam);
      if (logic.router.OnRightButtonUp(point)) {
        POINT screen = point;
        ClientToScreen(Window::Handle(), &screen);
        // The choice comes back as a WM_COMMAND to this window and goes to the router like any
        // other command.
        TrackPopupMenu(popup_, TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0, Window::Handle(), nullptr);
      }
      return 0;
    }
    case WM_COMMAND:
      logic.router.OnMenuCommand(LOWORD(static_cast<DWORD>(wParam)));
      return 0;
    case WM_NOTIFY:
      return OnNotify(lParam);
    case WM_SETFOCUS:
      logic.geometry.OnFocus();
      return Window::WindowProc(message, wParam, lParam);
    case WM_DESTROY:
      // The order matters: the first callback needs the graph, Shutdown ends the logic's work, and
      // the last callback ends the program's loop.
      if (on_destroying) on_destroying();
      if (lifecycle_ != nullptr) lifecycle_->Shutdown();
      if (on_destroyed) on_destroyed();
      return 0;
    default: {
      // The router decides whether a message that has no case above also gets the default
      // handling.
      const zun::tvcore::Routed routed = logic.router.Handle(message, wParam, lParam);
      return routed.to_default ? Window::WindowProc(message, wParam, lParam) : routed.result;
    }
  }
}

}  // namespace zun::tvwindow
