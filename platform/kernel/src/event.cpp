/*
 * Implements events as a state word guarded by one mutex and one condition variable that all
 * events share. Setting an event wakes every waiter, and each rechecks its own event under the
 * mutex. Waits go through the current clock, which decides how long the probe may block, so the
 * same code serves real and virtual time.
 */
#include "kernel/event.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "kernel/fault.h"
#include "kernel/time.h"
#include "win/clock.h"

namespace {

std::mutex& EventMutex() {
  static std::mutex mutex;
  return mutex;
}

std::condition_variable& EventSignalled() {
  static std::condition_variable signalled;
  return signalled;
}

// Takes the signal when it is there; a synchronization event is consumed by the wait.
bool TakeSignal(KEVENT& event) {
  if (event.SignalState == 0) return false;
  if (event.Type == SynchronizationEvent) event.SignalState = 0;
  return true;
}

}  // namespace

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state) {
  std::lock_guard lock(EventMutex());
  event->Type = type;
  event->SignalState = state ? 1 : 0;
}

LONG KeSetEvent(PKEVENT event, KPRIORITY, BOOLEAN) {
  LONG previous;
  {
    std::lock_guard lock(EventMutex());
    previous = event->SignalState;
    event->SignalState = 1;
  }
  EventSignalled().notify_all();
  return previous;
}

LONG KeReadStateEvent(PKEVENT event) {
  std::lock_guard lock(EventMutex());
  return event->SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout) {
  KEVENT& event = *static_cast<PKEVENT>(object);
  // A zero time-out only looks at the state, so it is the one form accepted at DISPATCH_LEVEL and
  // above.
  const bool zero_timeout = timeout != nullptr && timeout->QuadPart == 0;
  if (KeGetCurrentIrql() >= DISPATCH_LEVEL && !zero_timeout) {
    zun::kernel::ReportFault(zun::kernel::FaultKind::kIrqlTooHigh,
                             "KeWaitForSingleObject with a time-out at IRQL " + std::to_string(KeGetCurrentIrql()));
    // The wait is refused: only the state is looked at.
    std::lock_guard lock(EventMutex());
    return TakeSignal(event) ? STATUS_SUCCESS : STATUS_TIMEOUT;
  }

  std::optional<std::chrono::nanoseconds> wait_for;
  if (timeout != nullptr) {
    LONGLONG units = timeout->QuadPart;
    if (units > 0) {  // absolute system time
      LARGE_INTEGER now;
      KeQuerySystemTime(&now);
      // With the time at 1000 units and a deadline of 1500, units becomes -500, a wait of 50,000
      // ns; a deadline already past is clamped to 0.
      units = now.QuadPart - units;  // negative while the deadline is ahead
      if (units > 0) units = 0;
    }
    // Relative time-outs arrive negative: -10,000 units give 1,000,000 ns. Without a time-out
    // wait_for stays empty and the wait has no limit.
    wait_for = std::chrono::nanoseconds(-units * 100);
  }
  const zun::win::BlockingProbe probe = [&](std::optional<std::chrono::nanoseconds> max_block) {
    std::unique_lock lock(EventMutex());
    if (TakeSignal(event)) return true;
    if (!max_block) {
      EventSignalled().wait(lock, [&] { return event.SignalState != 0; });
    } else if (*max_block > std::chrono::nanoseconds::zero()) {
      EventSignalled().wait_for(lock, *max_block, [&] { return event.SignalState != 0; });
    }
    // The block above may have ended by time-out, so the signal is tested again before it is
    // taken.
    return TakeSignal(event);
  };
  return zun::win::CurrentClock().WaitFor(wait_for, probe) ? STATUS_SUCCESS : STATUS_TIMEOUT;
}
