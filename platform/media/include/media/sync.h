// Locks and events of the media base classes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "win/types.h"

// A lock the owning thread may take again (filters call back into themselves under it).
class CCritSec {
 public:
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  bool TryLock() { return mutex_.try_lock(); }
  // For std::lock_guard and std::unique_lock.
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  bool try_lock() { return TryLock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a CCritSec for a scope.
class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  ~CAutoLock() { lock_->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* lock_;
};

// An event: manual-reset events stay set until Reset; auto-reset events let one waiter
// through and reset themselves.
class CAMEvent {
 public:
  explicit CAMEvent(bool manual_reset = false) : manual_reset_(manual_reset) {}
  CAMEvent(const CAMEvent&) = delete;
  CAMEvent& operator=(const CAMEvent&) = delete;

  void Set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    if (manual_reset_) {
      changed_.notify_all();
    } else {
      changed_.notify_one();
    }
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
  }
  // True when the event was set within `timeout_ms` (0xFFFFFFFF waits for ever).
  bool Wait(DWORD timeout_ms = 0xFFFFFFFFu) {
    if (timeout_ms != 0xFFFFFFFFu) return WaitFor(std::chrono::milliseconds(timeout_ms));
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return set_; });
    if (!manual_reset_) set_ = false;
    return true;
  }
  // True when the event was set within `timeout`, which may be finer than a millisecond.
  bool WaitFor(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return set_; })) return false;
    if (!manual_reset_) set_ = false;
    return true;
  }
  bool Check() { return Wait(0); }

 private:
  const bool manual_reset_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};
