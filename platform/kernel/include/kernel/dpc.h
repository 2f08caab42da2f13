// Deferred procedure calls. A queued DPC runs at DISPATCH_LEVEL as soon as a thread
// lowers its IRQL below DISPATCH_LEVEL (the end of an interrupt service, the release of
// a spin lock), or when RunQueuedDpcs is called; each DPC object is queued at most once.
#pragma once

#include "kernel/irql.h"

struct KDPC;
using PKDPC = KDPC*;
using PKDEFERRED_ROUTINE = void (*)(PKDPC dpc, PVOID context, PVOID argument1, PVOID argument2);

struct KDPC {
  PKDEFERRED_ROUTINE DeferredRoutine;
  PVOID DeferredContext;
  PVOID SystemArgument1;
  PVOID SystemArgument2;
  bool Inserted;
};

void KeInitializeDpc(PKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context);
// FALSE when the DPC is already queued.
BOOLEAN KeInsertQueueDpc(PKDPC dpc, PVOID argument1, PVOID argument2);
// FALSE when the DPC was not queued.
BOOLEAN KeRemoveQueueDpc(PKDPC dpc);

namespace zun::kernel {

// Runs every queued DPC at DISPATCH_LEVEL on the calling thread, including those queued
// while they run; returns how many ran. Nothing runs when the caller is at or above
// DISPATCH_LEVEL, as a processor runs DPCs only when it drops below it.
int RunQueuedDpcs();

}  // namespace zun::kernel
