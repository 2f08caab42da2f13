/*
 * Gives each thread a Win32-style message loop over its ThreadQueue. GetMessage and PeekMessage
 * look in a fixed order: sent calls are served first, then posted messages, a quit request and due
 * timers. DispatchMessage passes what they return to the window through Core. ModalLoop nests a
 * loop until End is called, using Qt's event loop on the application's thread and GetMessage
 * elsewhere. A quit met in a nested loop is posted again so that the outer loop ends too.
 */
#include "ui/message_loop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include "core.h"
#include "ui/window.h"
#include "win/clock.h"

using zun::ui::detail::Core;
using zun::ui::detail::ThreadQueue;

namespace {

// Blocks until a message arrives or the next timer is due, on the process's clock: with a
// virtual clock an idle wait for a timer moves time forward at once.
void WaitForWork(ThreadQueue& queue) {
  zun::win::CurrentClock().WaitFor(queue.UntilNextTimer(), [&](std::optional<std::chrono::nanoseconds> max_block) {
    // Messages are checked before blocking, so one that came in since the last look isn't slept
    // past.
    if (queue.HasMessages()) return true;
    queue.WaitReadable(max_block);
    queue.DrainWake();
    return queue.HasMessages();
  });
}

MSG QuitMessage(int exit_code) {
  return MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exit_code), 0, GetTickCount()};
}

}  // namespace

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  auto queue = ThreadQueue::ForCurrentThread();
  Core& core = Core::Get();
  for (;;) {
    core.ServeSent(*queue);
    if (queue->TakePosted(msg, hwnd, filter_min, filter_max, true)) return TRUE;
    int exit_code = 0;
    // Quit is taken only when no posted message fits the filter, so messages already queued are
    // handled first.
    if (queue->TakeQuit(&exit_code, true)) {
      *msg = QuitMessage(exit_code);
      return FALSE;
    }
    if (queue->TakeDueTimer(msg, hwnd, filter_min, filter_max, true)) return TRUE;
    WaitForWork(*queue);
  }
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  auto queue = ThreadQueue::ForCurrentThread();
  Core::Get().ServeSent(*queue);
  const bool take = (remove & PM_REMOVE) != 0;
  if (queue->TakePosted(msg, hwnd, filter_min, filter_max, take)) return TRUE;
  int exit_code = 0;
  // A peek for one window leaves the quit request alone, since WM_QUIT belongs to the thread.
  if (hwnd == nullptr && queue->TakeQuit(&exit_code, take)) {
    *msg = QuitMessage(exit_code);
    return TRUE;
  }
  return queue->TakeDueTimer(msg, hwnd, filter_min, filter_max, take) ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  return Core::Get().Call(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exit_code) {
  ThreadQueue::ForCurrentThread()->PostQuit(exit_code);
}

namespace zun::ui {

int PumpMessages() {
  int dispatched = 0;
  MSG msg{};
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Left for the loop that owns the thread.
      PostQuitMessage(static_cast<int>(msg.wParam));
      // Without the break the next peek would find the quit just posted again and loop forever.
      break;
    }
    DispatchMessage(&msg);
    ++dispatched;
  }
  return dispatched;
}

int RunMessageLoop() {
  MSG msg{};
  while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
  return static_cast<int>(msg.wParam);
}

int ModalLoop::Run() {
  running_ = true;
  result_.reset();
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr && QThread::currentThread() == app->thread()) {
    QEventLoop loop;
    qt_loop_ = &loop;
    if (!result_) loop.exec();
    qt_loop_ = nullptr;
  } else {
    MSG msg{};
    // The result is tested between messages, so End takes effect once the current dispatch
    // returns.
    while (!result_) {
      if (!GetMessage(&msg, nullptr, 0, 0)) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      DispatchMessage(&msg);
    }
  }
  running_ = false;
  // Gives -1 if the loop ended without End, as after a quit.
  return result_.value_or(-1);
}

void DispatchFor(UINT milliseconds) {
  // A hidden window whose one timer ends a modal loop.
  class Waiter : public Window {
   public:
    explicit Waiter(ModalLoop& loop) : loop_(loop) {}
    ~Waiter() override { Destroy(); }

   protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_TIMER) {
        // The timer would repeat, so it is stopped at its first tick.
        KillTimer(Handle(), 1);
        loop_.End(0);
        return 0;
      }
      return Window::WindowProc(message, wParam, lParam);
    }

   private:
    ModalLoop& loop_;
  };
  ModalLoop loop;
  // Declared after the loop it refers to, the window is destroyed first.
  Waiter waiter(loop);
  if (!waiter.Create("", false)) return;
  // SetTimer raises periods below 10 ms; a shorter wait is a plain sleep.
  if (milliseconds < 10) {
    Sleep(milliseconds);
    PumpMessages();
    return;
  }
  SetTimer(waiter.Handle(), 1, milliseconds);
  loop.Run();
}

void ModalLoop::End(int result) {
  result_ = result;
  if (qt_loop_ != nullptr) static_cast<QEventLoop*>(qt_loop_)->exit(result);
}

}  // namespace zun::ui
