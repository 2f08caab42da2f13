#include "devicehost/peer_threads.h"

#include <exception>
#include <utility>

namespace zun::devicehost {

bool PeerThreads::Start(std::function<void()> serve) {
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    entry = running_.emplace(running_.end());
  }
  // The thread is made outside the lock, which ending threads take to hand themselves
  // over: a stream of new peers must not keep them waiting.
  std::thread thread;
  try {
    thread = std::thread([this, entry, serve = std::move(serve)] {
      serve();
      Ended(entry);
    });
  } catch (const std::exception&) {
    // std::system_error when the system makes no more threads, std::bad_alloc without
    // the memory for one.
    std::lock_guard lock(mutex_);
    running_.erase(entry);
    changed_.notify_all();
    return false;
  }
  std::lock_guard lock(mutex_);
  *entry = std::move(thread);
  changed_.notify_all();
  return true;
}

void PeerThreads::Ended(Entry self) {
  std::unique_lock lock(mutex_);
  // A thread that ended before Start stored it waits for that.
  changed_.wait(lock, [self] { return self->joinable(); });
  ended_.push_back(std::move(*self));
  running_.erase(self);
  changed_.notify_all();
}

void PeerThreads::Reap() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !ended_.empty() || (stopping_ && running_.empty()); });
    if (ended_.empty()) return;
    std::vector<std::thread> ended;
    ended.swap(ended_);
    lock.unlock();
    for (std::thread& thread : ended) thread.join();
    lock.lock();
  }
}

void PeerThreads::JoinAll() {
  {
    std::lock_guard lock(mutex_);
    if (!reaper_.joinable()) return;
    stopping_ = true;
    changed_.notify_all();
  }
  // The reaper ends once every thread has ended and been joined.
  reaper_.join();
  std::lock_guard lock(mutex_);
  stopping_ = false;
}

std::size_t PeerThreads::Running() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

}  // namespace zun::devicehost
