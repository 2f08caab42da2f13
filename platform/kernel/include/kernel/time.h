// System time, the performance counter, processor stalls and busy loops, all read from
// the process clock of win/clock.h, so the driver and the simulated card share one time
// with the rest of the process. Under a virtual clock a stall moves the clock by its
// length, a busy loop by one nanosecond per iteration, and every register access of a
// mapped device by kRegisterAccessTime; so polls and time-outs end at once in tests.
#pragma once

#include <chrono>
#include <cstdint>

#include "kernel/ntdef.h"

// 100-ns units since 1601-01-01 UTC.
void KeQuerySystemTime(PLARGE_INTEGER time);
// Counts since the clock's start; the frequency is 10 MHz.
LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER frequency);
void KeStallExecutionProcessor(ULONG microseconds);

namespace zun::kernel {

inline constexpr LONGLONG kPerformanceFrequency = 10'000'000;
inline constexpr std::chrono::nanoseconds kRegisterAccessTime{1000};

// An empty loop of `iterations` turns, as drivers time bit periods with.
void BusyLoop(std::uint64_t iterations);

// Charges one register access to a virtual clock; nothing on the system clock.
void ChargeRegisterAccess();

}  // namespace zun::kernel
