// Device objects, as far as the driver reaches them: the physical device object of the
// card, through which its driver opens its registry key and its PCI configuration space,
// and the device interfaces registered on it.
#pragma once

#include <string>
#include <vector>

#include "com/guid.h"
#include "kernel/ntdef.h"
#include "win/registry.h"

namespace zun::kernel {

// A PCI function's configuration space as its bus driver reaches it.
class ConfigSpace {
 public:
  virtual ~ConfigSpace() = default;
  // Bytes read or written; fewer than asked at the end of the space.
  virtual ULONG ReadConfig(ULONG offset, PVOID buffer, ULONG length) = 0;
  virtual ULONG WriteConfig(ULONG offset, const void* buffer, ULONG length) = 0;
};

// A device interface registered on a physical device object: its category and, for a
// filter without kernel-streaming pins, the pins' directions and mediums.
struct RegisteredInterface {
  GUID category;
  std::vector<bool> pin_outputs;
  std::vector<GUID> pin_medium_sets;
  std::vector<ULONG> pin_medium_ids;
};

}  // namespace zun::kernel

struct DEVICE_OBJECT {
  // The device's driver key in the registry (IoOpenDeviceRegistryKey).
  std::u16string DriverKey;
  // The key \Registry\Machine stands for in the driver key: the process's registry, or the
  // root of a registry in memory (win::MemoryRegistry) that a test gives the device.
  HKEY Machine = HKEY_LOCAL_MACHINE;
  // The bus side of a physical device object; null for other devices.
  zun::kernel::ConfigSpace* Config = nullptr;
  // Device interfaces registered on this device, in order.
  std::vector<zun::kernel::RegisteredInterface> Interfaces;
};
using PDEVICE_OBJECT = DEVICE_OBJECT*;
