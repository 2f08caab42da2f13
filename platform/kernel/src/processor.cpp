// The per-thread IRQL, spin locks, the DPC queue and interrupt service: the parts of the
// kernel substitute that model what a processor does.
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "kernel/dpc.h"
#include "kernel/fault.h"
#include "kernel/interrupt.h"
#include "kernel/irql.h"
#include "kernel/spinlock.h"

namespace {

using zun::kernel::FaultKind;
using zun::kernel::ReportFault;

// Each thread stands for a processor with an IRQL of its own.
thread_local KIRQL current_irql = PASSIVE_LEVEL;
// Its address identifies the thread as a spin-lock holder.
thread_local char thread_token;

ULONG_PTR ThreadToken() {
  return reinterpret_cast<ULONG_PTR>(&thread_token);
}

std::mutex& DpcMutex() {
  static std::mutex mutex;
  return mutex;
}

std::deque<PKDPC>& DpcQueue() {
  static std::deque<PKDPC> queue;
  return queue;
}

// Queued DPCs get their chance here, on the lowering thread. The level must be set first, because
// RunQueuedDpcs does nothing at DISPATCH_LEVEL or above.
void LowerTo(KIRQL new_irql) {
  current_irql = new_irql;
  if (new_irql < DISPATCH_LEVEL) zun::kernel::RunQueuedDpcs();
}

}  // namespace

KIRQL KeGetCurrentIrql() {
  return current_irql;
}

// The old level is handed back even when the raise is refused. Raising to the current level is
// allowed.
void KeRaiseIrql(KIRQL new_irql, PKIRQL old_irql) {
  *old_irql = current_irql;
  if (new_irql < current_irql) {
    ReportFault(FaultKind::kIrqlNotLess,
                "KeRaiseIrql to " + std::to_string(new_irql) + " from " + std::to_string(current_irql));
    return;
  }
  current_irql = new_irql;
}

void KeLowerIrql(KIRQL new_irql) {
  if (new_irql > current_irql) {
    ReportFault(FaultKind::kIrqlNotLess,
                "KeLowerIrql to " + std::to_string(new_irql) + " from " + std::to_string(current_irql));
    return;
  }
  LowerTo(new_irql);
}

void KeInitializeSpinLock(PKSPIN_LOCK lock) {
  std::atomic_ref<ULONG_PTR>(lock->Value).store(0);
}

// Too low an IRQL is reported, but the lock is still taken.
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock) {
  if (current_irql < DISPATCH_LEVEL) {
    ReportFault(FaultKind::kIrqlNotLess, "spin lock taken at DPC level from IRQL " + std::to_string(current_irql));
  }
  std::atomic_ref<ULONG_PTR> word(lock->Value);
  const ULONG_PTR me = ThreadToken();
  // A relaxed load is enough, since no other thread stores this thread's token.
  if (word.load(std::memory_order_relaxed) == me) {
    ReportFault(FaultKind::kSpinLockReacquired, "spin lock taken again by its holder");
    return;
  }
  for (;;) {
    // Reset on each turn, because a failed exchange overwrites it with the holder's token.
    ULONG_PTR expected = 0;
    // Acquire pairs with the release in KeReleaseSpinLockFromDpcLevel, so the new holder sees what
    // the last one wrote. The weak form may fail on a free lock; the loop then tries again.
    if (word.compare_exchange_weak(expected, me, std::memory_order_acquire)) return;
    std::this_thread::yield();
  }
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock) {
  std::atomic_ref<ULONG_PTR> word(lock->Value);
  ULONG_PTR expected = ThreadToken();
  // Succeeds just for the holder; a lock that is free or held by another thread stays unchanged.
  if (!word.compare_exchange_strong(expected, 0, std::memory_order_release)) {
    ReportFault(FaultKind::kSpinLockNotHeld, "spin lock released by a thread that does not hold it");
  }
}

void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL old_irql) {
  if (current_irql > DISPATCH_LEVEL) {
    ReportFault(FaultKind::kIrqlTooHigh, "KeAcquireSpinLock at IRQL " + std::to_string(current_irql));
    *old_irql = current_irql;
    return;
  }
  // Raised before the lock is taken, so no queued DPC starts on this thread while it holds the
  // lock.
  KeRaiseIrql(DISPATCH_LEVEL, old_irql);
  KeAcquireSpinLockAtDpcLevel(lock);
}

void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL new_irql) {
  // Unlocked first, because lowering can run DPCs on this thread, and one that takes the same lock
  // would find it held by its own thread.
  KeReleaseSpinLockFromDpcLevel(lock);
  KeLowerIrql(new_irql);
}

void KeInitializeDpc(PKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context) {
  dpc->DeferredRoutine = routine;
  dpc->DeferredContext = context;
  dpc->SystemArgument1 = nullptr;
  dpc->SystemArgument2 = nullptr;
  dpc->Inserted = false;
}

// A DPC that is already queued keeps its first arguments. Nothing runs here; the queue is shared,
// so whichever thread next drains it runs the routine.
BOOLEAN KeInsertQueueDpc(PKDPC dpc, PVOID argument1, PVOID argument2) {
  std::lock_guard lock(DpcMutex());
  if (dpc->Inserted) return FALSE;
  dpc->Inserted = true;
  dpc->SystemArgument1 = argument1;
  dpc->SystemArgument2 = argument2;
  DpcQueue().push_back(dpc);
  return TRUE;
}

// FALSE means the DPC was not queued, though its routine may be running at that moment.
BOOLEAN KeRemoveQueueDpc(PKDPC dpc) {
  std::lock_guard lock(DpcMutex());
  if (!dpc->Inserted) return FALSE;
  auto& queue = DpcQueue();
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (*it == dpc) {
      queue.erase(it);
      break;
    }
  }
  dpc->Inserted = false;
  return TRUE;
}

namespace zun::kernel {

bool SpinLockHeldByCaller(const KSPIN_LOCK& lock) {
  return std::atomic_ref<ULONG_PTR>(const_cast<ULONG_PTR&>(lock.Value)).load() == ThreadToken();
}

// Runs DPCs in queue order until the queue is empty, including those added meanwhile, and returns
// how many ran.
int RunQueuedDpcs() {
  if (current_irql >= DISPATCH_LEVEL) return 0;
  int ran = 0;
  for (;;) {
    PKDPC dpc;
    PVOID argument1;
    PVOID argument2;
    {
      std::lock_guard lock(DpcMutex());
      if (DpcQueue().empty()) return ran;
      dpc = DpcQueue().front();
      DpcQueue().pop_front();
      // Cleared and the arguments copied under the lock, so the DPC can be queued again while its
      // routine runs, without changing this call's arguments.
      dpc->Inserted = false;
      argument1 = dpc->SystemArgument1;
      argument2 = dpc->SystemArgument2;
    }
    const KIRQL previous = current_irql;
    current_irql = DISPATCH_LEVEL;
    dpc->DeferredRoutine(dpc, dpc->DeferredContext, argument1, argument2);
    // Restored directly and not through LowerTo, which would drain the queue recursively.
    current_irql = previous;
    ++ran;
  }
}

// An interrupt at or below the thread's current level is masked: the routine is not called and the
// result is false, the same as for an unclaimed interrupt.
bool ServiceInterrupt(KIRQL irql, PKSERVICE_ROUTINE routine, PVOID context) {
  if (current_irql >= irql) return false;
  const KIRQL previous = current_irql;
  current_irql = irql;
  const bool claimed = routine(context) != FALSE;
  // If the interrupted level was below DISPATCH_LEVEL, DPCs queued by the routine can run here,
  // before this function returns.
  LowerTo(previous);
  return claimed;
}

}  // namespace zun::kernel
