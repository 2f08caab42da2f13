/*
 * Lets threads hand work to one another: a sender adds to a queue under its mutex, then writes to
 * the eventfd on which the owner sleeps in WaitReadable. The owner collects sent messages, posted
 * messages, the quit request and due timers by separate calls, so the priority between them is the
 * caller's choice. Answers travel back through a SendSlot, which wakes the sender's own queue.
 * Taking a message does not consume its wake-up, so the owner should call DrainWake before it
 * looks for work: draining after the look could swallow the wake-up of a message that arrived in
 * between.
 */
#include "thread_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "win/clock.h"

namespace zun::ui::detail {
namespace {

using std::chrono::nanoseconds;

nanoseconds Now() {
  return zun::win::CurrentClock().Elapsed();
}

// A null window filter accepts every window, and a range of 0 to 0 every message; otherwise both
// ends of the range are included.
bool Matches(HWND hwnd, UINT message, HWND filter, UINT filter_min, UINT filter_max) {
  if (filter != nullptr && hwnd != filter) return false;
  if (filter_min == 0 && filter_max == 0) return true;
  return message >= filter_min && message <= filter_max;
}

// Closes the thread's queue when the thread ends, so nobody waits on it for ever.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (queue) queue->Close();
  }
};

}  // namespace

SendSlot::SendSlot(std::shared_ptr<ThreadQueue> waiter) : waiter_(std::move(waiter)) {}

// The first answer wins, so a later one, such as the 0 from Close, changes nothing. The waiter is
// woken after the lock is released; its queue is held weakly and may already be gone.
void SendSlot::Complete(LRESULT result) {
  std::shared_ptr<ThreadQueue> waiter;
  {
    std::lock_guard lock(mutex_);
    if (complete_) return;
    complete_ = true;
    result_ = result;
    waiter = waiter_.lock();
  }
  done_.notify_all();
  if (waiter) waiter->Wake();
}

bool SendSlot::Done() const {
  std::lock_guard lock(mutex_);
  return complete_;
}

LRESULT SendSlot::Result() const {
  std::lock_guard lock(mutex_);
  return result_;
}

bool SendSlot::WaitFor(nanoseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate covers an answer that came before the wait began and wake-ups without cause.
  return done_.wait_for(lock, timeout, [&] { return complete_; });
}

std::shared_ptr<ThreadQueue> ThreadQueue::ForCurrentThread() {
  thread_local QueueHolder holder;
  // Other threads may still share the queue after this one ends, so the holder closes it rather
  // than relying on its destructor.
  if (!holder.queue) holder.queue = std::make_shared<ThreadQueue>();
  return holder.queue;
}

// Non-blocking, so DrainWake returns at once when no wake-up is counted.
ThreadQueue::ThreadQueue() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

ThreadQueue::~ThreadQueue() {
  Close();
  close(wake_fd_);
}

void ThreadQueue::Wake() {
  const std::uint64_t one = 1;
  // A full counter is still readable, so a failed write loses no wake-up.
  [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
}

void ThreadQueue::DrainWake() {
  // One read returns the whole counter and resets it to zero, so several wake-ups collapse into
  // one.
  std::uint64_t count = 0;
  [[maybe_unused]] const auto got = read(wake_fd_, &count, sizeof count);
}

void ThreadQueue::WaitReadable(std::optional<nanoseconds> timeout, int extra_fd) {
  pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {extra_fd, POLLIN, 0}};
  // A negative time makes poll wait without limit. A given time-out becomes whole milliseconds,
  // 1,500,000 ns giving 2, and is capped at 1,000,000 ms, so callers must check again after
  // returning.
  int wait_ms = -1;
  if (timeout) {
    // Round up, so a wait never returns before its time-out.
    wait_ms = static_cast<int>(std::min<std::int64_t>((timeout->count() + 999'999) / 1'000'000, 1'000'000));
  }
  poll(fds, extra_fd >= 0 ? 2 : 1, wait_ms);
}

bool ThreadQueue::Post(const MSG& msg) {
  {
    std::lock_guard lock(mutex_);
    // Tested under the same lock as the insertion, so nothing can slip in after Close has emptied
    // the queue.
    if (closed_) return false;
    posted_.push_back(msg);
  }
  Wake();
  return true;
}

bool ThreadQueue::Deliver(SentMessage message) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    sent_.push_back(std::move(message));
  }
  Wake();
  return true;
}

void ThreadQueue::Close() {
  std::deque<SentMessage> abandoned;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // The messages are moved out and answered after unlocking, so no slot's mutex is taken while
    // this one is held. Each delivered message needs a slot, since it is used here without a test.
    abandoned.swap(sent_);
    posted_.clear();
    timers_.clear();
  }
  for (auto& message : abandoned) message.slot->Complete(0);
}

void ThreadQueue::PostQuit(int exit_code) {
  {
    std::lock_guard lock(mutex_);
    // Kept apart from the posted messages, so it has no place in their order; a second request
    // replaces the exit code of the first.
    quit_code_ = exit_code;
  }
  Wake();
}

// Once taken, a message is out of reach of Close, so the caller must complete its slot or the
// sender keeps waiting.
std::optional<SentMessage> ThreadQueue::TakeSent() {
  std::lock_guard lock(mutex_);
  if (sent_.empty()) return std::nullopt;
  SentMessage message = std::move(sent_.front());
  sent_.pop_front();
  return message;
}

bool ThreadQueue::TakePosted(MSG* out, HWND filter, UINT filter_min, UINT filter_max, bool remove) {
  std::lock_guard lock(mutex_);
  // The search runs from the front, so matching messages come out in arrival order and those
  // passed over keep their places.
  const auto it = std::find_if(posted_.begin(), posted_.end(), [&](const MSG& msg) {
    return Matches(msg.hwnd, msg.message, filter, filter_min, filter_max);
  });
  if (it == posted_.end()) return false;
  *out = *it;
  if (remove) posted_.erase(it);
  return true;
}

bool ThreadQueue::TakeQuit(int* exit_code, bool remove) {
  std::lock_guard lock(mutex_);
  if (!quit_code_) return false;
  *exit_code = *quit_code_;
  if (remove) quit_code_.reset();
  return true;
}

// Picks the due timer that has waited longest. Without `remove` its due time stays, so it is found
// again. With a 10 ms period, a timer due at 100 ms but taken at 135 is next due at 145.
bool ThreadQueue::TakeDueTimer(MSG* out, HWND filter, UINT filter_min, UINT filter_max, bool remove) {
  const nanoseconds now = Now();
  std::lock_guard lock(mutex_);
  Timer* earliest = nullptr;
  for (auto& timer : timers_) {
    if (timer.due > now || !Matches(timer.hwnd, WM_TIMER, filter, filter_min, filter_max)) continue;
    if (earliest == nullptr || timer.due < earliest->due) earliest = &timer;
  }
  if (earliest == nullptr) return false;
  *out = MSG{earliest->hwnd, WM_TIMER, earliest->id, 0,
             static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count())};
  // Like a Windows timer, a late timer fires once and counts its next period from now.
  if (remove) earliest->due = now + earliest->period;
  return true;
}

std::optional<nanoseconds> ThreadQueue::UntilNextTimer() {
  const nanoseconds now = Now();
  std::lock_guard lock(mutex_);
  std::optional<nanoseconds> until;
  for (const auto& timer : timers_) {
    // An overdue timer counts as zero, not as a negative wait.
    const nanoseconds left = std::max(timer.due - now, nanoseconds::zero());
    if (!until || left < *until) until = left;
  }
  return until;
}

bool ThreadQueue::HasSent() {
  std::lock_guard lock(mutex_);
  return !sent_.empty();
}

bool ThreadQueue::HasMessages() {
  std::lock_guard lock(mutex_);
  return !sent_.empty() || !posted_.empty() || quit_code_.has_value();
}

bool ThreadQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms) {
  // Windows raises periods below 10 ms to 10 ms.
  const nanoseconds period = std::chrono::milliseconds(std::max<UINT>(elapse_ms, 10));
  const nanoseconds due = Now() + period;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    // Window and id together name a timer; setting it again restarts it instead of adding a
    // second.
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& timer) { return timer.hwnd == hwnd && timer.id == id; });
    if (it != timers_.end()) {
      it->period = period;
      it->due = due;
    } else {
      timers_.push_back(Timer{hwnd, id, period, due});
    }
  }
  // A thread already waiting chose its time-out without this timer, so it is woken to work it out
  // again.
  Wake();
  return true;
}

bool ThreadQueue::KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard lock(mutex_);
  const auto before = timers_.size();
  std::erase_if(timers_, [&](const Timer& timer) { return timer.hwnd == hwnd && timer.id == id; });
  return timers_.size() != before;
}

void ThreadQueue::KillTimers(HWND hwnd) {
  std::lock_guard lock(mutex_);
  std::erase_if(timers_, [&](const Timer& timer) { return timer.hwnd == hwnd; });
}

}  // namespace zun::ui::detail
