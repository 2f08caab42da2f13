// A machine under load, for the tests and benchmarks that must hold at any load: busy
// processes that keep every processor working for as long as the object lives.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace zun::testing {

class BusyLoad {
 public:
  // Starts `per_processor` busy processes for each processor. They only spin, and end with
  // this object, or with the thread that made it when that ends first.
  explicit BusyLoad(unsigned per_processor = 2) {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < per_processor * processors; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) busy_.push_back(pid);
    }
  }
  ~BusyLoad() {
    for (const pid_t pid : busy_) ::kill(pid, SIGKILL);
    for (const pid_t pid : busy_) ::waitpid(pid, nullptr, 0);
  }
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

  std::size_t processes() const { return busy_.size(); }

 private:
  std::vector<pid_t> busy_;
};

}  // namespace zun::testing
