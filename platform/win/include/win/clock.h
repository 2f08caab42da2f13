// The clock behind every time the system reads and every wait it makes.
//
// GetLocalTime, GetSystemTime, GetTickCount, timeGetTime, Sleep and the timed waits of
// win/sync.h all go through the process's current Clock. Programs use the SystemClock.
// Tests install a VirtualClock with ScopedClock: its time moves only when a sleeper or a
// waiter would block (or when the test calls Advance), so a 500 ms time-out ends at once
// and a 30 s wait for an event nobody sets costs no real time.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "win/types.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1..12
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

using MMRESULT = UINT;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTime(LPSYSTEMTIME time);
// Milliseconds since the clock started (boot for the system clock); wraps after 49.7 days.
DWORD GetTickCount();
DWORD timeGetTime();
// The system clock already has millisecond resolution; these only check the period.
MMRESULT timeBeginPeriod(UINT period_ms);
MMRESULT timeEndPeriod(UINT period_ms);
void Sleep(DWORD milliseconds);

namespace zun::win {

// Blocks the caller for at most `max_block` of real time (forever when empty) until what
// it waits for has happened; returns true when it has. Called with zero to test at once.
using BlockingProbe = std::function<bool(std::optional<std::chrono::nanoseconds> max_block)>;

class Clock {
 public:
  virtual ~Clock() = default;

  // UTC wall time.
  virtual std::chrono::system_clock::time_point Now() = 0;
  // Monotonic time since the clock's start.
  virtual std::chrono::nanoseconds Elapsed() = 0;
  virtual void SleepFor(std::chrono::nanoseconds duration) = 0;
  // Waits until `probe` succeeds or `timeout` has passed on this clock (empty: forever).
  // Returns false on time-out.
  virtual bool WaitFor(std::optional<std::chrono::nanoseconds> timeout, const BlockingProbe& probe) = 0;
};

// Real time: the wall clock and CLOCK_MONOTONIC.
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() override;
  std::chrono::nanoseconds Elapsed() override;
  void SleepFor(std::chrono::nanoseconds duration) override;
  bool WaitFor(std::optional<std::chrono::nanoseconds> timeout, const BlockingProbe& probe) override;
};

// Time that moves only when asked to. A sleeper moves it to the end of its sleep; a waiter
// whose object is not ready moves it to the waiter's deadline and times out (time never
// goes back, so threads sleeping side by side share the time they sleep). Waits without
// a time-out block for real until the object is ready. Thread-safe.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{
                            std::chrono::seconds{1'767'225'600}});  // 2026-01-01 00:00:00 UTC

  std::chrono::system_clock::time_point Now() override;
  std::chrono::nanoseconds Elapsed() override;
  void SleepFor(std::chrono::nanoseconds duration) override;
  bool WaitFor(std::optional<std::chrono::nanoseconds> timeout, const BlockingProbe& probe) override;

  void Advance(std::chrono::nanoseconds duration);
  // Sets the wall time; the monotonic time is not changed.
  void SetNow(std::chrono::system_clock::time_point now);

 private:
  // Moves the monotonic (and wall) time forward to `deadline` when it is later.
  void AdvanceTo(std::chrono::nanoseconds deadline);

  std::mutex mutex_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::nanoseconds elapsed_{0};
};

// The clock of the process; the system clock unless a ScopedClock is alive.
Clock& CurrentClock();

// Makes `clock` the process's clock for the lifetime of this object.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

// Converts a wall time to SYSTEMTIME in UTC or in the local time zone.
SYSTEMTIME ToSystemTime(std::chrono::system_clock::time_point time, bool local);

}  // namespace zun::win
