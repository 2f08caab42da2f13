// Memory-mapped register access. A device model maps its register window into the
// process with ScopedDeviceWindow; every READ_REGISTER_* / WRITE_REGISTER_* inside a
// mapped window is routed to the model (and charged to a virtual clock as one bus
// access), while addresses outside every window are plain memory.
#pragma once

#include <cstddef>

#include "kernel/ntdef.h"

UCHAR READ_REGISTER_UCHAR(volatile UCHAR* address);
USHORT READ_REGISTER_USHORT(volatile USHORT* address);
ULONG READ_REGISTER_ULONG(volatile ULONG* address);
void WRITE_REGISTER_UCHAR(volatile UCHAR* address, UCHAR value);
void WRITE_REGISTER_USHORT(volatile USHORT* address, USHORT value);
void WRITE_REGISTER_ULONG(volatile ULONG* address, ULONG value);
// Block transfers of `count` dwords, one bus access each.
void READ_REGISTER_BUFFER_ULONG(volatile ULONG* address, PULONG buffer, ULONG count);
void WRITE_REGISTER_BUFFER_ULONG(volatile ULONG* address, PULONG buffer, ULONG count);

namespace zun::kernel {

// A device's register window as the bus sees it. `width` is 1, 2 or 4 bytes.
class DeviceRegisters {
 public:
  virtual ~DeviceRegisters() = default;
  virtual ULONG ReadRegister(ULONG offset, unsigned width) = 0;
  virtual void WriteRegister(ULONG offset, unsigned width, ULONG value) = 0;
};

// Maps `device` at a fresh address range of `size` bytes for the object's lifetime.
class ScopedDeviceWindow {
 public:
  ScopedDeviceWindow(DeviceRegisters& device, std::size_t size);
  ~ScopedDeviceWindow();
  ScopedDeviceWindow(const ScopedDeviceWindow&) = delete;
  ScopedDeviceWindow& operator=(const ScopedDeviceWindow&) = delete;

  // The window's virtual base, as the bus driver hands it to the device's driver.
  PUCHAR base() const { return base_; }
  std::size_t size() const { return size_; }

 private:
  PUCHAR base_;
  std::size_t size_;
};

}  // namespace zun::kernel
