/*
 * Gives a picture its window and answers property calls about it, with or without a real window.
 * Setters store their value under mutex_ and then, if a Host exists, apply it to the window.
 * Getters for style, visibility and position ask the live window first and fall back on the stored
 * value. Messages arrive in Host: a repaint request is handled at once, others are offered to the
 * caller's handlers, and input they leave goes to the drain.
 */
#include "av/video_window.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include "ui/window.h"

namespace zun::av {

namespace {

// Posted by Repaint: the window thread invalidates the client area.
constexpr UINT kRepaintMessage = WM_USER + 0x2F0;

// The ranges rest on the numeric order of the message codes. WM_MOUSEWHEEL comes right after
// WM_MBUTTONDBLCLK, so it needs its own test.
bool IsInputMessage(UINT message) {
  return (message >= WM_KEYDOWN && message <= WM_SYSCHAR) || (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) ||
         message == WM_MOUSEWHEEL;
}

// Whether windows can be made here: the calling thread runs the QApplication.
bool OnGuiThread() {
  // The cast gives null for a plain QCoreApplication as well as for no application at all.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

class VideoWindow::Host : public ui::Window {
 public:
  Host(VideoWindow* owner, Handlers handlers) : owner_(owner), handlers_(std::move(handlers)) {}
  // Destroying here, while Host's members are alive, lets messages sent during teardown still
  // reach this WindowProc; in the base destructor the override would be gone.
  ~Host() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    LRESULT result = 0;
    if (message == kRepaintMessage) {
      InvalidateRect(Handle(), nullptr, FALSE);
      return 0;
    }
    // A handler that returns true ends the processing, even for WM_PAINT or WM_CLOSE.
    if (handlers_.message && handlers_.message(message, wParam, lParam, &result)) return result;
    if (message == WM_PAINT) {
      PAINTSTRUCT paint{};
      // BeginPaint and EndPaint run even without a paint handler: they validate the update region,
      // or WM_PAINT would keep coming.
      HDC hdc = BeginPaint(Handle(), &paint);
      RECT client{};
      GetClientRect(Handle(), &client);
      if (hdc != nullptr && handlers_.paint) handlers_.paint(hdc, client);
      EndPaint(Handle(), &paint);
      return 0;
    }
    if (message == WM_ERASEBKGND) return 1;  // painting covers the whole client area
    if (message == WM_CLOSE) {
      // Closing only hides the window, so the handle stays valid for later calls.
      ShowWindow(Handle(), SW_HIDE);
      return 0;
    }
    if (IsInputMessage(message)) {
      // Coordinates in lParam are passed on unconverted, and input is dropped when there is no
      // drain.
      if (HWND drain = owner_->Drain()) PostMessage(drain, message, wParam, lParam);
      return 0;
    }
    return DefWindowProc(Handle(), message, wParam, lParam);
  }

 private:
  VideoWindow* const owner_;
  const Handlers handlers_;
};

VideoWindow::VideoWindow(const std::string& title, DWORD style, int width, int height, Handlers handlers)
    : style_(static_cast<LONG>(style)), position_{0, 0, width, height} {
  // On another thread, or when Create fails, host_ stays null and the object works from its stored
  // values.
  if (!OnGuiThread()) return;
  auto host = std::make_unique<Host>(this, std::move(handlers));
  ui::WindowParams params;
  params.title = title;
  params.style = style & ~WS_VISIBLE;
  params.width = width;
  params.height = height;
  if (!host->Create(params)) return;
  // The picture passes its input on to the drain and, as a plain window, takes no keyboard
  // focus on a click: its top-level window keeps the focus and hears WM_SETFOCUS when it is
  // activated again.
  if (QWidget* widget = ui::WidgetOf(host->Handle())) widget->setFocusPolicy(Qt::NoFocus);
  host_ = std::move(host);
}

VideoWindow::~VideoWindow() = default;

HWND VideoWindow::Handle() const {
  return host_ ? host_->Handle() : nullptr;
}

HWND VideoWindow::Drain() const {
  std::lock_guard lock(mutex_);
  return reinterpret_cast<HWND>(drain_);
}

void VideoWindow::Repaint() {
  if (HWND hwnd = Handle()) PostMessage(hwnd, kRepaintMessage, 0, 0);
}

RECT VideoWindow::ClientRect() const {
  RECT client{};
  if (HWND hwnd = Handle()) {
    GetClientRect(hwnd, &client);
    return client;
  }
  std::lock_guard lock(mutex_);
  return RECT{0, 0, position_.right - position_.left, position_.bottom - position_.top};
}

HRESULT VideoWindow::put_Owner(OAHWND owner) {
  {
    // The lock ends before SetParent, because window calls can re-enter WindowProc, whose Drain()
    // takes mutex_ too. The other setters keep this order.
    std::lock_guard lock(mutex_);
    owner_ = owner;
  }
  if (HWND hwnd = Handle()) SetParent(hwnd, reinterpret_cast<HWND>(owner));
  return S_OK;
}

HRESULT VideoWindow::get_Owner(OAHWND* owner) {
  if (owner == nullptr) return E_POINTER;
  std::lock_guard lock(mutex_);
  *owner = owner_;
  return S_OK;
}

HRESULT VideoWindow::put_WindowStyle(LONG style) {
  {
    std::lock_guard lock(mutex_);
    style_ = style;
  }
  if (HWND hwnd = Handle()) SetWindowLong(hwnd, GWL_STYLE, style);
  return S_OK;
}

HRESULT VideoWindow::get_WindowStyle(LONG* style) {
  if (style == nullptr) return E_POINTER;
  if (HWND hwnd = Handle()) {
    *style = GetWindowLong(hwnd, GWL_STYLE);
    return S_OK;
  }
  std::lock_guard lock(mutex_);
  *style = style_;
  return S_OK;
}

HRESULT VideoWindow::put_MessageDrain(OAHWND drain) {
  std::lock_guard lock(mutex_);
  drain_ = drain;
  return S_OK;
}

HRESULT VideoWindow::get_MessageDrain(OAHWND* drain) {
  if (drain == nullptr) return E_POINTER;
  std::lock_guard lock(mutex_);
  *drain = drain_;
  return S_OK;
}

HRESULT VideoWindow::put_Visible(LONG visible) {
  {
    std::lock_guard lock(mutex_);
    // Put 1 and OATRUE (-1) reads back.
    visible_ = visible != OAFALSE;
  }
  if (HWND hwnd = Handle()) ShowWindow(hwnd, visible != OAFALSE ? SW_SHOWNORMAL : SW_HIDE);
  return S_OK;
}

HRESULT VideoWindow::get_Visible(LONG* visible) {
  if (visible == nullptr) return E_POINTER;
  if (HWND hwnd = Handle()) {
    *visible = IsWindowVisible(hwnd) ? OATRUE : OAFALSE;
    return S_OK;
  }
  std::lock_guard lock(mutex_);
  *visible = visible_ ? OATRUE : OAFALSE;
  return S_OK;
}

HRESULT VideoWindow::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
  {
    std::lock_guard lock(mutex_);
    // Stored as edges: 10, 20, 320, 240 becomes {10, 20, 330, 260}.
    position_ = RECT{left, top, left + width, top + height};
  }
  if (HWND hwnd = Handle()) MoveWindow(hwnd, left, top, width, height, TRUE);
  return S_OK;
}

HRESULT VideoWindow::GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
  RECT rect{};
  if (HWND hwnd = Handle()) {
    GetWindowRect(hwnd, &rect);
    // GetWindowRect answers in screen coordinates, but MoveWindow places a child in its parent's
    // client area. A child at screen (110, 220) in a client area starting at (100, 200) reports
    // (10, 20). IsChild rules out top-level windows, for which GetParent returns the owner.
    if (HWND parent = GetParent(hwnd); parent != nullptr && IsChild(parent, hwnd)) {
      POINT corner{rect.left, rect.top};
      ScreenToClient(parent, &corner);
      rect = RECT{corner.x, corner.y, corner.x + rect.right - rect.left, corner.y + rect.bottom - rect.top};
    }
  } else {
    std::lock_guard lock(mutex_);
    rect = position_;
  }
  *left = rect.left;
  *top = rect.top;
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
  return S_OK;
}

}  // namespace zun::av
