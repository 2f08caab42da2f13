/*
 * Checks ticks, waits and calendar time on a VirtualClock, where sleeping moves the time instead
 * of passing it, so a 30-second time-out costs nothing. The fixture installs its clock around each
 * of its tests, and the Win32-style calls then answer from it. The remaining tests cover restoring
 * the former clock and waiting on the SystemClock.
 */
#include "win/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

using namespace std::chrono_literals;
using zun::win::ScopedClock;
using zun::win::VirtualClock;

namespace {

// 2026-03-14 15:09:26.535 UTC, a Saturday.
const std::chrono::system_clock::time_point kPiDay =
    std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 15h + 9min + 26s + 535ms;

class VirtualTime : public ::testing::Test {
 protected:
  // Must be declared before installed_: members are destroyed in reverse order, so the clock
  // outlives its installation.
  VirtualClock clock_{kPiDay};
  ScopedClock installed_{clock_};
};

TEST_F(VirtualTime, SleepAdvancesTicksAndWallTime) {
  const DWORD before = GetTickCount();
  Sleep(500);
  timeBeginPeriod(1);
  EXPECT_EQ(GetTickCount() - before, 500u);
  EXPECT_EQ(timeGetTime(), GetTickCount());
  timeEndPeriod(1);
  EXPECT_EQ(clock_.Now(), kPiDay + 500ms);
}

TEST_F(VirtualTime, TimeOutEndsAtOnceWithoutBlocking) {
  std::vector<std::optional<std::chrono::nanoseconds>> blocks;
  const DWORD before = GetTickCount();
  const bool ready = zun::win::CurrentClock().WaitFor(30s, [&](auto max_block) {
    blocks.push_back(max_block);
    return false;
  });
  EXPECT_FALSE(ready);
  EXPECT_EQ(GetTickCount() - before, 30000u);
  // The waiter was only asked to look, never to block for real.
  ASSERT_EQ(blocks.size(), 1u);
  // Zero, not an empty optional, which would allow blocking without limit.
  EXPECT_EQ(blocks[0], std::chrono::nanoseconds::zero());
}

TEST_F(VirtualTime, ReadyObjectCostsNoTime) {
  const DWORD before = GetTickCount();
  EXPECT_TRUE(zun::win::CurrentClock().WaitFor(10s, [](auto) { return true; }));
  EXPECT_EQ(GetTickCount(), before);
}

TEST_F(VirtualTime, SystemAndLocalTimeFields) {
  // POSIX writes the offset with reversed sign: CET-1 is one hour ahead of UTC, hence 15 becomes
  // 16 below. No summer time is given.
  setenv("TZ", "CET-1", 1);
  tzset();
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ(utc.wYear, 2026);
  EXPECT_EQ(utc.wMonth, 3);
  EXPECT_EQ(utc.wDay, 14);
  // Days count from Sunday as 0, so Saturday is 6.
  EXPECT_EQ(utc.wDayOfWeek, 6);
  EXPECT_EQ(utc.wHour, 15);
  EXPECT_EQ(utc.wMinute, 9);
  EXPECT_EQ(utc.wSecond, 26);
  EXPECT_EQ(utc.wMilliseconds, 535);
  EXPECT_EQ(local.wHour, 16);
  EXPECT_EQ(local.wMinute, 9);
}

TEST_F(VirtualTime, TickCountWrapsAfter49Days) {
  const DWORD before = GetTickCount();
  // 2^32 + 7 milliseconds: the 32-bit counter goes round once and ends 7 further on.
  clock_.Advance(std::chrono::milliseconds(0x1'0000'0000LL + 7));
  EXPECT_EQ(static_cast<DWORD>(GetTickCount() - before), 7u);
}

TEST_F(VirtualTime, SetNowMovesWallTimeOnly) {
  const DWORD before = GetTickCount();
  clock_.SetNow(kPiDay + 24h);
  SYSTEMTIME utc{};
  GetSystemTime(&utc);
  EXPECT_EQ(utc.wDay, 15);
  EXPECT_EQ(GetTickCount(), before);
}

TEST(ClockScope, RestoresThePreviousClock) {
  zun::win::Clock* system = &zun::win::CurrentClock();
  {
    VirtualClock clock;
    ScopedClock installed(clock);
    EXPECT_EQ(&zun::win::CurrentClock(), &clock);
  }
  EXPECT_EQ(&zun::win::CurrentClock(), system);
}

TEST(SystemClockWait, ReturnsWhenTheProbeSucceeds) {
  zun::win::SystemClock clock;
  int calls = 0;
  // The probe fails twice and succeeds on the third call, so the count shows that waiting stops at
  // the first success.
  EXPECT_TRUE(clock.WaitFor(10s, [&](auto) { return ++calls == 3; }));
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(clock.WaitFor(0ms, [](auto) { return false; }));
}

}  // namespace
