// The interfaces the capture driver lends other drivers of the card through a
// plug-and-play query-interface request: the I2C bus and the GPIO pins, each held by one
// driver at a time through a token, and a command that selects the decoder's input.
#pragma once

#include "com/guid.h"
#include "kernel/irp.h"
#include "kernel/stream_class.h"

namespace zun::driver {

inline constexpr GUID GUID_I2C_INTERFACE = zun::com::MakeGuid("{02295E86-BB3F-11D0-80CE-0020AFF7491E}");
inline constexpr GUID GUID_GPIO_INTERFACE = zun::com::MakeGuid("{02295E87-BB3F-11D0-80CE-0020AFF7491E}");
inline constexpr GUID kDecoderControlInterface = zun::com::MakeGuid("{04495E89-BB3F-11D0-80CE-0020AFF7491E}");

// Control-block statuses.
namespace lent_status {
inline constexpr ULONG kNoError = 0;
inline constexpr ULONG kBusy = 1;
inline constexpr ULONG kError = 2;
inline constexpr ULONG kNoAsynchronous = 4;
}  // namespace lent_status

namespace i2c_command {
inline constexpr ULONG kNone = 0, kRead = 1, kWrite = 2, kStatus = 4, kReset = 8;
inline constexpr ULONG kFlagStart = 0x1, kFlagStop = 0x2;
}  // namespace i2c_command

namespace gpio_command {
inline constexpr ULONG kQueryInfo = 1, kSetOutputs = 2, kClearOutputs = 4, kRead = 8, kWrite = 16;
}  // namespace gpio_command

inline constexpr ULONG kSelectInputCommand = 0x40000001;

struct I2CControl {
  ULONG Command;
  ULONG dwCookie;
  UCHAR Data;
  UCHAR Reserved[3];
  ULONG Flags;
  ULONG Status;
  ULONG ClockRate;
};

struct GPIOControl {
  ULONG Command;
  ULONG Flags;
  ULONG dwCookie;
  ULONG Status;
  ULONG nBytes;
  ULONG nBufferSize;
  ULONG nPins;
  PULONG Pins;
  PULONG Buffer;
  void (*AsyncCompletionCallback)(PDEVICE_OBJECT device, PVOID context);
  PVOID AsyncCompletionContext;
};

using I2cOpenRoutine = NTSTATUS (*)(PDEVICE_OBJECT device, ULONG open, I2CControl* control);
using I2cAccessRoutine = NTSTATUS (*)(PDEVICE_OBJECT device, I2CControl* control);
using GpioOpenRoutine = NTSTATUS (*)(PDEVICE_OBJECT device, ULONG open, GPIOControl* control);
using GpioAccessRoutine = NTSTATUS (*)(PDEVICE_OBJECT device, GPIOControl* control);

struct I2CINTERFACE {
  INTERFACE Header;
  I2cOpenRoutine i2cOpen;
  I2cAccessRoutine i2cAccess;
};

struct GPIOINTERFACE {
  INTERFACE Header;
  GpioOpenRoutine gpioOpen;
  GpioAccessRoutine gpioAccess;
};

struct DecoderControlCommand {
  ULONG Command;
  ULONG Argument;
};

// SRB_UNKNOWN_DEVICE_COMMAND.
void AdapterQueryInterface(PHW_STREAM_REQUEST_BLOCK srb);

NTSTATUS I2cInterfaceOpen(PDEVICE_OBJECT device, ULONG open, I2CControl* control);
NTSTATUS I2cInterfaceAccess(PDEVICE_OBJECT device, I2CControl* control);
NTSTATUS GpioInterfaceOpen(PDEVICE_OBJECT device, ULONG open, GPIOControl* control);
NTSTATUS GpioInterfaceAccess(PDEVICE_OBJECT device, GPIOControl* control);

}  // namespace zun::driver
