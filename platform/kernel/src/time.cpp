/*
 * Answers the kernel's time queries and delays from the current win clock, in the 100-ns units
 * Windows counts in. Under a VirtualClock, stalls, busy loops and register accesses move that
 * clock forward instead of using real time. Under another clock, stalls and loops spin, and a
 * register access costs nothing extra.
 */
#include "kernel/time.h"

#include <atomic>

#include "win/clock.h"

namespace {

// 100-ns units between 1601-01-01 and 1970-01-01.
constexpr LONGLONG kUnixEpochIn1601Units = 116'444'736'000'000'000LL;

// Null means the current clock is not a VirtualClock, which callers use as their test.
zun::win::VirtualClock* CurrentVirtualClock() {
  return dynamic_cast<zun::win::VirtualClock*>(&zun::win::CurrentClock());
}

}  // namespace

void KeQuerySystemTime(PLARGE_INTEGER time) {
  const auto since_unix = zun::win::CurrentClock().Now().time_since_epoch();
  // One second after the Unix epoch adds 1,000,000,000 / 100 = 10,000,000 units to the offset.
  time->QuadPart =
      kUnixEpochIn1601Units + std::chrono::duration_cast<std::chrono::nanoseconds>(since_unix).count() / 100;
}

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER frequency) {
  if (frequency != nullptr) frequency->QuadPart = zun::kernel::kPerformanceFrequency;
  LARGE_INTEGER count;
  count.QuadPart = zun::win::CurrentClock().Elapsed().count() / 100;
  return count;
}

void KeStallExecutionProcessor(ULONG microseconds) {
  const std::chrono::nanoseconds duration = std::chrono::microseconds(microseconds);
  zun::win::Clock& clock = zun::win::CurrentClock();
  if (auto* virtual_clock = dynamic_cast<zun::win::VirtualClock*>(&clock)) {
    virtual_clock->Advance(duration);
    return;
  }
  // A stall keeps the processor: spin rather than sleep.
  const auto deadline = clock.Elapsed() + duration;
  while (clock.Elapsed() < deadline) {
  }
}

namespace zun::kernel {

void BusyLoop(std::uint64_t iterations) {
  if (auto* virtual_clock = CurrentVirtualClock()) {
    // One iteration is charged as one nanosecond, so 1,000 iterations advance the clock by 1
    // microsecond.
    virtual_clock->Advance(std::chrono::nanoseconds(static_cast<std::int64_t>(iterations)));
    return;
  }
  for (std::uint64_t i = 0; i < iterations; ++i) {
    std::atomic_signal_fence(std::memory_order_seq_cst);  // keeps the empty loop
  }
}

void ChargeRegisterAccess() {
  if (auto* virtual_clock = CurrentVirtualClock()) virtual_clock->Advance(kRegisterAccessTime);
}

}  // namespace zun::kernel
