// The capture driver as a stream-class host loads it: its entry point, the reset of its
// load-time state, and the video standard of an adapter's decoder (the device host's
// field clock and the benchmarks read or set it on the adapter a host started).
#pragma once

#include "kernel/stream_class.h"

namespace zun::driver {

// Fills the stream class's registration and registers the adapter entry points.
NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);

// Back to the state at load (a process that loads the driver again).
void ResetDriverState();

// The decoder's video standard (KS_AnalogVideoStandard bits) of the adapter whose device
// extension a host handed out; 0 before the adapter is initialised.
ULONG DecoderStandard(PVOID device_extension);
// Sets it for this run (not saved for the next start); false when the decoder refuses
// it or the adapter is not initialised.
bool SetDecoderStandard(PVOID device_extension, ULONG standard);

}  // namespace zun::driver
