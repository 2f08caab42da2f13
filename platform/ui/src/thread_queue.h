// The message queue of one thread: posted messages, messages sent from other threads and
// processes, the quit request and the timers of the thread's windows. A counter file
// descriptor (eventfd) becomes readable whenever something arrives, so a thread can wait
// on it with poll, and the Qt event loop can watch it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ui/messages.h"

namespace zun::ui::detail {

class ThreadQueue;

// The answer to one sent message, which its sender waits for.
class SendSlot {
 public:
  // `waiter` is the sending thread's queue, woken when the answer is in (null for a
  // thread that waits on the slot itself).
  explicit SendSlot(std::shared_ptr<ThreadQueue> waiter);
  void Complete(LRESULT result);
  bool Done() const;
  LRESULT Result() const;
  // Waits up to `timeout` for the answer; true when it is in.
  bool WaitFor(std::chrono::nanoseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable done_;
  bool complete_ = false;
  LRESULT result_ = 0;
  std::weak_ptr<ThreadQueue> waiter_;
};

struct SentMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  // WM_COPYDATA from another process: the copied bytes and their tag. The receiver's
  // COPYDATASTRUCT points into them.
  bool copied = false;
  ULONG_PTR copy_tag = 0;
  std::vector<BYTE> copy_bytes;
  std::shared_ptr<SendSlot> slot;
};

class ThreadQueue {
 public:
  // The calling thread's queue, made on first use and closed when the thread ends.
  static std::shared_ptr<ThreadQueue> ForCurrentThread();

  ThreadQueue();
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  int WakeFd() const { return wake_fd_; }

  // From any thread. False once the owner thread has ended.
  bool Post(const MSG& msg);
  bool Deliver(SentMessage message);
  // Makes the wake descriptor readable.
  void Wake();
  // The owner thread ends: pending senders get 0, later posts and sends fail.
  void Close();

  // Owner thread only.
  void PostQuit(int exit_code);
  std::optional<SentMessage> TakeSent();
  bool TakePosted(MSG* out, HWND filter, UINT filter_min, UINT filter_max, bool remove);
  bool TakeQuit(int* exit_code, bool remove);
  bool TakeDueTimer(MSG* out, HWND filter, UINT filter_min, UINT filter_max, bool remove);
  // Time until the earliest timer is due (zero when one is due); empty without timers.
  std::optional<std::chrono::nanoseconds> UntilNextTimer();
  bool HasSent();
  // A sent or posted message or the quit request is waiting (timers are not counted).
  bool HasMessages();
  bool SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms);
  bool KillTimer(HWND hwnd, UINT_PTR id);
  void KillTimers(HWND hwnd);
  // Consumes the wake-ups counted so far.
  void DrainWake();
  // Blocks for at most `timeout` of real time (forever when empty) until the wake
  // descriptor or `extra_fd` (when >= 0) is readable; returns after a wake-up or time-out.
  void WaitReadable(std::optional<std::chrono::nanoseconds> timeout, int extra_fd = -1);

 private:
  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    std::chrono::nanoseconds period;
    std::chrono::nanoseconds due;
  };

  std::mutex mutex_;
  std::deque<MSG> posted_;
  std::deque<SentMessage> sent_;
  std::optional<int> quit_code_;
  std::vector<Timer> timers_;
  bool closed_ = false;
  int wake_fd_ = -1;
};

}  // namespace zun::ui::detail
