// The album's toolbar, its rebar and the status bar: custom-drawn child windows of its
// frames. A toolbar button sends its command to the parent as WM_COMMAND; the arrow part
// of a drop-down button sends it with the code kDropDownCode. The rebar holds a toolbar in
// its one band and passes its commands on to the frame; when the band is narrower than
// the toolbar, its chevron pops up the buttons that do not fit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "album/chevron.h"
#include "ui/menu.h"
#include "ui/resources.h"
#include "ui/window.h"

namespace zun::album {

// The bars' colours: button face, highlight and shadow.
inline constexpr COLORREF kBarFace = RGB(212, 208, 200);
inline constexpr COLORREF kBarHighlight = RGB(255, 255, 255);
inline constexpr COLORREF kBarShadow = RGB(128, 128, 128);
// A 3-D edge around `r`: raised (highlight above and left) or sunken.
void DrawBarEdge(HDC hdc, const RECT& r, bool sunken);
// `rect` filled with the button face.
void FillBarFace(HDC hdc, const RECT& rect);
// A visible child window `id` of `parent` at its first size (the parent's layout places it).
zun::ui::WindowParams ChildWindowParams(HWND parent, int id, int width, int height, DWORD extra_style = 0);

class ButtonBar : public zun::ui::Window {
 public:
  static constexpr int kHeight = 38;
  // The width a bar has until its frame lays it out.
  static constexpr int kInitialWidth = 400;
  bool Create(HWND parent, int id, std::vector<ToolButton> buttons);
  void Enable(UINT command, bool enabled);
  void Press(UINT command, bool pressed);
  void SetText(UINT command, const std::string& text);
  bool IsEnabled(UINT command) const;
  bool IsPressed(UINT command) const;
  std::string Text(UINT command) const;
  // The button's rectangle in the bar's client coordinates (empty when none).
  RECT ButtonRect(UINT command) const;
  int FullWidth() const;
  const std::vector<ToolButton>& Buttons() const { return buttons_; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void LayoutButtons();
  ToolButton* Find(UINT command);
  const ToolButton* Find(UINT command) const;
  std::vector<ToolButton> buttons_;
};

class CChevronReBar : public zun::ui::Window {
 public:
  static constexpr int kChevronWidth = 14;
  // The rebar `id` in `parent` holding `toolbar` (made with the rebar as its parent).
  bool Create(HWND parent, int id);
  void SetBand(ButtonBar* toolbar);
  // Whether the wallpaper's Restore is offered in the Wallpaper submenu.
  void SetRestorable(std::function<bool()> restorable) { restorable_ = std::move(restorable); }
  // The band's visible part in the toolbar's coordinates.
  RECT VisibleBand() const;
  bool ChevronShown() const;
  RECT ChevronRect() const;
  // The chevron's popup (null when nothing is left out); the caller destroys it.
  HMENU BuildChevronMenu(bool restorable) const;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void LayoutBand();
  void OnChevron();
  ButtonBar* toolbar_ = nullptr;
  std::function<bool()> restorable_;
};

// The menu a drop-down button pops: Wallpaper (menu 192), Rotate (218), Mirror (219) and
// the zoom button (228); null for any other button. The caller destroys it.
HMENU CreateDropDownMenu(UINT button, bool restorable);
// Pops `menu` at the bottom-left corner of `rect` of window `of`; its command goes to
// `owner` as WM_COMMAND. Destroys the menu.
void PopMenuBelow(HMENU menu, HWND of, const RECT& rect, HWND owner);

class StatusBar : public zun::ui::Window {
 public:
  static constexpr int kHeight = 22;
  // Pane widths in pixels; the last pane stretches.
  bool Create(HWND parent, int id, std::vector<int> widths);
  void SetPane(std::size_t pane, const std::string& text, int width = -1);
  std::string Pane(std::size_t pane) const;
  // A 16 x 16 icon before the pane's text (null for none); the icon stays the caller's.
  void SetPaneIcon(std::size_t pane, HICON icon);
  HICON PaneIcon(std::size_t pane) const;
  // The pane's box in the bar's client coordinates (empty while the pane has no width).
  RECT PaneRect(std::size_t pane) const;
  // The mean character width of the bar's font.
  int MeanCharWidth() const { return mean_char_width_; }
  // The pane width that shows `text` whole: the mean character width of the system's font
  // times its length, or its measured width where the font runs wider.
  int PaneWidth(const std::string& text) const;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::vector<int> widths_;
  std::vector<std::string> texts_;
  std::vector<HICON> icons_;
  int mean_char_width_ = 7;
};

}  // namespace zun::album
