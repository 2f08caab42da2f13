// The window a video renderer shows its picture in, with the IVideoWindow calls.
//
// Made on the thread that runs the QApplication, it is a visible window of the window
// layer (a Qt widget): top-level and hidden at first, it becomes a child of the owner a
// program gives it, paints through the renderer's paint routine on WM_PAINT, and posts
// its mouse and keyboard messages to the message drain. Made anywhere else (a program or
// test without a display), it is headless: it keeps owner, style, drain, position and
// visibility as values and paints nothing, so graphs run the same without a screen.
//
// Repaint may be called from any thread (the streaming thread after a frame): it posts a
// message, so a streaming thread never waits for the window's thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "media/video_window.h"
#include "ui/user.h"

namespace zun::av {

// Window messages the video windows handle beyond the window layer's list.
inline constexpr UINT kWmActivateApp = 0x001C;

class VideoWindow {
 public:
  struct Handlers {
    // Paints the client area (called between BeginPaint and EndPaint).
    std::function<void(HDC hdc, const RECT& client)> paint;
    // Sees every message first; true when it handled it (with *result set).
    std::function<bool(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)> message;
  };

  // `style` is the style of the top-level window before an owner is given.
  VideoWindow(const std::string& title, DWORD style, int width, int height, Handlers handlers);
  ~VideoWindow();
  VideoWindow(const VideoWindow&) = delete;
  VideoWindow& operator=(const VideoWindow&) = delete;

  bool Headless() const { return host_ == nullptr; }
  // The window (null when headless).
  HWND Handle() const;
  // Asks for a repaint of the whole client area, from any thread.
  void Repaint();
  // The client rectangle (the last position's size when headless).
  RECT ClientRect() const;

  // IVideoWindow
  HRESULT put_Owner(OAHWND owner);
  HRESULT get_Owner(OAHWND* owner);
  HRESULT put_WindowStyle(LONG style);
  HRESULT get_WindowStyle(LONG* style);
  HRESULT put_MessageDrain(OAHWND drain);
  HRESULT get_MessageDrain(OAHWND* drain);
  HRESULT put_Visible(LONG visible);
  HRESULT get_Visible(LONG* visible);
  HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height);
  HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height);

  // The message drain's window (null when none); the host posts input there.
  HWND Drain() const;

 private:
  class Host;
  mutable std::mutex mutex_;  // guards the values below
  OAHWND owner_ = 0;
  OAHWND drain_ = 0;
  LONG style_;
  bool visible_ = false;
  RECT position_;
  std::unique_ptr<Host> host_;
};

}  // namespace zun::av
