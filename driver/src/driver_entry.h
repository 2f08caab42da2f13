// The capture driver's adapter entry points as the stream class calls them, and the
// parts of adapter handling the property sets and the tests use.
#pragma once

#include "adapter.h"
#include "kernel/stream_class.h"
#include "kinoport/driver.h"

namespace zun::driver {

// Every adapter request enters here; requests run one at a time, in arrival order, on
// the thread of whichever request found the queue idle.
void AdapterReceivePacket(PHW_STREAM_REQUEST_BLOCK srb);
void AdapterCancelPacket(PHW_STREAM_REQUEST_BLOCK srb);
void AdapterRequestTimeout(PHW_STREAM_REQUEST_BLOCK srb);
BOOLEAN AdapterInterrupt(PVOID device_extension);
// The deferred procedure call the interrupt routine queues.
void AdapterInterruptDpc(PKDPC dpc, PVOID context, PVOID argument1, PVOID argument2);

// The bytes of the stream information: a 40-byte header and four 80-byte streams.
inline constexpr ULONG kStreamDescriptorSize = 360;
inline constexpr ULONG kDmaBufferSize = 18656;

// Reads or writes `length` bytes of the PCI configuration space at `offset` through the
// bus driver; the bus's status. A read zeroes `buffer` first and fills it only when the
// whole read succeeded.
NTSTATUS PciConfigTransfer(PDEVICE_OBJECT physical_device, bool read, PVOID buffer, ULONG offset, ULONG length);

// Observes the adapter requests as they start and end (tests of the serialisation).
using RequestObserver = void (*)(PHW_STREAM_REQUEST_BLOCK srb, bool starting);
void SetRequestObserver(RequestObserver observer);

}  // namespace zun::driver
