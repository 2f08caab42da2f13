// Frame windows: a top-level window with a menu bar (SetMenu), toolbars that dock on any
// side or float, a status bar with panes, docking bars that hold a window of the program,
// and a client area that is either the program's view or an MDI client with child frames.
//
// The bars are windows with their ids: a toolbar button sends WM_COMMAND with its id to
// the frame (a drop-down arrow sends WM_NOTIFY TBN_DROPDOWN), the status bar answers SB_*
// and the toolbar TB_* messages. The frame's default handling toggles a bar with the
// command of its id (ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR) and destroys itself on WM_CLOSE.
//
// An MDI client answers WM_MDICASCADE, WM_MDITILE, WM_MDIACTIVATE, WM_MDIGETACTIVE,
// WM_MDINEXT and WM_MDIDESTROY. Its child frames are the program's windows made with
// MdiChild::Create: a child frame hears WM_MDIACTIVATE (lParam the frame activated) when
// it becomes or stops being the active one, and WM_CLOSE when the user closes it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/resources.h"
#include "ui/window.h"

// The bars' ids and the commands that show and hide them.
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;
inline constexpr int AFX_IDW_TOOLBAR = ID_VIEW_TOOLBAR;
inline constexpr int AFX_IDW_STATUS_BAR = ID_VIEW_STATUS_BAR;
// The frame's dock bars, one per side, as the bar layout names them.
inline constexpr int AFX_IDW_DOCKBAR_TOP = 0xE81B;
inline constexpr int AFX_IDW_DOCKBAR_LEFT = 0xE81C;
inline constexpr int AFX_IDW_DOCKBAR_RIGHT = 0xE81D;
inline constexpr int AFX_IDW_DOCKBAR_BOTTOM = 0xE81E;
// The MDI commands of the Window menu.
inline constexpr int ID_WINDOW_CASCADE = 57650;
inline constexpr int ID_WINDOW_TILE_HORZ = 57651;

// Toolbars.
inline constexpr BYTE TBSTYLE_BUTTON = 0x00;
inline constexpr BYTE TBSTYLE_SEP = 0x01;
inline constexpr BYTE TBSTYLE_CHECK = 0x02;
inline constexpr BYTE TBSTYLE_DROPDOWN = 0x08;
inline constexpr UINT TB_ENABLEBUTTON = WM_USER + 1;  // wParam the command, lParam TRUE/FALSE
inline constexpr UINT TB_CHECKBUTTON = WM_USER + 2;
inline constexpr UINT TB_ISBUTTONENABLED = WM_USER + 9;
inline constexpr UINT TB_ISBUTTONCHECKED = WM_USER + 10;
inline constexpr UINT TB_BUTTONCOUNT = WM_USER + 24;
inline constexpr UINT TB_GETITEMRECT = WM_USER + 29;  // wParam the index, lParam a RECT (toolbar's client)
inline constexpr UINT TBN_FIRST = 0u - 700u;
inline constexpr UINT TBN_DROPDOWN = TBN_FIRST - 10;
struct NMTOOLBAR {
  NMHDR hdr;
  int iItem;  // the button's command
  RECT rcButton;
};

// Status bars.
inline constexpr UINT SB_SETTEXT = WM_USER + 1;  // wParam the pane, lParam the text
inline constexpr UINT SB_GETTEXT = WM_USER + 2;  // wParam the pane, lParam the buffer; returns the length
inline constexpr UINT SB_GETTEXTLENGTH = WM_USER + 3;
inline constexpr UINT SB_SETPARTS = WM_USER + 4;  // wParam the count, lParam the right edges (-1: to the end)
inline constexpr UINT SB_GETPARTS = WM_USER + 6;

// MDI.
inline constexpr UINT WM_MDIDESTROY = 0x0221;
inline constexpr UINT WM_MDIACTIVATE = 0x0222;
inline constexpr UINT WM_MDINEXT = 0x0224;
inline constexpr UINT WM_MDITILE = 0x0226;
inline constexpr UINT WM_MDICASCADE = 0x0227;
inline constexpr UINT WM_MDIGETACTIVE = 0x0229;
inline constexpr UINT MDITILE_VERTICAL = 0x0000;
inline constexpr UINT MDITILE_HORIZONTAL = 0x0001;

namespace zun::ui {

enum class DockSide { Top, Bottom, Left, Right };

struct ToolButton {
  int id;          // the command; 0 with TBSTYLE_SEP for a separator
  int image = -1;  // index of the button's picture in the strip, -1 for none
  BYTE style = TBSTYLE_BUTTON;
  std::string text = {};  // shown under the picture when not empty
  std::string tip = {};   // the tooltip
};

// Where a frame keeps the layout of its bars: whole numbers by section and name (a
// program's profile). Sections are "<layout name>-Bar<n>" for each bar (BarID, Visible 0
// when hidden, Docking 1, Floating 1 with XPos and YPos when floating, MRUDockID the
// side), then one per side holding bars ("Bars" and "Bar#<n>", the bars in their order
// between zeros), and "<layout name>-Summary" (Bars, ScreenCX, ScreenCY).
class BarStateStore {
 public:
  virtual ~BarStateStore() = default;
  virtual std::optional<int> Read(const std::string& section, const std::string& name) = 0;
  virtual void Write(const std::string& section, const std::string& name, int value) = 0;
};

class FrameWindow : public Window {
 public:
  FrameWindow();
  ~FrameWindow() override;

  // Makes the frame as a top-level window (WS_OVERLAPPEDWINDOW look).
  bool CreateFrame(const WindowParams& params);
  // The program's view fills the client area between the bars.
  bool SetView(HWND view);
  // An MDI client fills the client area; null when it could not be made.
  HWND CreateMdiClient();
  HWND MdiClient() const { return mdi_client_; }

  // A toolbar `id` with `buttons`; the pictures are cut from `strip` (null for none) in
  // squares of `image_width` pixels. It docks on any side, floats, and has a grip.
  HWND CreateToolBar(int id, const std::vector<ToolButton>& buttons, HBITMAP strip, int image_width,
                     const std::string& title = "", DockSide side = DockSide::Top);
  // The status bar with panes ending at `right_edges` (pixels; -1 runs to the frame's edge).
  HWND CreateStatusBar(int id, const std::vector<int>& right_edges);
  // A docking bar titled `title` holding the program's window `content`.
  HWND CreateDockingBar(int id, const std::string& title, HWND content, DockSide side);

  HWND ControlBar(int id) const;
  void ShowControlBar(int id, bool show);
  bool ControlBarVisible(int id) const;
  void DockControlBar(int id, DockSide side);
  void FloatControlBar(int id, POINT where);
  bool ControlBarFloating(int id) const;
  // Where a bar is docked (the last side when floating).
  DockSide ControlBarSide(int id) const;

  // Writes the layout of every bar under `name`.
  void SaveBarState(const std::string& name, BarStateStore& store) const;
  // True when every bar the layout `name` names exists here (also when none is saved).
  bool VerifyBarState(const std::string& name, BarStateStore& store) const;
  // Puts the bars as the layout `name` says (sides, order, floating, shown); bars it does
  // not name stay as they are. False when nothing is saved under `name`.
  bool LoadBarState(const std::string& name, BarStateStore& store);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::map<int, std::unique_ptr<Window>> bars_;
  std::unique_ptr<Window> mdi_window_;
  HWND mdi_client_ = nullptr;
};

// A child frame inside an MDI client: derive from it for the child's procedure.
class MdiChild : public Window {
 public:
  ~MdiChild() override;
  // Makes the child frame in `client` (from FrameWindow::CreateMdiClient), shows and
  // activates it.
  bool Create(HWND client, const std::string& title, int width = 320, int height = 240);
  // Resizes the child frame so that its client area is `width` x `height`, and grows the
  // top-level frame when the MDI client is then too small to show the child frame whole at
  // its place (as far as the screen allows).
  void SetClientSize(int width, int height);
};

}  // namespace zun::ui
