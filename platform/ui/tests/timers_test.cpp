// Timers by id on the process's clock; a virtual clock runs them without real waiting.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ui/message_loop.h"
#include "ui/window.h"
#include "win/clock.h"

namespace {

using namespace std::chrono_literals;

// Records each WM_TIMER with the tick count at which it arrives, so that a test can compare ids,
// order and times exactly. The fixture puts a virtual clock in place, and either RunMessageLoop or
// PumpMessages delivers the timers. The loop moves virtual time on by itself and ends when
// on_timer posts the quit message; the pump tests move the clock with Advance.
class TimerWindow : public zun::ui::Window {
 public:
  std::vector<std::pair<UINT_PTR, DWORD>> fired;  // (id, tick count)
  std::function<void(UINT_PTR)> on_timer;
  ~TimerWindow() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_TIMER) {
      // Recorded before the hook runs, so a firing whose hook kills the timer or quits the loop is
      // still in the list.
      fired.emplace_back(wParam, GetTickCount());
      if (on_timer) on_timer(wParam);
      return 0;
    }
    return Window::WindowProc(message, wParam, lParam);
  }
};

class Timers : public ::testing::Test {
 protected:
  // Must stay declared before scoped_, which is built from it and is destroyed first.
  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_{clock_};
};

TEST_F(Timers, FireByIdAtTheirPeriodsOnVirtualTime) {
  TimerWindow window;
  ASSERT_TRUE(window.Create("Timers"));
  ASSERT_EQ(SetTimer(window.Handle(), 1, 300), 1u);
  ASSERT_EQ(SetTimer(window.Handle(), 7, 500), 7u);
  window.on_timer = [&](UINT_PTR) {
    if (GetTickCount() >= 1500) PostQuitMessage(0);
  };
  zun::ui::RunMessageLoop();
  // Both timers are due at 1500; timer 1 comes first and quits the loop, so no third firing of
  // timer 7 is listed.
  const std::vector<std::pair<UINT_PTR, DWORD>> expected = {{1, 300},  {7, 500},  {1, 600}, {1, 900},
                                                            {7, 1000}, {1, 1200}, {1, 1500}};
  EXPECT_EQ(window.fired, expected);
}

TEST_F(Timers, IdZeroIsATimerOfItsOwn) {
  TimerWindow window;
  ASSERT_TRUE(window.Create("Zero"));
  // A success answers non-zero; id 0 is its own timer beside id 1.
  EXPECT_EQ(SetTimer(window.Handle(), 0, 400), 1u);
  EXPECT_EQ(SetTimer(window.Handle(), 1, 1000), 1u);
  window.on_timer = [&](UINT_PTR id) {
    if (id == 0 && GetTickCount() == 800) KillTimer(window.Handle(), 0);
    if (id == 1) PostQuitMessage(0);
  };
  zun::ui::RunMessageLoop();
  const std::vector<std::pair<UINT_PTR, DWORD>> expected = {{0, 400}, {0, 800}, {1, 1000}};
  EXPECT_EQ(window.fired, expected);
  // The list cannot prove the kill, since the next firing would be at 1200 and the loop quits at
  // 1000. This second kill finding no timer does.
  EXPECT_FALSE(KillTimer(window.Handle(), 0));
}

TEST_F(Timers, KillStopsAndSetAgainRestartsFromNow) {
  TimerWindow window;
  ASSERT_TRUE(window.Create("Restart"));
  SetTimer(window.Handle(), 1, 100);
  SetTimer(window.Handle(), 2, 1000);
  window.on_timer = [&](UINT_PTR id) {
    if (id == 1 && GetTickCount() == 200) {
      KillTimer(window.Handle(), 1);
      SetTimer(window.Handle(), 2, 250);  // restart: next at 450
    }
    if (id == 2) PostQuitMessage(0);
  };
  zun::ui::RunMessageLoop();
  const std::vector<std::pair<UINT_PTR, DWORD>> expected = {{1, 100}, {1, 200}, {2, 450}};
  EXPECT_EQ(window.fired, expected);
  EXPECT_FALSE(KillTimer(window.Handle(), 1));
}

TEST_F(Timers, ALateTimerFiresOnceAndAPumpTakesOnlyWhatIsDue) {
  TimerWindow window;
  ASSERT_TRUE(window.Create("Late"));
  SetTimer(window.Handle(), 3, 100);
  EXPECT_EQ(zun::ui::PumpMessages(), 0);
  clock_.Advance(1000ms);
  // Ten periods have passed, yet one message comes; the next is due at 1100.
  EXPECT_EQ(zun::ui::PumpMessages(), 1);
  EXPECT_EQ(zun::ui::PumpMessages(), 0);
  clock_.Advance(100ms);
  EXPECT_EQ(zun::ui::PumpMessages(), 1);
  ASSERT_EQ(window.fired.size(), 2u);
  EXPECT_EQ(window.fired[1].second, 1100u);
}

TEST_F(Timers, DestroyingTheWindowStopsItsTimers) {
  TimerWindow window;
  ASSERT_TRUE(window.Create("Gone"));
  SetTimer(window.Handle(), 1, 100);
  window.Destroy();
  clock_.Advance(1s);
  EXPECT_EQ(zun::ui::PumpMessages(), 0);
  EXPECT_TRUE(window.fired.empty());
}

}  // namespace
