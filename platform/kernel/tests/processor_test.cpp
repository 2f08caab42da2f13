/*
 * Checks the IRQL rules together with what depends on them: spin locks, waits, DPCs and
 * interrupts, plus the linked-list helpers. DPC routines write to a log reached through their
 * context pointer, so a test can check both the order they ran in and the IRQL they ran at. A
 * queued DPC runs when the queuing thread drops below DISPATCH_LEVEL, so the tests look at the log
 * before and after that drop. Deliberate misuse is caught by a ScopedFaultRecorder, or stops the
 * process in the death test.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kernel/dpc.h"
#include "kernel/event.h"
#include "kernel/fault.h"
#include "kernel/interrupt.h"
#include "kernel/list.h"
#include "kernel/spinlock.h"

namespace {

using zun::kernel::FaultKind;

// Shared by several DPCs, so that their order relative to one another shows.
struct DpcLog {
  std::vector<int> order;
  std::vector<KIRQL> irqls;
};

// The whole record is passed as the DPC's context, which is how LogDpc finds the id and the log.
// It must outlive the queued DPC.
struct LoggedDpc {
  KDPC dpc;
  int id;
  DpcLog* log;
};

void LogDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* self = static_cast<LoggedDpc*>(context);
  self->log->order.push_back(self->id);
  self->log->irqls.push_back(KeGetCurrentIrql());
}

TEST(Irql, SpinLockRaisesToDispatchAndRestores) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KIRQL old_irql;
  KeAcquireSpinLock(&lock, &old_irql);
  EXPECT_EQ(old_irql, PASSIVE_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  EXPECT_TRUE(zun::kernel::SpinLockHeldByCaller(lock));
  KeReleaseSpinLock(&lock, old_irql);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  EXPECT_FALSE(zun::kernel::SpinLockHeldByCaller(lock));
}

TEST(Irql, CatchesDeliberateFaults) {
  zun::kernel::ScopedFaultRecorder faults;
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);

  KIRQL old_irql;
  KeAcquireSpinLock(&lock, &old_irql);
  LARGE_INTEGER timeout;
  // A negative time-out is relative to now: 10,000 units of 100 ns.
  timeout.QuadPart = -10'000;  // 1 ms
  // The wait is reported as a fault but still carried out; nobody sets the event, so it times out.
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
  ASSERT_EQ(faults.Faults().size(), 1u);
  EXPECT_EQ(faults.Faults()[0].kind, FaultKind::kIrqlTooHigh);

  // The second acquire writes its IRQL here, so old_irql keeps the PASSIVE_LEVEL needed by the
  // release below.
  KIRQL ignored;
  KeAcquireSpinLock(&lock, &ignored);  // the holder takes it again: would hang on a machine
  EXPECT_TRUE(faults.Caught(FaultKind::kSpinLockReacquired));
  // One release frees the lock even after the repeated acquire, which makes the next release a
  // fault.
  KeReleaseSpinLock(&lock, old_irql);

  KeReleaseSpinLock(&lock, PASSIVE_LEVEL);  // not held any more
  EXPECT_TRUE(faults.Caught(FaultKind::kSpinLockNotHeld));

  KIRQL level;
  KeRaiseIrql(DISPATCH_LEVEL, &level);
  KeRaiseIrql(APC_LEVEL, &ignored);  // raising downwards
  EXPECT_TRUE(faults.Caught(FaultKind::kIrqlNotLess));
  KeLowerIrql(level);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

  // A zero time-out only looks at the state and is allowed at DISPATCH_LEVEL.
  const std::size_t before = faults.Faults().size();
  timeout.QuadPart = 0;
  {
    zun::kernel::ScopedIrql dispatch(DISPATCH_LEVEL);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
  }
  EXPECT_EQ(faults.Faults().size(), before);
}

// The body runs in a child process. The wait has no time-out and the event is never set, so only
// the IRQL check can end it.
TEST(IrqlDeathTest, WaitAtDispatchLevelStopsTheProcess) {
  EXPECT_DEATH(
      {
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        zun::kernel::ScopedIrql dispatch(DISPATCH_LEVEL);
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
      },
      "IRQL too high");
}

TEST(SpinLock, ExcludesOtherThreads) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  // A plain long, not an atomic: only the lock keeps increments from being lost, so 4 threads of
  // 10,000 must give exactly 40,000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10'000; ++i) {
        KIRQL old_irql;
        KeAcquireSpinLock(&lock, &old_irql);
        counter = counter + 1;
        KeReleaseSpinLock(&lock, old_irql);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 40'000);
}

TEST(Dpc, RunsWhenTheQueuingThreadDropsBelowDispatch) {
  DpcLog log;
  LoggedDpc a{{}, 1, &log};
  LoggedDpc b{{}, 2, &log};
  KeInitializeDpc(&a.dpc, LogDpc, &a);
  KeInitializeDpc(&b.dpc, LogDpc, &b);
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);

  KIRQL old_irql;
  KeAcquireSpinLock(&lock, &old_irql);
  EXPECT_TRUE(KeInsertQueueDpc(&a.dpc, nullptr, nullptr));
  EXPECT_FALSE(KeInsertQueueDpc(&a.dpc, nullptr, nullptr));  // queued once only
  EXPECT_TRUE(KeInsertQueueDpc(&b.dpc, nullptr, nullptr));
  EXPECT_EQ(zun::kernel::RunQueuedDpcs(), 0);  // not at DISPATCH_LEVEL
  EXPECT_TRUE(log.order.empty());
  // Dropping back to PASSIVE_LEVEL runs both DPCs on this thread before the release returns, in
  // the order they were queued.
  KeReleaseSpinLock(&lock, old_irql);

  EXPECT_EQ(log.order, (std::vector<int>{1, 2}));
  EXPECT_EQ(log.irqls, (std::vector<KIRQL>{DISPATCH_LEVEL, DISPATCH_LEVEL}));

  // Queuing at PASSIVE_LEVEL does not run the DPC at once: the first removal still finds it, and
  // the second finds nothing.
  EXPECT_TRUE(KeInsertQueueDpc(&a.dpc, nullptr, nullptr));
  EXPECT_TRUE(KeRemoveQueueDpc(&a.dpc));
  EXPECT_FALSE(KeRemoveQueueDpc(&a.dpc));
  EXPECT_EQ(zun::kernel::RunQueuedDpcs(), 0);
}

struct Isr {
  KDPC dpc;
  DpcLog log;
  KIRQL seen = PASSIVE_LEVEL;
};

// Stands in for a device's service routine: it notes its IRQL and leaves the rest to the DPC,
// which IsrDpc logs.
BOOLEAN QueueFromIsr(PVOID context) {
  auto* isr = static_cast<Isr*>(context);
  isr->seen = KeGetCurrentIrql();
  KeInsertQueueDpc(&isr->dpc, nullptr, nullptr);
  return TRUE;
}

void IsrDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* isr = static_cast<Isr*>(context);
  isr->log.irqls.push_back(KeGetCurrentIrql());
}

TEST(Interrupt, ServiceRunsAtDeviceLevelThenItsDpc) {
  Isr isr;
  KeInitializeDpc(&isr.dpc, IsrDpc, &isr);
  EXPECT_TRUE(zun::kernel::ServiceInterrupt(DEVICE_LEVEL, QueueFromIsr, &isr));
  EXPECT_EQ(isr.seen, DEVICE_LEVEL);
  // The DPC has already run by the time ServiceInterrupt returns, one level down at
  // DISPATCH_LEVEL.
  EXPECT_EQ(isr.log.irqls, (std::vector<KIRQL>{DISPATCH_LEVEL}));
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

  // Masked while the thread is at the device's level already.
  zun::kernel::ScopedIrql high(DEVICE_LEVEL);
  EXPECT_FALSE(zun::kernel::ServiceInterrupt(DEVICE_LEVEL, QueueFromIsr, &isr));
}

TEST(List, KeepsOrderAndFindsTheRecord) {
  struct Record {
    int value;
    LIST_ENTRY link;
  };
  LIST_ENTRY head;
  InitializeListHead(&head);
  EXPECT_TRUE(IsListEmpty(&head));
  Record records[3] = {{1, {}}, {2, {}}, {3, {}}};
  // Two tail inserts and one head insert give the order 1, 2, 3.
  InsertTailList(&head, &records[1].link);
  InsertTailList(&head, &records[2].link);
  InsertHeadList(&head, &records[0].link);
  // The result tells whether the list is now empty; 1 and 3 remain, so it is FALSE.
  EXPECT_FALSE(RemoveEntryList(&records[1].link));
  // The link is not the record's first member, so CONTAINING_RECORD has to step back from it to
  // the start.
  EXPECT_EQ(CONTAINING_RECORD(RemoveHeadList(&head), Record, link)->value, 1);
  EXPECT_EQ(CONTAINING_RECORD(RemoveTailList(&head), Record, link)->value, 3);
  EXPECT_TRUE(IsListEmpty(&head));
}

}  // namespace
