// Registry values of devices: the driver key of a device and the keys below it (the
// DriverData key of a capture driver). Keys named \Registry\Machine\... live under
// HKEY_LOCAL_MACHINE of the process's registry (win/registry.h), so a driver that is
// stopped and started again, in this process or another, finds what it saved; a device
// whose Machine is the root of a registry in memory has its driver key there. The value
// types and access rights are the registry's own. Registry calls are allowed at
// PASSIVE_LEVEL only, and a handle is checked against the access it was opened with.
#pragma once

#include <cstddef>

#include "kernel/device.h"
#include "kernel/ntdef.h"
#include "win/registry.h"

inline constexpr ULONG PLUGPLAY_REGKEY_DEVICE = 1;
inline constexpr ULONG PLUGPLAY_REGKEY_DRIVER = 2;

inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x40;
inline constexpr ULONG OBJ_KERNEL_HANDLE = 0x200;

struct OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES attributes, PUNICODE_STRING name, ULONG flags, HANDLE root,
                                       PVOID security) {
  attributes->Length = sizeof(OBJECT_ATTRIBUTES);
  attributes->RootDirectory = root;
  attributes->ObjectName = name;
  attributes->Attributes = flags;
  attributes->SecurityDescriptor = security;
  attributes->SecurityQualityOfService = nullptr;
}

enum KEY_VALUE_INFORMATION_CLASS {
  KeyValueBasicInformation = 0,
  KeyValueFullInformation = 1,
  KeyValuePartialInformation = 2
};

struct KEY_VALUE_PARTIAL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataLength;
  UCHAR Data[1];
};
using PKEY_VALUE_PARTIAL_INFORMATION = KEY_VALUE_PARTIAL_INFORMATION*;

// Opens the device's driver key (PLUGPLAY_REGKEY_DRIVER); the key is created on first use.
NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT device, ULONG key_type, ACCESS_MASK access, PHANDLE key);
// Opens a key below `attributes->RootDirectory`; STATUS_OBJECT_NAME_NOT_FOUND when absent.
NTSTATUS ZwOpenKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
// KeyValuePartialInformation only. A buffer smaller than the fixed part gives
// STATUS_BUFFER_TOO_SMALL, one that holds the fixed part but not the data
// STATUS_BUFFER_OVERFLOW with the fixed part filled; `result_length` is the full size.
NTSTATUS ZwQueryValueKey(HANDLE key, PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS information_class,
                         PVOID information, ULONG length, PULONG result_length);
NTSTATUS ZwSetValueKey(HANDLE key, PUNICODE_STRING name, ULONG title_index, ULONG type, PVOID data, ULONG size);
NTSTATUS ZwClose(HANDLE handle);

namespace zun::kernel {

// The number of registry handles open now.
std::size_t OpenRegistryHandles();

}  // namespace zun::kernel
