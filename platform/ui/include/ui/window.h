// Windows that receive numbered messages, and the calls that reach them.
//
// A window belongs to the thread that created it: its WindowProc runs only there, fed by
// that thread's message queue (GetMessage/DispatchMessage in ui/message_loop.h, or the Qt
// event loop through ui::QtMessagePump). Any thread and any process of the same user can
// post to it; SendMessage calls it directly on its own thread, hands the call over and
// waits from another thread, and goes over the per-user runtime directory's sockets to
// another process. A top-level window's title is published there, so FindWindow finds it
// from every program, hidden or shown; a process that ends (or is killed) takes its titles
// with it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/messages.h"
#include "ui/user.h"

class QWidget;

namespace zun::ui {

namespace detail {
struct Visible;
}

// What a visible window is made with. A WS_CHILD window sits in `parent`'s client area at
// (x, y); any other window is top-level at (x, y) on the screen, owned by `parent` when one
// is given (it stays above its owner and goes with it). WS_POPUP and WS_EX_TOOLWINDOW
// windows get no taskbar button; WS_EX_TOPMOST keeps the window above the others.
struct WindowParams {
  std::string title;
  DWORD style = WS_OVERLAPPED;
  DWORD ex_style = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  HWND parent = nullptr;
  // A child's control id (GetDlgCtrlID, GetDlgItem).
  int id = 0;
  // DefWindowProc fills the background with this colour on WM_ERASEBKGND; without one the
  // window's surface keeps what was drawn last.
  std::optional<COLORREF> background;
  // The class cursor, which DefWindowProc shows over the client area on WM_SETCURSOR (from
  // LoadCursor, ui/resources.h); null stands for the arrow.
  HCURSOR cursor = nullptr;
};

class Window {
 public:
  Window();
  // Destroys the window when it still exists. WM_DESTROY then reaches only this base
  // class, so a class that handles WM_DESTROY destroys the window in its own destructor.
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates the window on the calling thread with `title`, then sends it WM_CREATE; when
  // WindowProc answers -1 the window is destroyed again and false returned. A top-level
  // window publishes its title for FindWindow; a child window does not.
  bool Create(std::string_view title, bool top_level = true);
  // Creates a visible window (ui/user.h) on the calling thread, which must run the
  // QApplication; sends WM_CREATE, then WM_SIZE and WM_MOVE, and shows the window when
  // its style has WS_VISIBLE.
  bool Create(const WindowParams& params);
  // DestroyWindow on this window; nothing when it does not exist.
  void Destroy();

  HWND Handle() const { return hwnd_; }
  std::string Title() const;

 protected:
  // The window's message handler; the default handling is DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // A visible window shown by a Qt widget of the derived class's own (a control): the
  // window takes the widget and places it as `params` says. Qt input does not become
  // messages; the derived class sends the notifications its widget's signals stand for.
  bool CreateWithWidget(const WindowParams& params, std::unique_ptr<QWidget> widget);

 private:
  friend struct WindowAccess;
  bool CreateVisible(const WindowParams& params, std::unique_ptr<QWidget> widget);
  HWND hwnd_ = nullptr;
  std::unique_ptr<detail::Visible> visible_;
};

// How long SendMessage waits for a window of another process before it gives up (it then
// returns 0 with ERROR_TIMEOUT). SendMessageTimeout sets its own bound.
inline constexpr UINT kCrossProcessSendTimeoutMs = 5000;

}  // namespace zun::ui

// Queues the message for the window's thread. Fails (ERROR_INVALID_HANDLE) for a handle
// that names no window, and for WM_COPYDATA, which can only be sent.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure and returns its result. While it waits for another thread
// or process, the caller still handles the messages sent to its own windows.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// SendMessage with a bound on the wait (real time); returns 0 with ERROR_TIMEOUT when the
// window has not answered in `timeout_ms`, nonzero otherwise with the answer in `result`.
LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout_ms,
                           DWORD_PTR* result);
// The top-level window whose title is exactly `title`, in any process of this user;
// windows have no classes here, so `class_name` must be null.
HWND FindWindow(LPCSTR class_name, LPCSTR title);
BOOL IsWindow(HWND hwnd);
// Destroys a window of the calling thread: WM_DESTROY, its timers stop, its title goes.
BOOL DestroyWindow(HWND hwnd);
BOOL SetWindowText(HWND hwnd, LPCSTR text);
// Copies the title of a window of this process; returns its length (0 when none).
int GetWindowText(HWND hwnd, LPSTR buffer, int size);
int GetWindowTextLength(HWND hwnd);
// The process that owns the window (0 for none); the thread id is not kept.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id);
// The default handling: WM_CLOSE destroys the window; WM_ERASEBKGND fills a visible
// window's background; WM_PAINT validates; WM_SETTEXT and WM_GETTEXT set and read the
// title; everything else answers 0.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Timers of a window of the calling thread: WM_TIMER with wParam = id, at most one queued
// at a time per timer, measured on the process's clock (win/clock.h). Setting an existing
// id restarts it. Returns the id, 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
