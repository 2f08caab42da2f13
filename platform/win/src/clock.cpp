/*
 * Serves the Win32 time calls from a replaceable clock, so the same code can run on real or on
 * simulated time. Time readings and finite sleeps go through CurrentClock(), which loads one
 * atomic pointer that ScopedClock swaps and later restores. The system clock blocks the thread for
 * real; the virtual one keeps wall and elapsed time as two fields under a mutex and jumps forward
 * where the other would wait.
 */
#include "win/clock.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace zun::win {
namespace {

using std::chrono::nanoseconds;

// Built on first use, so CurrentSlot() can take its address even while other static objects are
// still being initialised.
SystemClock& TheSystemClock() {
  static SystemClock clock;
  return clock;
}

std::atomic<Clock*>& CurrentSlot() {
  static std::atomic<Clock*> slot{&TheSystemClock()};
  return slot;
}

}  // namespace

std::chrono::system_clock::time_point SystemClock::Now() {
  return std::chrono::system_clock::now();
}

nanoseconds SystemClock::Elapsed() {
  return std::chrono::steady_clock::now().time_since_epoch();
}

void SystemClock::SleepFor(nanoseconds duration) {
  if (duration <= nanoseconds::zero()) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(duration);
}

bool SystemClock::WaitFor(std::optional<nanoseconds> timeout, const BlockingProbe& probe) {
  if (!timeout) {
    while (!probe(std::nullopt)) {
    }
    return true;
  }
  const nanoseconds deadline = Elapsed() + *timeout;
  for (;;) {
    // Clamped to zero, so a deadline that has already passed still gives the probe one
    // non-blocking try before the wait fails.
    const nanoseconds remaining = std::max(deadline - Elapsed(), nanoseconds::zero());
    if (probe(remaining)) return true;
    if (Elapsed() >= deadline) return false;
  }
}

VirtualClock::VirtualClock(std::chrono::system_clock::time_point start) : wall_(start) {}

std::chrono::system_clock::time_point VirtualClock::Now() {
  std::lock_guard lock(mutex_);
  return wall_;
}

nanoseconds VirtualClock::Elapsed() {
  std::lock_guard lock(mutex_);
  return elapsed_;
}

void VirtualClock::SleepFor(nanoseconds duration) {
  // The target is absolute, so two threads that start a 10 ms sleep at the same reading move the
  // clock by 10 ms in total, not 20.
  if (duration > nanoseconds::zero()) AdvanceTo(Elapsed() + duration);
  std::this_thread::yield();
}

bool VirtualClock::WaitFor(std::optional<nanoseconds> timeout, const BlockingProbe& probe) {
  // Read before the probe runs: time that passes on this clock during the probe counts towards the
  // timeout.
  const nanoseconds start = Elapsed();
  if (probe(nanoseconds::zero())) return true;
  if (!timeout) {
    // Without a timeout there is no deadline to jump to, so the probe blocks for real until it
    // succeeds.
    while (!probe(std::nullopt)) {
    }
    return true;
  }
  AdvanceTo(start + *timeout);
  return false;
}

void VirtualClock::Advance(nanoseconds duration) {
  std::lock_guard lock(mutex_);
  elapsed_ += duration;
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
}

void VirtualClock::AdvanceTo(nanoseconds deadline) {
  std::lock_guard lock(mutex_);
  // Elapsed time must not run backwards: another thread may already have moved the clock past this
  // deadline.
  if (deadline <= elapsed_) return;
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(deadline - elapsed_);
  elapsed_ = deadline;
}

void VirtualClock::SetNow(std::chrono::system_clock::time_point now) {
  std::lock_guard lock(mutex_);
  wall_ = now;
}

Clock& CurrentClock() {
  return *CurrentSlot().load(std::memory_order_acquire);
}

// Scopes must end in the reverse order of their creation, since each restores the pointer it
// found, and the clock must outlive its scope.
ScopedClock::ScopedClock(Clock& clock) : previous_(CurrentSlot().exchange(&clock, std::memory_order_acq_rel)) {}

ScopedClock::~ScopedClock() {
  CurrentSlot().store(previous_, std::memory_order_release);
}

SYSTEMTIME ToSystemTime(std::chrono::system_clock::time_point time, bool local) {
  // Rounding down keeps milliseconds in 0..999 before 1970 too: -1 ms becomes second -1 plus 999
  // ms.
  const auto since_epoch = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch());
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const std::time_t t = static_cast<std::time_t>(seconds.count());
  std::tm parts{};
  if (local) {
    localtime_r(&t, &parts);
  } else {
    gmtime_r(&t, &parts);
  }
  SYSTEMTIME result{};
  result.wYear = static_cast<WORD>(parts.tm_year + 1900);
  result.wMonth = static_cast<WORD>(parts.tm_mon + 1);
  result.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  result.wDay = static_cast<WORD>(parts.tm_mday);
  result.wHour = static_cast<WORD>(parts.tm_hour);
  result.wMinute = static_cast<WORD>(parts.tm_min);
  result.wSecond = static_cast<WORD>(parts.tm_sec);
  result.wMilliseconds = static_cast<WORD>((since_epoch - seconds).count());
  return result;
}

}  // namespace zun::win

using zun::win::CurrentClock;

void GetLocalTime(LPSYSTEMTIME time) {
  if (time != nullptr) *time = zun::win::ToSystemTime(CurrentClock().Now(), true);
}

void GetSystemTime(LPSYSTEMTIME time) {
  if (time != nullptr) *time = zun::win::ToSystemTime(CurrentClock().Now(), false);
}

DWORD GetTickCount() {
  // The cast below keeps the low 32 bits, so the count wraps to zero after 2^32 ms, about 49.7
  // days.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(CurrentClock().Elapsed());
  return static_cast<DWORD>(static_cast<std::uint64_t>(ms.count()));
}

DWORD timeGetTime() {
  return GetTickCount();
}

MMRESULT timeBeginPeriod(UINT period_ms) {
  return period_ms == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period_ms) {
  return period_ms == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

void Sleep(DWORD milliseconds) {
  // INFINITE (all bits set) sleeps forever, as on Windows.
  if (milliseconds == 0xFFFFFFFFu) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  CurrentClock().SleepFor(std::chrono::milliseconds(milliseconds));
}
