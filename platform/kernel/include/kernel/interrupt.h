// Interrupt service. The device model calls ServiceInterrupt when its interrupt line is
// asserted; the routine runs at the device's IRQL on the calling thread, and the DPCs it
// queued run when the thread drops back below DISPATCH_LEVEL.
#pragma once

#include "kernel/irql.h"

using PKSERVICE_ROUTINE = BOOLEAN (*)(PVOID context);

namespace zun::kernel {

// True when the routine claimed the interrupt. Refuses (false, nothing run) when the
// calling thread is already at or above `irql`, as a masked processor would not take it.
bool ServiceInterrupt(KIRQL irql, PKSERVICE_ROUTINE routine, PVOID context);

}  // namespace zun::kernel
