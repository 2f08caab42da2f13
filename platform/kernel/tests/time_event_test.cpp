/*
 * Checks the kernel time and event calls against a virtual clock, so durations are compared
 * exactly instead of within a tolerance. Tests on the fixture read Elapsed() to see how far
 * stalls, register accesses and timed waits moved the clock. The last test leaves the fixture out
 * and uses a real thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "kernel/event.h"
#include "kernel/time.h"
#include "win/clock.h"

namespace {

using namespace std::chrono_literals;

class VirtualTime : public ::testing::Test {
 protected:
  std::chrono::nanoseconds Elapsed() { return clock_.Elapsed(); }

  // Declared before scoped_, which is built from it and must be destroyed first.
  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_{clock_};
};

TEST_F(VirtualTime, CountersFollowTheProcessClock) {
  LARGE_INTEGER frequency;
  const LARGE_INTEGER start = KeQueryPerformanceCounter(&frequency);
  EXPECT_EQ(frequency.QuadPart, 10'000'000);

  KeStallExecutionProcessor(500);
  zun::kernel::BusyLoop(2'000);  // one nanosecond per turn
  zun::kernel::ChargeRegisterAccess();
  EXPECT_EQ(Elapsed(), 500us + 2us + 1us);
  // 503 us at 10'000'000 counts a second is 5'030 counts of 100 ns.
  EXPECT_EQ(KeQueryPerformanceCounter(nullptr).QuadPart - start.QuadPart, 5'030);

  // System time: 2026-01-01 00:00:00 UTC in 100-ns units since 1601, plus the 503 us.
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  EXPECT_EQ(now.QuadPart, 134'116'992'000'000'000LL + 5'030);
}

TEST_F(VirtualTime, TimedWaitEndsAtOnceWithTheClockAtItsDeadline) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  LARGE_INTEGER timeout;
  // A negative timeout is relative, in 100-ns units: 5'000'000 x 100 ns = 500 ms.
  timeout.QuadPart = -5'000'000;  // 500 ms
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
  EXPECT_EQ(Elapsed(), 500ms);

  KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
  EXPECT_EQ(KeReadStateEvent(&event), 1);  // a notification event stays signalled
  EXPECT_EQ(Elapsed(), 500ms);
}

TEST_F(VirtualTime, SynchronizationEventIsTakenByOneWait) {
  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, TRUE);
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
  // The first wait reset the event, so this one finds nothing to take.
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
}

TEST(Event, WaitWithoutTimeOutWakesWhenAnotherThreadSets) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  std::thread setter([&] {
    std::this_thread::sleep_for(5ms);
    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
  });
  // Passes in either order: a notification event set before the wait begins is still signalled.
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  setter.join();
}

}  // namespace
