// The album's toolbar and status bar: custom-drawn child windows of its frames. A toolbar
// button sends its command to the parent as WM_COMMAND; the arrow part of a drop-down
// button sends it with the code kDropDownCode.
#pragma once

#include <string>
#include <vector>

#include "ui/window.h"

namespace zun::album {

inline constexpr WORD kDropDownCode = 0x100;

struct ToolButton {
  UINT command = 0;  // 0: a separator
  std::string text;
  bool dropdown = false;
  bool enabled = true;
  bool pressed = false;
  RECT rect{};
};

class ButtonBar : public zun::ui::Window {
 public:
  static constexpr int kHeight = 38;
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

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void LayoutButtons();
  ToolButton* Find(UINT command);
  const ToolButton* Find(UINT command) const;
  std::vector<ToolButton> buttons_;
};

class StatusBar : public zun::ui::Window {
 public:
  static constexpr int kHeight = 22;
  // Pane widths in pixels; the last pane stretches.
  bool Create(HWND parent, int id, std::vector<int> widths);
  void SetPane(std::size_t pane, const std::string& text, int width = -1);
  std::string Pane(std::size_t pane) const;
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
  int mean_char_width_ = 7;
};

}  // namespace zun::album
