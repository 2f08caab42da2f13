// Kernel events and the wait on them. A wait with a time-out runs on the process clock
// (win/clock.h), so under a virtual clock a wait that nobody satisfies ends at once with
// the clock moved to its deadline. Waiting at DISPATCH_LEVEL or above with anything but a
// zero time-out is a fault.
#pragma once

#include "kernel/irql.h"

enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };
enum KWAIT_REASON { Executive = 0 };
enum KPROCESSOR_MODE : CCHAR { KernelMode = 0, UserMode = 1 };
using KPRIORITY = LONG;
inline constexpr KPRIORITY IO_NO_INCREMENT = 0;

struct KEVENT {
  LONG SignalState;
  EVENT_TYPE Type;
};
using PKEVENT = KEVENT*;

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state);
// Returns the previous state.
LONG KeSetEvent(PKEVENT event, KPRIORITY increment, BOOLEAN wait);
LONG KeReadStateEvent(PKEVENT event);
// `timeout`: null waits forever; a negative value is relative, in 100-ns units.
// STATUS_SUCCESS when signalled, STATUS_TIMEOUT otherwise. A synchronization event is
// reset by the wait that it satisfies.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                               PLARGE_INTEGER timeout);
