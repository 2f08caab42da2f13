// Spin locks. Acquiring raises the caller to DISPATCH_LEVEL; a lock taken again by the
// thread that holds it, or released by a thread that does not, is reported as a fault
// instead of hanging or corrupting the lock. The lock is a plain word, as in the kernel,
// so structures that hold one can be zeroed and copied like any driver extension.
#pragma once

#include "kernel/irql.h"

// 0 when free, else a token of the holding thread.
struct KSPIN_LOCK {
  ULONG_PTR Value;
};
using PKSPIN_LOCK = KSPIN_LOCK*;

void KeInitializeSpinLock(PKSPIN_LOCK lock);
void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL old_irql);
void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL new_irql);
// The caller is already at DISPATCH_LEVEL (a DPC, or under another spin lock).
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock);
void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock);

namespace zun::kernel {

// True while the calling thread holds `lock`.
bool SpinLockHeldByCaller(const KSPIN_LOCK& lock);

}  // namespace zun::kernel
