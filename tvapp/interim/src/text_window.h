// A plain window that shows lines of text, white on dark blue, and the OSD's small window
// that ends itself after its display time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/user.h"
#include "ui/window.h"

namespace zun::tvinterim {

class TextWindow final : public zun::ui::Window {
 public:
  // Shown at (x, y) with `width` x `height` (an owned tool window when `owner` is given).
  bool Make(const std::string& title, int x, int y, int width, int height, HWND owner, DWORD ex_style = 0);
  void SetLines(std::vector<std::string> lines);
  const std::vector<std::string>& Lines() const { return lines_; }
  // Keys pressed in the window go to `on_key` (WM_KEYDOWN's virtual key).
  std::function<void(UINT key)> on_key;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::vector<std::string> lines_;
};

class OsdWindow final : public zun::ui::Window {
 public:
  // `on_end` runs when the display time is over (the owner then destroys it).
  bool Make(HWND owner, int x, int y, int width, int height, COLORREF colour, std::function<void()> on_end);
  void SetText(const std::string& text);
  // Starts its display time again.
  void Restart();
  void StopTimer();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::string text_;
  COLORREF colour_ = 0;
  std::function<void()> on_end_;
};

}  // namespace zun::tvinterim
