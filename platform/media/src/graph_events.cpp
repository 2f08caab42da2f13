/*
 * Queues the graph's events and tells waiting threads and the notify window about them. Notify
 * merges the renderers' EC_COMPLETE events into one, posts the window message, then queues the
 * event and wakes GetEvent and WaitForCompletion, which share one condition variable. The queue,
 * the completion record and the notify settings are guarded by event_mutex_. ResetCompletion
 * clears the record when the graph stops, seeks or starts from stopped.
 */
#include "filter_graph.h"

#include <chrono>

#include "media/event_window.h"
#include "media/events.h"

namespace zun::media::detail {
namespace {

// The hook through which the graph posts its notification message (media/event_window.h).
std::atomic<WindowMessagePoster> g_poster{nullptr};

}  // namespace

HRESULT CFilterGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  OAHWND window = 0;
  LONG message = 0;
  LONG_PTR instance = 0;
  {
    std::lock_guard lock(event_mutex_);
    if (code == EC_COMPLETE && default_complete_) {
      // One EC_COMPLETE for the graph, once every renderer has sent its own.
      completed_.insert(param2);
      // With three renderers the first two EC_COMPLETE calls end here without an event and the
      // third sends it. Later ones are dropped until ResetCompletion.
      if (complete_sent_ || static_cast<LONG>(completed_.size()) < renderer_count_) return S_OK;
      complete_sent_ = true;
      param2 = 0;
    }
    if ((notify_flags_ & AM_MEDIAEVENT_NONOTIFY) == 0) {
      window = notify_window_;
      message = notify_message_;
      instance = notify_instance_;
    }
  }
  // The window hears of the event before anyone can take it from the queue.
  WindowMessagePoster poster = g_poster.load();
  // Called with event_mutex_ released, so a poster that calls back into the event methods does not
  // deadlock.
  if (window != 0 && poster != nullptr) poster(window, static_cast<UINT>(message), 0, instance);
  {
    std::lock_guard lock(event_mutex_);
    events_.push_back(Event{code, param1, param2});
    if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
      // The first code is kept: an EC_COMPLETE after EC_ERRORABORT still leaves WaitForCompletion
      // reporting the abort.
      if (completion_code_ == 0) completion_code_ = code;
    }
  }
  // Wakes all waiters because they wait for different things: a single wake-up could go to a
  // thread whose condition is still false.
  event_arrived_.notify_all();
  return S_OK;
}

HRESULT CFilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout_ms) {
  if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
  std::unique_lock lock(event_mutex_);
  auto has_event = [this] { return !events_.empty(); };
  // A negative timeout waits without limit, while 0 only looks at the queue.
  if (timeout_ms < 0) {
    event_arrived_.wait(lock, has_event);
  } else if (!event_arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), has_event)) {
    return E_ABORT;
  }
  const Event event = events_.front();
  events_.pop_front();
  *code = event.code;
  *param1 = event.param1;
  *param2 = event.param2;
  return S_OK;
}

// Reads completion_code_ and leaves the queue alone, so GetEvent can still fetch the same event
// and repeated waits give the same code until ResetCompletion.
HRESULT CFilterGraph::WaitForCompletion(LONG timeout_ms, LONG* code) {
  if (code == nullptr) return E_POINTER;
  std::unique_lock lock(event_mutex_);
  auto completed = [this] { return completion_code_ != 0; };
  if (timeout_ms < 0) {
    event_arrived_.wait(lock, completed);
  } else if (!event_arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), completed)) {
    *code = 0;
    return E_ABORT;
  }
  *code = completion_code_;
  return S_OK;
}

HRESULT CFilterGraph::CancelDefaultHandling(LONG code) {
  if (code != EC_COMPLETE) return E_INVALIDARG;
  std::lock_guard lock(event_mutex_);
  // From now on each renderer's EC_COMPLETE is queued as sent, and complete_sent_ is no longer set
  // by it.
  default_complete_ = false;
  return S_OK;
}

HRESULT CFilterGraph::RestoreDefaultHandling(LONG code) {
  if (code != EC_COMPLETE) return E_INVALIDARG;
  std::lock_guard lock(event_mutex_);
  default_complete_ = true;
  return S_OK;
}

HRESULT CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
  return S_OK;
}

HRESULT CFilterGraph::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance_data) {
  std::lock_guard lock(event_mutex_);
  notify_window_ = window;
  notify_message_ = message;
  notify_instance_ = instance_data;
  return S_OK;
}

HRESULT CFilterGraph::SetNotifyFlags(LONG flags) {
  // The one flag allowed silences the window message only; events are still queued and waiters
  // still woken.
  if ((flags & ~AM_MEDIAEVENT_NONOTIFY) != 0) return E_INVALIDARG;
  std::lock_guard lock(event_mutex_);
  notify_flags_ = flags;
  return S_OK;
}

HRESULT CFilterGraph::GetNotifyFlags(LONG* flags) {
  if (flags == nullptr) return E_POINTER;
  std::lock_guard lock(event_mutex_);
  *flags = notify_flags_;
  return S_OK;
}

void CFilterGraph::ResetCompletion() {
  std::lock_guard lock(event_mutex_);
  completed_.clear();
  complete_sent_ = false;
  completion_code_ = 0;
}

}  // namespace zun::media::detail

namespace zun::media {

// Returns the poster set before, so a caller can put it back. A null poster turns the window
// messages off.
WindowMessagePoster SetWindowMessagePoster(WindowMessagePoster poster) {
  return detail::g_poster.exchange(poster);
}

}  // namespace zun::media
