/*
 * Timer ticks advance the frame and show it through the view; the tick after the last frame tries
 * the handshake instead, and its outcome decides whether the window is destroyed or another pass
 * runs.
 */
#include "transparent/splash.h"

#include "ui/message_loop.h"
#include "win/sync.h"

namespace zun::transparent {

bool AcceptsArguments(const std::vector<std::string>& arguments) {
  return arguments.size() == 1 && arguments[0] == "/S";
}

bool MayStart(const std::vector<std::string>& arguments) {
  return AcceptsArguments(arguments) && FindWindow(nullptr, kWindowTitle) == nullptr;
}

CSplashWnd::~CSplashWnd() {
  // Destroyed here because, once the base destructor runs, virtual calls no longer reach this
  // class's WindowProc.
  Destroy();
}

LRESULT CSplashWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      view_.ShowFrame(0);
      SetTimer(Handle(), kFrameTimer, kFrameIntervalMs);
      return 0;
    case WM_TIMER:
      if (wParam == kFrameTimer) OnTimer();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return Window::WindowProc(message, wParam, lParam);
  }
}

void CSplashWnd::OnTimer() {
  ++frame_;
  if (frame_ < kFrameCount) {
    view_.ShowFrame(frame_);
    return;
  }
  // A pass is complete: the next tick starts again at frame 0.
  frame_ = -1;
  // The first try comes at 7 x 800 = 5600 ms, later ones 8 ticks (6400 ms) apart, so a third miss
  // closes at 18400 ms.
  if (HANDLE ready = OpenEvent(EVENT_ALL_ACCESS, FALSE, kReadyEvent); ready != nullptr) {
    SetEvent(ready);
    CloseHandle(ready);
    DestroyWindow(Handle());
    return;
  }
  if (++missed_ >= kMaxMissedHandshakes) DestroyWindow(Handle());
}

}  // namespace zun::transparent
