#include "osd_window.h"

#include <utility>

#include "ui/gdi.h"

namespace zun::tvinterim {
namespace {

constexpr int kOsdPoints = 40;
constexpr UINT kOsdTimer = 1;
// How long the on-screen display stays after its last change.
constexpr UINT kOsdShownMs = 3000;

HFONT MakeFont(int height) {
  return CreateFont(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
}

// Paints the window's client area: `background` all over, then `draw` writes its text in
// `colour` with the bold face of `height` pixels.
void PaintText(HWND hwnd, COLORREF background, COLORREF colour, int height,
               const std::function<void(HDC dc, RECT client)>& draw) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd, &paint);
  RECT client;
  GetClientRect(hwnd, &client);
  HBRUSH brush = CreateSolidBrush(background);
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  HFONT font = MakeFont(height);
  HGDIOBJ previous = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  draw(dc, client);
  SelectObject(dc, previous);
  DeleteObject(font);
  EndPaint(hwnd, &paint);
}

}  // namespace

bool OsdWindow::Make(HWND owner, int x, int y, int width, int height, COLORREF colour, std::function<void()> on_end) {
  colour_ = colour;
  on_end_ = std::move(on_end);
  zun::ui::WindowParams params;
  params.title = "OSD";
  params.style = WS_POPUP | WS_VISIBLE;
  params.ex_style = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  params.x = x;
  params.y = y;
  params.width = width;
  params.height = height;
  params.parent = owner;
  params.background = RGB(0, 0, 0);
  if (!Create(params)) return false;
  Restart();
  return true;
}

void OsdWindow::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, TRUE);
}

void OsdWindow::Restart() {
  if (Handle() == nullptr) return;
  // Over the video window, also where no window manager keeps owned windows on top.
  SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetTimer(Handle(), kOsdTimer, kOsdShownMs);
  InvalidateRect(Handle(), nullptr, TRUE);
}

void OsdWindow::StopTimer() {
  if (Handle() != nullptr) KillTimer(Handle(), kOsdTimer);
}

LRESULT OsdWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      PaintText(Handle(), RGB(0, 0, 0), colour_, kOsdPoints, [this](HDC dc, RECT client) {
        DrawText(dc, text_.c_str(), static_cast<int>(text_.size()), &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      });
      return 0;
    case WM_TIMER:
      if (wParam == kOsdTimer) {
        StopTimer();
        // The owner destroys the window: the handler must not touch it afterwards.
        if (on_end_) on_end_();
        return 0;
      }
      break;
    default:
      break;
  }
  return Window::WindowProc(message, wParam, lParam);
}

}  // namespace zun::tvinterim
