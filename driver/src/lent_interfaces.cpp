/*
 * Lends the adapter's I2C bus and GPIO pins to other drivers. A query hands out an open and an
 * access routine; open gives the caller a token, and access accepts commands only while that token
 * is the current holder's. Each accepted access renews the holder's time, which decides when
 * another caller may take over. I2C writes gather in the engine's interface buffer until a stop
 * flag sends them as one transaction, whereas GPIO commands act at once. The same query path also
 * carries a decoder command that selects the input.
 */
#include "lent_interfaces.h"

#include <bit>
#include <cstring>

#include "adapter.h"
#include "decoder_scaler.h"
#include "gpio_port.h"
#include "i2c_engine.h"
#include "kernel/time.h"

namespace zun::driver {
namespace {

// The sizes a query must offer and the sizes and version reported back.
constexpr USHORT kLentInterfaceSize = 24;
// Must not be smaller than DecoderControlCommand, since the query copies that whole structure
// after checking only this size.
constexpr USHORT kDecoderCommandSize = 8;
constexpr USHORT kInterfaceVersion = 1;
constexpr ULONG kI2cRate = 100000;
constexpr ULONG kGpioPinCount = 24;
// Must match the data and flags arrays of the engine's InterfaceBuffer, as it is the bound on
// their index.
constexpr ULONG kInterfaceBufferBytes = 256;

LONGLONG Now() {
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  return now.QuadPart;
}

// Open under the token scheme: busy while a holder exists and may keep it; else a new,
// never-zero token.
ULONG TakeToken(LendingState& state) {
  // A hold limit of 0 lets the holder stay until it closes. Otherwise the limit is in the 100-ns
  // units of system time: with 50,000,000, a holder idle for more than 5 seconds can be replaced,
  // and its old token then no longer matches.
  if (state.holder != 0 && (state.hold_limit == 0 || Now() - state.last_access <= state.hold_limit)) return 0;
  const LONGLONG now = Now();
  ULONG token = static_cast<ULONG>(now);
  if (token == 0) token = 1;
  state.holder = token;
  state.last_access = now;
  return token;
}

NTSTATUS CloseToken(LendingState& state, ULONG* cookie, ULONG* status) {
  // The zero-holder test is needed because a zero cookie would otherwise match an interface nobody
  // holds.
  if (*cookie != state.holder || state.holder == 0) {
    *cookie = 0;
    *status = lent_status::kError;
    return STATUS_INVALID_HANDLE;
  }
  state.holder = 0;
  *cookie = 0;
  *status = lent_status::kNoError;
  return STATUS_SUCCESS;
}

// Sends the interface buffer as one write transaction.
ULONG SendBuffered(I2cEngine& i2c) {
  auto& buffer = i2c.interface_buffer();
  const ULONG n = buffer.length;
  if (n < 2) return lent_status::kError;
  const UCHAR address = buffer.data[0];
  if (n == 2) return i2c.HwWrite2(address, buffer.data[1]) == 0 ? lent_status::kNoError : lent_status::kError;
  if (i2c.HwWriteStart(address, buffer.data[1]) != 0) return lent_status::kError;
  // With n = 4 the start has sent the address and data[1], this loop sends data[2], and data[3]
  // goes out with the stop. With n = 3 the loop does not run.
  for (ULONG i = 2; i + 1 < n; ++i) {
    if (i2c.HwWriteContinue(buffer.data[i]) != 0) return lent_status::kError;
  }
  return i2c.HwWriteLast(buffer.data[n - 1]) == 0 ? lent_status::kNoError : lent_status::kError;
}

}  // namespace

void AdapterQueryInterface(PHW_STREAM_REQUEST_BLOCK srb) {
  // Set first so that each early return below leaves the query marked as not handled.
  srb->Status = STATUS_NOT_IMPLEMENTED;
  auto& adapter = *static_cast<AdapterExtension*>(srb->HWDeviceExtension);
  PIRP irp = srb->CommandData.Irp;
  if (irp == nullptr || irp->Stack.MajorFunction != IRP_MJ_PNP || irp->Stack.MinorFunction != IRP_MN_QUERY_INTERFACE) {
    return;
  }
  auto& query = irp->Stack.QueryInterface;
  if (query.InterfaceType == nullptr || query.Interface == nullptr) return;
  const GUID& type = *query.InterfaceType;
  if (type == GUID_I2C_INTERFACE || type == GUID_GPIO_INTERFACE) {
    const bool i2c = type == GUID_I2C_INTERFACE;
    // The caller's structure must hold the header and both routines.
    const std::size_t needed = i2c ? sizeof(I2CINTERFACE) : sizeof(GPIOINTERFACE);
    // The larger of the two limits decides, because both routine pointers are stored into the
    // caller's memory.
    if (query.Size < kLentInterfaceSize || query.Size < needed) return;
    query.InterfaceSpecificData = nullptr;
    query.InterfaceType = i2c ? &GUID_I2C_INTERFACE : &GUID_GPIO_INTERFACE;
    query.Size = kLentInterfaceSize;
    query.Version = kInterfaceVersion;
    if (i2c) {
      auto* lent = reinterpret_cast<I2CINTERFACE*>(query.Interface);
      lent->i2cOpen = I2cInterfaceOpen;
      lent->i2cAccess = I2cInterfaceAccess;
    } else {
      auto* lent = reinterpret_cast<GPIOINTERFACE*>(query.Interface);
      lent->gpioOpen = GpioInterfaceOpen;
      lent->gpioAccess = GpioInterfaceAccess;
    }
  } else if (type == kDecoderControlInterface) {
    if (query.Size < kDecoderCommandSize) return;
    DecoderControlCommand command;
    // Here the caller's buffer is input: it holds a command, not room for routine pointers. An
    // unknown command, or an adapter without a decoder, selects nothing but still reports success.
    std::memcpy(&command, query.Interface, sizeof(command));
    query.InterfaceSpecificData = nullptr;
    query.InterfaceType = &kDecoderControlInterface;
    query.Size = kDecoderCommandSize;
    query.Version = kInterfaceVersion;
    if (command.Command == kSelectInputCommand && adapter.decoder != nullptr) {
      adapter.decoder->SelectInput(static_cast<LONG>(command.Argument));
    }
  } else {
    return;
  }
  srb->Status = STATUS_SUCCESS;
}

NTSTATUS I2cInterfaceOpen(PDEVICE_OBJECT, ULONG open, I2CControl* control) {
  AdapterExtension* adapter = CurrentAdapter();
  if (control == nullptr || adapter == nullptr || adapter->i2c == nullptr) return STATUS_INVALID_PARAMETER;
  LendingState& state = adapter->i2c_lending;
  if (open == 0) return CloseToken(state, &control->dwCookie, &control->Status);
  const ULONG token = TakeToken(state);
  control->dwCookie = token;
  // Busy shows only in control->Status and the zero cookie; the routine itself returns success, so
  // callers must look beyond the return value.
  if (token == 0) {
    control->Status = lent_status::kBusy;
    return STATUS_SUCCESS;
  }
  control->Status = lent_status::kNoError;
  // Hardware transfers refuse to run in any other mode, so each new holder starts by setting it. A
  // rate of 100000 sets the MODE bit and clears the RATE bit, which is set for 400000 alone.
  adapter->i2c->InitHardware(kI2cRate);
  return STATUS_SUCCESS;
}

NTSTATUS I2cInterfaceAccess(PDEVICE_OBJECT, I2CControl* control) {
  AdapterExtension* adapter = CurrentAdapter();
  if (control == nullptr || adapter == nullptr || adapter->i2c == nullptr) return STATUS_INVALID_PARAMETER;
  LendingState& state = adapter->i2c_lending;
  if (state.holder == 0 || control->dwCookie != state.holder) {
    control->Status = lent_status::kError;
    return STATUS_INVALID_HANDLE;
  }
  state.last_access = Now();
  // From here on the return value is STATUS_SUCCESS whatever the command does; a bus failure is
  // reported in control->Status.
  control->Status = lent_status::kNoError;
  I2cEngine& i2c = *adapter->i2c;
  auto& buffer = i2c.interface_buffer();
  switch (control->Command) {
    case i2c_command::kNone:
      buffer.length = 0;
      break;
    // HwReadByte stores the byte before it checks the acknowledge, so control->Data may change
    // even when the status is an error.
    case i2c_command::kRead:
      // The device address is the first buffered byte; without one there is nothing to read.
      if (buffer.length == 0 || i2c.HwReadByte(buffer.data[0], &control->Data) != 0) {
        control->Status = lent_status::kError;
      }
      buffer.length = 0;
      break;
    case i2c_command::kWrite:
      // Indexes 0 to 255 are usable. A 257th byte drops the whole pending transaction instead of
      // sending part of it.
      if (buffer.length >= kInterfaceBufferBytes) {
        control->Status = lent_status::kError;
        buffer.length = 0;
        break;
      }
      buffer.data[buffer.length] = control->Data;
      buffer.flags[buffer.length] = static_cast<UCHAR>(control->Flags);
      ++buffer.length;
      // Until the stop flag arrives, kNoError means only that the byte was stored. The first byte
      // is the device address, so a transaction of one byte fails in SendBuffered.
      if ((control->Flags & i2c_command::kFlagStop) != 0) {
        control->Status = SendBuffered(i2c);
        buffer.length = 0;
      }
      break;
    case i2c_command::kStatus:
      // Successful transfers do not reset the engine's error, so this is its latest failure, not
      // the outcome of the previous command.
      control->Data = static_cast<UCHAR>(i2c.LastError());
      break;
    case i2c_command::kReset:
      i2c.InitHardware(kI2cRate);
      buffer.length = 0;
      break;
    default:
      break;
  }
  return STATUS_SUCCESS;
}

NTSTATUS GpioInterfaceOpen(PDEVICE_OBJECT, ULONG open, GPIOControl* control) {
  AdapterExtension* adapter = CurrentAdapter();
  if (control == nullptr || adapter == nullptr) return STATUS_INVALID_PARAMETER;
  LendingState& state = adapter->gpio_lending;
  // Handled before the callback check, so a holder can close whatever its callback field contains.
  if (open == 0) return CloseToken(state, &control->dwCookie, &control->Status);
  if (control->AsyncCompletionCallback != nullptr) {
    control->Status = lent_status::kNoAsynchronous;
    return STATUS_SUCCESS;
  }
  const ULONG token = TakeToken(state);
  control->dwCookie = token;
  control->Status = token == 0 ? lent_status::kBusy : lent_status::kNoError;
  return STATUS_SUCCESS;
}

NTSTATUS GpioInterfaceAccess(PDEVICE_OBJECT, GPIOControl* control) {
  AdapterExtension* adapter = CurrentAdapter();
  if (control == nullptr || adapter == nullptr || adapter->gpio == nullptr) return STATUS_INVALID_PARAMETER;
  LendingState& state = adapter->gpio_lending;
  if (state.holder == 0 || control->dwCookie != state.holder) {
    control->Status = lent_status::kError;
    return STATUS_INVALID_HANDLE;
  }
  state.last_access = Now();
  control->Status = lent_status::kNoError;
  GpioPort& gpio = *adapter->gpio;
  // A null Pins counts as an empty mask, which reads and queries accept. A mask of 0xF1 makes
  // nPins 5.
  const ULONG mask = control->Pins != nullptr ? *control->Pins : 0;
  control->nPins = static_cast<ULONG>(std::popcount(mask));
  const bool needs_pins = control->Command == gpio_command::kSetOutputs ||
                          control->Command == gpio_command::kClearOutputs || control->Command == gpio_command::kWrite;
  const bool needs_buffer = control->Command == gpio_command::kRead || control->Command == gpio_command::kWrite;
  // Must come before the switch, whose cases use both pointers unchecked. The buffer size is in
  // bytes, and one ULONG is moved.
  if ((needs_pins && control->Pins == nullptr) ||
      (needs_buffer && (control->Buffer == nullptr || control->nBufferSize < sizeof(ULONG)))) {
    control->Status = lent_status::kError;
    return STATUS_INVALID_PARAMETER;
  }
  switch (control->Command) {
    case gpio_command::kQueryInfo:
      control->nPins = kGpioPinCount;
      control->nBufferSize = sizeof(ULONG);
      break;
    // This command and the next change output enables, not levels: with enables 0x3, mask 0x4
    // gives 0x7 here, and clearing the same mask brings back 0x3.
    case gpio_command::kSetOutputs:
      gpio.EnableOutputs(mask);
      break;
    case gpio_command::kClearOutputs:
      gpio.DisableOutputs(mask);
      break;
    // Returns the remembered output value, not the levels on the pins, and the mask does not
    // narrow it.
    case gpio_command::kRead:
      *control->Buffer = gpio.ReadLastData();
      break;
    case gpio_command::kWrite:
      // Bits outside the mask keep their remembered value: after 0xF0, writing 0x35 with mask 0x0F
      // sends 0xF5.
      gpio.WriteMasked(mask, *control->Buffer);
      break;
    default:
      return STATUS_INVALID_PARAMETER;
  }
  return STATUS_SUCCESS;
}

}  // namespace zun::driver
