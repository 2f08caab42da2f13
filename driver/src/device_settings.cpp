/*
 * Loads the driver's start-up settings from the registry and stores the chosen video standard
 * there. Both directions open the DriverData subkey, use it and close it again, so no handle
 * outlives a call. Reading starts from a complete set of defaults and replaces the values that can
 * be read, so it yields usable settings even without the key. Writing reports its status to the
 * caller. The registry calls need PASSIVE_LEVEL, so neither function may be called with a spin
 * lock held.
 */
#include "device_settings.h"

#include <cstdio>

#include "decoder_scaler.h"
#include "kernel/debug.h"
#include "kernel/pool.h"
#include "kernel/registry.h"

namespace zun::driver {
namespace {

constexpr ULONG kWdmTag = zun::kernel::PoolTag("Wdm ");
// Values longer than this count as missing.
constexpr ULONG kMaxValueData = 10;

const WCHAR kDriverData[] = u"DriverData";

// Opens the DriverData key below the device's driver key. `driver_key_opened` tells
// whether the driver key itself could be opened.
NTSTATUS OpenDriverData(PDEVICE_OBJECT device, ACCESS_MASK access, HANDLE* key, bool* driver_key_opened) {
  *key = nullptr;
  HANDLE driver_key = nullptr;
  NTSTATUS status = IoOpenDeviceRegistryKey(device, PLUGPLAY_REGKEY_DRIVER, access, &driver_key);
  if (driver_key_opened != nullptr) *driver_key_opened = NT_SUCCESS(status);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, kDriverData);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, driver_key, nullptr);
  // The name is resolved relative to driver_key, which must therefore stay open until this call
  // returns; the subkey's handle does not depend on it afterwards. ZwOpenKey does not create a
  // missing key.
  status = ZwOpenKey(key, access, &attributes);
  ZwClose(driver_key);
  return status;
}

// Reads value `name` into `data` (at most kMaxValueData bytes); its length in `length`.
NTSTATUS ReadValue(HANDLE key, const WCHAR* name, UCHAR (&data)[kMaxValueData], ULONG* length) {
  // Room for the fixed part of the structure plus ten data bytes. A 4-byte value fits, while a
  // 12-byte one ends in STATUS_BUFFER_OVERFLOW and is not copied.
  const ULONG size = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + kMaxValueData;
  auto* information = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(ExAllocatePoolWithTag(PagedPool, size, kWdmTag));
  if (information == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  UNICODE_STRING value_name;
  RtlInitUnicodeString(&value_name, name);
  ULONG result_length = 0;
  NTSTATUS status = ZwQueryValueKey(key, &value_name, KeyValuePartialInformation, information, size, &result_length);
  if (status == STATUS_BUFFER_OVERFLOW) status = STATUS_BUFFER_TOO_SMALL;
  if (NT_SUCCESS(status)) {
    *length = information->DataLength;
    // Success means that the whole value fitted, so DataLength is at most kMaxValueData and the
    // copy stays inside data.
    RtlCopyMemory(data, information->Data, information->DataLength);
  }
  ExFreePoolWithTag(information, kWdmTag);
  return status;
}

bool ReadDword(HANDLE key, const WCHAR* name, ULONG* value) {
  UCHAR data[kMaxValueData] = {};
  ULONG length = 0;
  // Only the length is tested, not the registry type. On false, value is left untouched, which
  // lets ReadDeviceSettings keep its default.
  if (!NT_SUCCESS(ReadValue(key, name, data, &length)) || length < sizeof(ULONG)) return false;
  RtlCopyMemory(value, data, sizeof(ULONG));
  return true;
}

}  // namespace

DeviceSettings ReadDeviceSettings(PDEVICE_OBJECT physical_device) {
  DeviceSettings settings{standard::kNtscM, 0, kDefaultCrystalMhz, kDefaultCrystalMhz};
  HANDLE key = nullptr;
  bool driver_key_opened = false;
  if (!NT_SUCCESS(OpenDriverData(physical_device, KEY_READ, &key, &driver_key_opened))) {
    if (!driver_key_opened) {
      DbgPrint("--->Warning:Fail to Open Registry Handle!!!\n");
    } else {
      DbgPrint("--->ReadXTalRegistryValues Fails\n");
    }
    return settings;
  }
  ULONG standard = 0;
  if (ReadDword(key, u"VideoStandard", &standard)) settings.video_standard = standard;
  UCHAR data[kMaxValueData] = {};
  ULONG length = 0;
  if (NT_SUCCESS(ReadValue(key, u"BobMode", data, &length)) && length > 0) settings.bob_mode = data[0];
  ULONG* crystals[] = {&settings.crystal0_mhz, &settings.crystal1_mhz};
  for (int index = 0; index < 2; ++index) {
    char name[16];
    std::snprintf(name, sizeof(name), "%s%d", "XTal", index);
    // Zero filling supplies the terminator that RtlInitUnicodeString looks for, since the loop
    // below copies the characters without it. The names come out as XTal0 and XTal1.
    WCHAR wide[16] = {};
    for (int c = 0; name[c] != '\0'; ++c) wide[c] = static_cast<WCHAR>(name[c]);
    if (!ReadDword(key, wide, crystals[index])) *crystals[index] = kDefaultCrystalMhz;
  }
  ZwClose(key);
  return settings;
}

NTSTATUS WriteVideoStandard(PDEVICE_OBJECT physical_device, ULONG standard) {
  HANDLE key = nullptr;
  NTSTATUS status = OpenDriverData(physical_device, KEY_SET_VALUE, &key, nullptr);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"VideoStandard");
  // The key must already exist, because OpenDriverData only opens it; otherwise its error has been
  // returned above.
  status = ZwSetValueKey(key, &name, 0, REG_DWORD, &standard, sizeof(standard));
  ZwClose(key);
  return status;
}

}  // namespace zun::driver
