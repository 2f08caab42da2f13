// Stand-ins for what the tray program reaches outside itself, recording what it asks, and
// a window under a title that records the messages it gets.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "brisko/ports.h"
#include "brisko/remote_keys.h"
#include "brisko/schedules.h"
#include "ui/message_loop.h"
#include "ui/window.h"

namespace zun::brisko::testing {

// The receiver: each poll reports the next queued code (0 when none).
class FakeBoard final : public Board {
 public:
  // Tests push codes at the back and polls take them from the front; an empty queue afterwards
  // shows that the receiver was read.
  std::deque<BYTE> codes;
  std::vector<unsigned> flags;
  // 1 is the success value OnResume() compares with; tests set 0 to play a missing card.
  int init_result = 1;
  int inits = 0, frees = 0;
  int HWInit() override {
    ++inits;
    return init_result;
  }
  void Free() override { ++frees; }
  BYTE GetRemoteData() override {
    if (codes.empty()) return 0;
    const BYTE code = codes.front();
    codes.pop_front();
    return code;
  }
  BYTE GetRemoteFlag() override { return flag_; }
  int SetRemoteFlag(unsigned flag) override {
    // Only the lowest bit is kept for GetRemoteFlag(), so 3 reads back as 1 and 2 as 0, while
    // flags records the full value.
    flag_ = static_cast<BYTE>(flag & 1);
    flags.push_back(flag);
    return 1;
  }

 private:
  BYTE flag_ = 0;
};

class FakePointer final : public Pointer {
 public:
  // The starting position; MoveTo() updates it, so relative moves add up as with a real pointer.
  POINT at{400, 300};
  std::vector<std::string> events;
  POINT Position() override { return at; }
  void MoveTo(POINT point) override {
    at = point;
    events.push_back("move " + std::to_string(point.x) + "," + std::to_string(point.y));
  }
  void LeftButton(bool down) override { events.push_back(down ? "down" : "up"); }
};

class FakePower final : public Power {
 public:
  // Holds the force argument of each call, so both the number of requests and their kind can be
  // checked.
  std::vector<bool> requests;
  bool PowerOff(bool force) override {
    requests.push_back(force);
    return true;
  }
};

class FakeLauncher final : public Launcher {
 public:
  std::vector<std::string> opened, ran;
  bool can_run = true;
  // Above 32, the range ShellExecute uses for success; tests put SE_ERR_NOASSOC here to bring up
  // the reader message.
  INT_PTR open_result = 42;
  INT_PTR Open(const std::string& file) override {
    opened.push_back(file);
    return open_result;
  }
  // The time limit is ignored: the call returns at once, and false plays a tool that cannot be
  // run.
  bool RunHidden(const std::string& command_line, DWORD) override {
    ran.push_back(command_line);
    return can_run;
  }
};

// A window that records "message-WM_USER wParam lParam" for every WM_USER message.
class Recorder : public zun::ui::Window {
 public:
  std::vector<std::string> got;
  // Destroys the window while got and this class's WindowProc still exist, since destruction
  // itself sends messages.
  ~Recorder() override { Destroy(); }
  // Pumps first so that posted messages are included, then empties the record: each call returns
  // only what came since the last.
  std::vector<std::string> Take() {
    zun::ui::PumpMessages();
    std::vector<std::string> out;
    out.swap(got);
    return out;
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // A message WM_USER + 5 with parameters 1 and 0 is recorded as "5 1 0"; it still goes on to
    // the base class.
    if (message >= WM_USER && message < WM_USER + 0x1000) {
      got.push_back(std::to_string(message - WM_USER) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
    }
    return Window::WindowProc(message, wParam, lParam);
  }
};

// The tray frame's side as the remote and the schedules see it.
class FakeHost final : public RemoteHost, public ScheduleHost {
 public:
  // Null stands for a TV program that is not running.
  HWND tv = nullptr;
  int launches = 0;
  std::vector<std::string> timers;
  bool countdown_cancelled = false;
  int countdowns = 0, shutdowns = 0;
  HWND FindTvWindow() override { return tv; }
  void LaunchTvApp() override { ++launches; }
  void StartTimer(UINT_PTR id, UINT ms) override {
    // Timers are only noted, as in "start 3 100", and do not fire; a test has to deliver the ticks
    // itself.
    timers.push_back("start " + std::to_string(id) + " " + std::to_string(ms));
  }
  void StopTimer(UINT_PTR id) override { timers.push_back("stop " + std::to_string(id)); }
  bool RunPowerOffCountdown() override {
    ++countdowns;
    // Inverted as in CRemoteFrame: true lets the shutdown go ahead.
    return !countdown_cancelled;
  }
  void ShutdownComputer() override { ++shutdowns; }
};

}  // namespace zun::brisko::testing
