// Helpers shared by the tests that start a second process.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "win/clock.h"
#include "win/process.h"
#include "win/sync.h"
#include "zun/testing/test_paths.h"

namespace zun::win::testing {

// The object_holder program built beside the tests.
inline std::string HolderPath() {
  return zun::testing::ProgramPath("win_object_holder").string();
}

// Starts object_holder with `command` and `name` and waits until it reports that it holds
// the object. The process is killed when the object goes.
class Holder {
 public:
  Holder(const std::string& command, const std::string& name) {
    SystemClock real;
    ScopedClock on_real_time(real);
    const std::string ready_name = "holder-ready-" + command + "-" + name;
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, ready_name.c_str());
    std::string line = "\"" + HolderPath() + "\" " + command + " \"" + name + "\" \"" + ready_name + "\"";
    STARTUPINFO startup{};
    PROCESS_INFORMATION info{};
    started_ =
        CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info) != FALSE;
    if (started_) {
      process_ = info.hProcess;
      CloseHandle(info.hThread);
      started_ = WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0;
    }
    CloseHandle(ready);
  }
  ~Holder() { Kill(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool started() const { return started_; }

  void Kill() {
    if (process_ == nullptr) return;
    TerminateProcess(process_, 9);
    CloseHandle(process_);
    process_ = nullptr;
  }

 private:
  bool started_ = false;
  HANDLE process_ = nullptr;
};

}  // namespace zun::win::testing
