// The board-I/O server: GPIO, I2C and register blocks. A SET carries a command; the
// results of GPIO and register commands go into the caller's block, which is then stored
// whole, and a GET returns the stored block. An I2C result goes to the stored block's
// status word and is answered in the caller's block too (its status word, and the byte of
// a hardware read): a GET of the I2C block performs a byte read of its own, so it cannot
// return a set's result. Failures of a command
// are reported in the status word; only unknown commands and ids fail the request.
#include <cstring>

#include "device_properties.h"
#include "gpio_port.h"
#include "i2c_engine.h"
#include "kernel/registers.h"

namespace zun::driver {
namespace {

NTSTATUS RegisterSet(AdapterExtension& adapter, BOARDIO_REGISTER_BLOCK& block) {
  // Only whole, aligned 32-bit registers inside the chip's window are served.
  const ULONG offset = block.Offset;
  if (offset % 4 != 0 || offset + 4 > adapter.register_length) return STATUS_INVALID_PARAMETER;
  auto* reg = reinterpret_cast<volatile ULONG*>(adapter.register_base + offset);
  if (block.Command == boardio::kReadRegister) {
    block.ReadValue = READ_REGISTER_ULONG(reg);
  } else if (block.Command == boardio::kWriteRegister) {
    WRITE_REGISTER_ULONG(reg, block.WriteValue);
  }
  std::memcpy(&Driver().register_block, &block, sizeof(block));
  return STATUS_SUCCESS;
}

// Runs one I2C command. Its result goes to the stored block's status word and is answered
// in the caller's block: 0 done, 1 failed, or the last error. The ready check stores 1
// and answers 0 (the check is done); a command that stores nothing answers 0.
NTSTATUS I2cSet(AdapterExtension& adapter, BOARDIO_I2C_BLOCK& block) {
  I2cEngine& i2c = *adapter.i2c;
  ULONG& stored = Driver().i2c_block.Status;
  constexpr ULONG kDone = 0;
  constexpr ULONG kReady = 1;
  ULONG answer = kDone;
  switch (block.Command) {
    case boardio::kI2cIsReady:
      stored = kReady;
      break;
    case boardio::kI2cHardwareMode:
      answer = stored = i2c.InitHardware(block.Frequency);
      break;
    case boardio::kI2cSoftwareMode:
      answer = stored = i2c.InitSoftware(block.Frequency);
      break;
    case boardio::kI2cSetFrequency:
      i2c.SetFrequency(block.Frequency);
      break;
    case boardio::kI2cHwRead: {
      UCHAR byte = 0;
      answer = stored = i2c.HwReadByte(block.Address, &byte);
      Driver().i2c_block.Data = byte;
      block.Data = byte;
      break;
    }
    case boardio::kI2cHwWrite2:
      answer = stored = i2c.HwWrite2(block.Address, block.Data);
      break;
    case boardio::kI2cHwWrite3:
      answer = stored = i2c.HwWrite3(block.Address, block.Data, block.Data2);
      break;
    case boardio::kI2cHwWriteBlock:
      // A length beyond the block's 64 data bytes would send whatever lies behind them.
      answer = stored = block.BlockLength <= sizeof(block.Block)
                            ? i2c.HwWriteBlock(block.Address, block.Block, block.BlockLength)
                            : 1;
      break;
    case boardio::kI2cSwStart:
      answer = stored = i2c.SwStart();
      break;
    case boardio::kI2cSwStop:
      answer = stored = i2c.SwStop();
      break;
    case boardio::kI2cSwWrite:
      answer = stored = i2c.SwWriteByte(block.Data);
      break;
    case boardio::kI2cSwAck:
      answer = stored = i2c.SwAck();
      break;
    case boardio::kI2cSwNack:
      answer = stored = i2c.SwNack();
      break;
    case boardio::kI2cSwSetScl:
      answer = stored = i2c.SwSetScl(block.Scl);
      break;
    case boardio::kI2cSwSetSda:
      answer = stored = i2c.SwSetSda(block.Sda);
      break;
    case boardio::kI2cNothing:
      break;
    case boardio::kI2cLastError:
      answer = stored = i2c.LastError();
      break;
    case boardio::kI2cSetReadAddress:
      answer = stored = i2c.SetReadAddress(block.Address);
      break;
    default:
      return STATUS_INVALID_PARAMETER;
  }
  block.Status = answer;
  return STATUS_SUCCESS;
}

NTSTATUS GpioCommand(GpioPort& gpio, BOARDIO_GPIO_BLOCK& block) {
  const auto bit = static_cast<LONG>(block.Bit);
  const auto count = static_cast<LONG>(block.Count);
  const auto offset = static_cast<LONG>(block.Offset);
  const auto first = static_cast<LONG>(block.FirstBit);
  const auto last = static_cast<LONG>(block.LastBit);
  switch (block.Command) {
    case boardio::kSetClockMode:
      gpio.SetClockMode(block.Value);
      break;
    case boardio::kSetGpioMode:
      gpio.SetGpioMode(block.Mode);
      break;
    case boardio::kSetWriteEnable:
      gpio.SetWriteEnableControl(block.Value);
      break;
    case boardio::kSetInterruptInvert:
      gpio.SetInterruptInvert(block.Value);
      break;
    case boardio::kSetInterruptControl:
      gpio.SetInterruptControl(block.Value);
      break;
    case boardio::kSetOutputEnableBit:
      block.Result = gpio.SetOutputEnableBit(bit, block.Value);
      break;
    case boardio::kSetOutputEnableMask:
      gpio.SetOutputEnableMask(block.Mask);
      break;
    case boardio::kSetInputEnableBit:
      block.Result = gpio.SetInputEnableBit(bit, block.Value);
      break;
    case boardio::kSetInputEnableMask:
      gpio.SetInputEnableMask(block.Mask);
      break;
    case boardio::kWriteData:
      block.Result = gpio.WriteData(block.Data, count, offset);
      break;
    case boardio::kWriteDataBits:
      block.Result = gpio.WriteDataBits(first, last, block.Mask, offset);
      break;
    case boardio::kGetClockMode:
      block.Result = gpio.GetClockMode();
      break;
    case boardio::kGetGpioMode:
      block.Result = gpio.GetGpioMode();
      break;
    case boardio::kGetWriteEnable:
      block.Result = gpio.GetWriteEnableControl();
      break;
    case boardio::kGetInterruptInvert:
      block.Result = gpio.GetInterruptInvert();
      break;
    case boardio::kGetInterruptControl:
      block.Result = gpio.GetInterruptControl();
      break;
    case boardio::kGetOutputEnableBit:
      block.Result = static_cast<ULONG>(gpio.GetOutputEnableBit(bit));
      break;
    case boardio::kGetOutputEnableMask:
      block.Result = gpio.GetOutputEnableMask();
      break;
    case boardio::kGetInputEnableBit:
      block.Result = static_cast<ULONG>(gpio.GetInputEnableBit(bit));
      break;
    case boardio::kGetInputEnableMask:
      block.Result = gpio.GetInputEnableMask();
      break;
    case boardio::kReadData:
      block.Result = gpio.ReadData(block.Data, count, offset);
      break;
    case boardio::kReadDataBits:
      block.Result = gpio.ReadDataBits(first, last, &block.BitsRead, offset);
      break;
    case boardio::kGpioReady:
      block.Result = 1;
      break;
    default:
      return STATUS_INVALID_PARAMETER;
  }
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS BoardIoGetProperty(AdapterExtension& adapter, ULONG id, PVOID data, ULONG* bytes) {
  DriverState& driver = Driver();
  switch (id) {
    case KSPROPERTY_BOARDIO_GPIO:
      std::memcpy(data, &driver.gpio_block, sizeof(driver.gpio_block));
      *bytes = sizeof(driver.gpio_block);
      return STATUS_SUCCESS;
    case KSPROPERTY_BOARDIO_I2C: {
      // Every GET reads one byte: from the address last set, in hardware mode, or clocked
      // in on the software lines.
      BOARDIO_I2C_BLOCK& block = driver.i2c_block;
      std::memset(&block, 0, sizeof(block));
      I2cEngine& i2c = *adapter.i2c;
      UCHAR byte = 0;
      block.Status = i2c.IsHardwareMode() ? i2c.HwReadByte(i2c.ReadAddress(), &byte) : i2c.SwReadByte(&byte);
      block.Data = byte;
      std::memcpy(data, &block, sizeof(block));
      *bytes = sizeof(block);
      return STATUS_SUCCESS;
    }
    case KSPROPERTY_BOARDIO_REGISTER:
      std::memcpy(data, &driver.register_block, sizeof(driver.register_block));
      *bytes = sizeof(driver.register_block);
      return STATUS_SUCCESS;
    case 0:
    case 3:
      return STATUS_SUCCESS;
    default:
      return STATUS_INVALID_PARAMETER;
  }
}

NTSTATUS BoardIoSetProperty(AdapterExtension& adapter, ULONG id, PVOID data, ULONG* bytes) {
  switch (id) {
    case KSPROPERTY_BOARDIO_REGISTER: {
      *bytes = sizeof(BOARDIO_REGISTER_BLOCK);
      BOARDIO_REGISTER_BLOCK block;
      std::memcpy(&block, data, sizeof(block));
      const NTSTATUS status = RegisterSet(adapter, block);
      if (NT_SUCCESS(status)) std::memcpy(data, &block, sizeof(block));
      return status;
    }
    case KSPROPERTY_BOARDIO_I2C: {
      *bytes = sizeof(BOARDIO_I2C_BLOCK);
      BOARDIO_I2C_BLOCK block;
      std::memcpy(&block, data, sizeof(block));
      const NTSTATUS status = I2cSet(adapter, block);
      if (NT_SUCCESS(status)) std::memcpy(data, &block, sizeof(block));
      return status;
    }
    case KSPROPERTY_BOARDIO_GPIO: {
      *bytes = sizeof(BOARDIO_GPIO_BLOCK);
      BOARDIO_GPIO_BLOCK block;
      std::memcpy(&block, data, sizeof(block));
      const NTSTATUS status = GpioCommand(*adapter.gpio, block);
      std::memcpy(data, &block, sizeof(block));
      std::memcpy(&Driver().gpio_block, &block, sizeof(block));
      return status;
    }
    case 0:
    case 3:
      return STATUS_SUCCESS;
    default:
      return STATUS_INVALID_PARAMETER;
  }
}

}  // namespace zun::driver
