// Interrupt request levels. Each thread has its own current IRQL, starting at
// PASSIVE_LEVEL; spin locks, interrupt service and deferred procedure calls raise it,
// and the kernel's checks read it. Lowering a thread below DISPATCH_LEVEL runs the
// deferred procedure calls that were queued meanwhile, as a processor does.
#pragma once

#include "kernel/ntdef.h"

using KIRQL = UCHAR;
using PKIRQL = KIRQL*;

inline constexpr KIRQL PASSIVE_LEVEL = 0;
inline constexpr KIRQL APC_LEVEL = 1;
inline constexpr KIRQL DISPATCH_LEVEL = 2;
// The level at which the simulated card's interrupt is serviced.
inline constexpr KIRQL DEVICE_LEVEL = 12;
inline constexpr KIRQL HIGH_LEVEL = 31;

KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL new_irql, PKIRQL old_irql);
void KeLowerIrql(KIRQL new_irql);

namespace zun::kernel {

// Raises the caller to `irql` for its lifetime and restores the previous level after.
class ScopedIrql {
 public:
  explicit ScopedIrql(KIRQL irql) { KeRaiseIrql(irql, &previous_); }
  ~ScopedIrql() { KeLowerIrql(previous_); }
  ScopedIrql(const ScopedIrql&) = delete;
  ScopedIrql& operator=(const ScopedIrql&) = delete;

 private:
  KIRQL previous_ = PASSIVE_LEVEL;
};

}  // namespace zun::kernel
