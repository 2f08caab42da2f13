// The calling thread's message loop, its modal loops and a pump for tests.
#pragma once

#include <optional>

#include "ui/messages.h"

// The next message for the calling thread's windows: messages sent from other threads and
// processes are handled inside, then posted messages come in order, then due timers.
// Blocks until there is one (on the process's clock, so timers are virtual in tests).
// Returns FALSE for WM_QUIT.
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max);
BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove);
LRESULT DispatchMessage(const MSG* msg);
// Ends the thread's message loop: GetMessage returns WM_QUIT once the queue is empty.
void PostQuitMessage(int exit_code);

namespace zun::ui {

// Dispatches everything the calling thread has to do now (sent and posted messages, due
// timers) without waiting; returns the number of messages dispatched.
int PumpMessages();

// Runs the calling thread's message loop until WM_QUIT; returns its exit code.
int RunMessageLoop();

// Waits `milliseconds` on the process's clock while the calling thread's windows (and Qt,
// in a Qt program) keep getting their messages.
void DispatchFor(UINT milliseconds);

// A nested loop that keeps dispatching while a dialog, message box or menu is up. With a
// Qt application on the calling thread it is a QEventLoop (so Qt's events and this layer's
// messages both flow; the thread needs its QtMessagePump); otherwise it runs GetMessage
// and DispatchMessage. WM_QUIT ends it
// and is posted again for the outer loop.
class ModalLoop {
 public:
  // Runs until End; returns End's result (-1 when WM_QUIT ended it).
  int Run();
  void End(int result);
  bool Running() const { return running_; }

 private:
  bool running_ = false;
  std::optional<int> result_;
  void* qt_loop_ = nullptr;
};

}  // namespace zun::ui
