// The threads that serve the device host's peers, one each. A thread that has ended is
// joined at once by the reaper thread, so a host that served any number of peers holds
// only the threads of those still connected, and an ending thread never waits for
// another. A thread that cannot be made (the process is out of threads, memory or
// address space) is reported to the caller, which refuses that one peer and serves on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace zun::devicehost {

class PeerThreads {
 public:
  PeerThreads() : reaper_([this] { Reap(); }) {}
  ~PeerThreads() { JoinAll(); }
  PeerThreads(const PeerThreads&) = delete;
  PeerThreads& operator=(const PeerThreads&) = delete;

  // Runs `serve` on a thread of its own; false when no thread could be made. Not called
  // once JoinAll has begun.
  bool Start(std::function<void()> serve);
  // Waits until every thread started has ended, and joins them all.
  void JoinAll();
  // The threads still serving.
  std::size_t Running() const;

 private:
  using Entry = std::list<std::thread>::iterator;
  // Called by a thread as its last step: it hands itself over to the reaper.
  void Ended(Entry self);
  void Reap();

  mutable std::mutex mutex_;
  // Told of a thread stored, ended or joined, and of the end of the reaper's work.
  std::condition_variable changed_;
  std::list<std::thread> running_;
  std::vector<std::thread> ended_;  // for the reaper to join
  bool stopping_ = false;
  std::thread reaper_;  // last: it starts once the rest is made
};

}  // namespace zun::devicehost
