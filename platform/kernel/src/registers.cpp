/*
 * Sends register reads and writes to a software device or to plain memory, decided by the address
 * of each access. A ScopedDeviceWindow reserves an address range and enters it in a shared map; an
 * access that falls inside a window is charged and passed to its device as an offset. Other
 * addresses are dereferenced directly. Lookups share the lock, while adding or removing a window
 * takes it exclusively.
 */
#include "kernel/registers.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "kernel/time.h"

namespace {

struct Window {
  std::size_t size;
  zun::kernel::DeviceRegisters* device;
};

std::shared_mutex& WindowMutex() {
  static std::shared_mutex mutex;
  return mutex;
}

std::map<std::uintptr_t, Window>& Windows() {
  static std::map<std::uintptr_t, Window> windows;
  return windows;
}

struct Route {
  zun::kernel::DeviceRegisters* device = nullptr;
  ULONG offset = 0;
};

// The device whose window holds all `width` bytes at `address`, if any.
Route Find(volatile const void* address, unsigned width) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::shared_lock lock(WindowMutex());
  auto& windows = Windows();
  // upper_bound gives the first window above the address, so the one before it is the only
  // candidate. With a window at 0x1000 of size 0x100, four bytes at 0x10FC fit and give offset
  // 0xFC; at 0x10FE they would cross the end and count as no window.
  auto it = windows.upper_bound(at);
  if (it == windows.begin()) return {};
  --it;
  if (at + width > it->first + it->second.size) return {};
  return {it->second.device, static_cast<ULONG>(at - it->first)};
}

template <typename T>
T Read(volatile T* address) {
  // The lock is gone once Find returns, so the device runs without it and must outlive any access
  // in progress.
  const Route route = Find(address, sizeof(T));
  if (route.device == nullptr) return *address;
  zun::kernel::ChargeRegisterAccess();
  return static_cast<T>(route.device->ReadRegister(route.offset, sizeof(T)));
}

template <typename T>
void Write(volatile T* address, T value) {
  const Route route = Find(address, sizeof(T));
  if (route.device == nullptr) {
    *address = value;
    return;
  }
  zun::kernel::ChargeRegisterAccess();
  route.device->WriteRegister(route.offset, sizeof(T), value);
}

}  // namespace

UCHAR READ_REGISTER_UCHAR(volatile UCHAR* address) {
  return Read(address);
}
USHORT READ_REGISTER_USHORT(volatile USHORT* address) {
  return Read(address);
}
ULONG READ_REGISTER_ULONG(volatile ULONG* address) {
  return Read(address);
}
void WRITE_REGISTER_UCHAR(volatile UCHAR* address, UCHAR value) {
  Write(address, value);
}
void WRITE_REGISTER_USHORT(volatile USHORT* address, USHORT value) {
  Write(address, value);
}
void WRITE_REGISTER_ULONG(volatile ULONG* address, ULONG value) {
  Write(address, value);
}

void READ_REGISTER_BUFFER_ULONG(volatile ULONG* address, PULONG buffer, ULONG count) {
  for (ULONG i = 0; i < count; ++i) buffer[i] = Read(address + i);
}

void WRITE_REGISTER_BUFFER_ULONG(volatile ULONG* address, PULONG buffer, ULONG count) {
  for (ULONG i = 0; i < count; ++i) Write(address + i, buffer[i]);
}

namespace zun::kernel {

ScopedDeviceWindow::ScopedDeviceWindow(DeviceRegisters& device, std::size_t size) : size_(size) {
  // Backing memory gives the window an address range of its own; the device answers
  // every access inside it.
  constexpr std::size_t kPage = 4096;
  // aligned_alloc needs a multiple of the alignment: 5000 becomes 8192, and zero still gets one
  // page.
  const std::size_t rounded = (size + kPage - 1) / kPage * kPage;
  base_ = static_cast<PUCHAR>(std::aligned_alloc(kPage, rounded == 0 ? kPage : rounded));
  std::unique_lock lock(WindowMutex());
  // The exact size is kept, so the rounding tail is not routed to the device.
  Windows().emplace(reinterpret_cast<std::uintptr_t>(base_), Window{size, &device});
}

ScopedDeviceWindow::~ScopedDeviceWindow() {
  {
    // The entry goes before the memory, or a reused address could still lead to this device.
    std::unique_lock lock(WindowMutex());
    Windows().erase(reinterpret_cast<std::uintptr_t>(base_));
  }
  std::free(base_);
}

}  // namespace zun::kernel
