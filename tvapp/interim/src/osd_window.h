// The OSD's small window that ends itself after its display time.
#pragma once

#include <functional>
#include <string>

#include "ui/user.h"
#include "ui/window.h"

namespace zun::tvinterim {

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
