// The board-I/O transport of the Tunelink back ends: the demodulator and tuner on the
// card's I2C bus and the front-end reset line on GPIO pin 3, reached through the
// board-I/O property set of the capture filter "Quillorex Capture" with kernel-streaming
// property requests sent on the filter's kernel handle.
//
// Each back end links its own copy (a static library with hidden symbols), so each holds
// its own bound filter and handle. The I2C transactions are built from single
// software-mode commands, one request each. A request that fails in the middle of a
// transaction ends it with a best-effort stop condition and the transaction returns the
// failure, so a back end can tell a transfer that never happened from one that did.
// No lock: one thread at a time.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "win/types.h"

namespace zun::tunelink {

// The friendly name of the capture filter that serves the board-I/O property set.
inline constexpr const char* kCaptureFilterName = "Quillorex Capture";

// One IOCTL_KS_PROPERTY request with `block` as both input and output buffer, completed
// synchronously (a pending answer is waited for). S_OK, or the system error as an
// HRESULT (0x8007xxxx).
HRESULT KsPropertyIoctl(HANDLE handle, void* block, ULONG size);

// The first device of `category` whose "FriendlyName" equals `friendly_name` exactly,
// bound as its filter object (one reference for the caller), or null.
IUnknown* FindCaptureFilter(const char* friendly_name, REFCLSID category);

// The filter's kernel handle through IKsObject, or null. The handle lives as long as the
// filter object.
HANDLE GetFilterHandle(IUnknown* filter);

// Write transaction: start, each byte (the first is the device address with the write
// bit), stop. S_OK, or the failure of the request that broke it off.
HRESULT BoardI2cWrite(const BYTE* bytes, int count);

// Write-read transaction: start, write bytes 1..n-1, repeated start, the last write byte
// (the device address with the read bit), then `read_count` bytes read, each but the last
// acknowledged, the last one answered with a negative acknowledge; stop.
HRESULT BoardI2cWriteRead(int write_count, const BYTE* write_bytes, int read_count, BYTE* read_buffer);

// The card-type-2 read: start, `address` + 1, (last_register + 1) bytes read from
// register 0 on, keeping only the last in `value`; negative acknowledge; stop.
HRESULT BoardI2cRead(BYTE address, int last_register, BYTE* value);

// GPIO command 7: the 24-bit output-enable mask.
HRESULT BoardGpioSetOutputEnable(ULONG mask);
// GPIO command 10 with count 1 and offset 0: `value` goes to the first GPIO data dword.
HRESULT BoardGpioWriteData(ULONG value);

// Binds the card and brings it to its reset state: COM, the filter and its handle, the
// I2C check, software I2C at 100 kHz, the GPIO check, GPIO mode 0, pins 0, 1 and 3 as
// outputs, and the front-end reset pulse on pin 3 (high, 100 ms low, high again).
// 1, or 0 with everything it did undone.
int BoardIoOpen();

// Parks the front end in reset (pin 1 high, pins 0 and 3 low), releases the filter and
// uninitialises COM. Does nothing when the card is not open.
void BoardIoClose();

}  // namespace zun::tunelink
