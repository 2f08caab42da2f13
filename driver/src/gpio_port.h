// The chip's 24 GPIO pins: the GPIO fields of GPIO_DMA_CTL, the output and input
// enables, and the 64-dword data window, with bounds checked before anything reaches
// the chip. Pins are 0..23; a data-window offset is a dword offset 0..63.
#pragma once

#include "chip_register.h"
#include "pool.h"

namespace zun::driver {

class GpioPort : public PoolObject {
 public:
  static constexpr LONG kPins = 24;
  static constexpr ULONG kPinMask = 0xFFFFFF;
  static constexpr LONG kDataDwords = 64;

  // `lock` guards GPIO_DMA_CTL, which the capture engine changes as well.
  GpioPort(PUCHAR base, RegisterLock& lock);

  void SetClockMode(ULONG value) { clock_mode_.Write(value); }
  ULONG GetClockMode() { return clock_mode_.Read(); }
  void SetGpioMode(ULONG value) { gpio_mode_.Write(value); }
  ULONG GetGpioMode() { return gpio_mode_.Read(); }
  void SetWriteEnableControl(ULONG value) { write_enable_.Write(value); }
  ULONG GetWriteEnableControl() { return write_enable_.Read(); }
  void SetInterruptInvert(ULONG value) { interrupt_invert_.Write(value); }
  ULONG GetInterruptInvert() { return interrupt_invert_.Read(); }
  void SetInterruptControl(ULONG value) { interrupt_control_.Write(value); }
  ULONG GetInterruptControl() { return interrupt_control_.Read(); }

  // 1 for a pin outside 0..23 (nothing written).
  int SetOutputEnableBit(LONG pin, ULONG value) { return SetEnableBit(out_en_, pin, value); }
  // -1 for a pin outside 0..23.
  LONG GetOutputEnableBit(LONG pin) { return GetEnableBit(out_en_, pin); }
  void SetOutputEnableMask(ULONG mask) { out_en_.Write(mask & kPinMask); }
  ULONG GetOutputEnableMask() { return out_en_.Read() & kPinMask; }
  int SetInputEnableBit(LONG pin, ULONG value) { return SetEnableBit(input_, pin, value); }
  LONG GetInputEnableBit(LONG pin) { return GetEnableBit(input_, pin); }
  void SetInputEnableMask(ULONG mask) { input_.Write(mask & kPinMask); }
  ULONG GetInputEnableMask() { return input_.Read() & kPinMask; }

  // 1 when count or offset is negative or count + offset exceeds 64 (nothing copied).
  int WriteData(const ULONG* source, LONG count, LONG offset);
  int ReadData(ULONG* destination, LONG count, LONG offset);
  // 1 when a bit is outside 0..23, first > last, the offset is outside 0..63, or the
  // value does not fit the bits (nothing written).
  int WriteDataBits(LONG first, LONG last, ULONG value, LONG offset);
  int ReadDataBits(LONG first, LONG last, ULONG* value, LONG offset);

  void EnableOutputs(ULONG mask) { out_en_.Write(out_en_.Read() | mask); }
  void DisableOutputs(ULONG mask) { out_en_.Write(out_en_.Read() & ~mask); }
  void WriteMasked(ULONG mask, ULONG value) { data_.Write((value & mask) | (data_.Read() & ~mask)); }
  // The last value written to GPIO_DATA through this port, not the pins.
  ULONG ReadLastData() { return data_.Read(); }

 private:
  int SetEnableBit(DwordRegister& reg, LONG pin, ULONG value);
  LONG GetEnableBit(DwordRegister& reg, LONG pin);
  static bool BitsValid(LONG first, LONG last, LONG offset);

  PUCHAR base_;
  WordRegister dma_ctl_;
  BitField clock_mode_, gpio_mode_, write_enable_, interrupt_invert_, interrupt_control_;
  DwordRegister out_en_;
  DwordRegister input_;
  DwordRegister data_;
};

}  // namespace zun::driver
