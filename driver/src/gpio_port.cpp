/*
 * Checks pin, bit and data-window arguments before the chip is touched, so a refused call leaves
 * both the registers and the caller's buffer as they were. Whole-dword transfers copy straight
 * through the register window, while bit accesses build a short-lived register and field for the
 * one dword they need.
 */
#include "gpio_port.h"

#include "kernel/registers.h"
#include "register_map.h"

namespace zun::driver {
namespace {

// Every GPIO_DMA_CTL field gets the lock here; without it, a change could overwrite one the
// capture engine makes to the same register.
BitField LockedBits(ChipRegister& parent, reg::Field field, RegisterLock& lock) {
  return BitField(parent, field.position, field.width, AccessMode::kReadWrite, &lock);
}

// Count 4 at offset 60 just fits, while count 5 is refused because only 64 - 60 = 4 dwords remain.
// A count of 0 passes even at offset 64.
bool RangeValid(LONG count, LONG offset) {
  // Compared without adding, so a huge count cannot overflow past the check.
  return count >= 0 && offset >= 0 && offset <= GpioPort::kDataDwords && count <= GpioPort::kDataDwords - offset;
}

}  // namespace

GpioPort::GpioPort(PUCHAR base, RegisterLock& lock)
    : base_(base),
      dma_ctl_(base, reg::GPIO_DMA_CTL),
      clock_mode_(LockedBits(dma_ctl_, reg::GPCLKMODE, lock)),
      gpio_mode_(LockedBits(dma_ctl_, reg::GPIOMODE, lock)),
      write_enable_(LockedBits(dma_ctl_, reg::GPWEC, lock)),
      interrupt_invert_(LockedBits(dma_ctl_, reg::GPINTI, lock)),
      interrupt_control_(LockedBits(dma_ctl_, reg::GPINTC, lock)),
      out_en_(base, reg::GPIO_OUT_EN),
      input_(base, reg::GPIO_REG_INP),
      data_(base, reg::GPIO_DATA, AccessMode::kWriteOnly) {
  gpio_mode_.Write(0);
}

int GpioPort::SetEnableBit(DwordRegister& reg, LONG pin, ULONG value) {
  if (pin < 0 || pin >= kPins) return 1;
  BitField(reg, static_cast<unsigned>(pin), 1).Write(value);
  return 0;
}

LONG GpioPort::GetEnableBit(DwordRegister& reg, LONG pin) {
  if (pin < 0 || pin >= kPins) return -1;
  return static_cast<LONG>(BitField(reg, static_cast<unsigned>(pin), 1).Read());
}

int GpioPort::WriteData(const ULONG* source, LONG count, LONG offset) {
  if (!RangeValid(count, offset)) return 1;
  // The offset is added after the cast, so it counts dwords: offset 3 is 12 bytes into the window.
  auto* window = reinterpret_cast<PULONG>(base_ + reg::GPIO_DATA) + offset;
  WRITE_REGISTER_BUFFER_ULONG(window, const_cast<PULONG>(source), static_cast<ULONG>(count));
  return 0;
}

int GpioPort::ReadData(ULONG* destination, LONG count, LONG offset) {
  if (!RangeValid(count, offset)) return 1;
  auto* window = reinterpret_cast<PULONG>(base_ + reg::GPIO_DATA) + offset;
  READ_REGISTER_BUFFER_ULONG(window, destination, static_cast<ULONG>(count));
  return 0;
}

bool GpioPort::BitsValid(LONG first, LONG last, LONG offset) {
  return first >= 0 && first < kPins && last >= 0 && last < kPins && first <= last && offset >= 0 &&
         offset < kDataDwords;
}

int GpioPort::WriteDataBits(LONG first, LONG last, ULONG value, LONG offset) {
  if (!BitsValid(first, last, offset)) return 1;
  const auto width = static_cast<unsigned>(last - first + 1);
  // A value too wide is refused rather than cut: bits 4..7 give width 4, so 0x1F fails because its
  // bit 4 lies outside the mask 0xF.
  if ((value & ~FieldMask(width)) != 0) return 1;
  DwordRegister dword(base_, reg::GPIO_DATA + 4 * static_cast<ULONG>(offset));
  BitField(dword, static_cast<unsigned>(first), width).Write(value);
  return 0;
}

int GpioPort::ReadDataBits(LONG first, LONG last, ULONG* value, LONG offset) {
  if (!BitsValid(first, last, offset)) return 1;
  DwordRegister dword(base_, reg::GPIO_DATA + 4 * static_cast<ULONG>(offset));
  *value = BitField(dword, static_cast<unsigned>(first), static_cast<unsigned>(last - first + 1)).Read();
  return 0;
}

}  // namespace zun::driver
