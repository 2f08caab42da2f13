#include "kernel/registry.h"

#include <cstddef>
#include <map>
#include <mutex>

#include "kernel/fault.h"
#include "kernel/irql.h"

namespace {

struct Value {
  ULONG type;
  std::vector<UCHAR> data;
};

struct OpenKey {
  std::u16string path;
  ACCESS_MASK access;
};

struct RegistryState {
  std::mutex mutex;
  // Keys by folded path; values by folded name.
  std::map<std::u16string, std::map<std::u16string, Value>> keys;
  std::map<HANDLE, OpenKey> handles;
  std::uintptr_t next_handle = 0x100;
};

RegistryState& Registry() {
  static RegistryState state;
  return state;
}

std::u16string Fold(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

std::u16string FromUnicode(const UNICODE_STRING* text) {
  if (text == nullptr || text->Buffer == nullptr) return {};
  return std::u16string(text->Buffer, text->Length / sizeof(WCHAR));
}

bool AtPassiveLevel(const char* call) {
  if (KeGetCurrentIrql() == PASSIVE_LEVEL) return true;
  zun::kernel::ReportFault(zun::kernel::FaultKind::kIrqlTooHigh,
                           std::string(call) + " at IRQL " + std::to_string(KeGetCurrentIrql()));
  return false;
}

HANDLE NewHandle(RegistryState& registry, std::u16string path, ACCESS_MASK access) {
  HANDLE handle = reinterpret_cast<HANDLE>(registry.next_handle);
  registry.next_handle += 4;
  registry.handles.emplace(handle, OpenKey{std::move(path), access});
  return handle;
}

// The folded full path of `attributes`' name, relative to its root when it has one.
bool ResolvePath(RegistryState& registry, POBJECT_ATTRIBUTES attributes, std::u16string* path) {
  std::u16string name = FromUnicode(attributes->ObjectName);
  if (attributes->RootDirectory == nullptr) {
    *path = Fold(name);
    return true;
  }
  auto it = registry.handles.find(attributes->RootDirectory);
  if (it == registry.handles.end()) return false;
  *path = name.empty() ? it->second.path : it->second.path + u"\\" + Fold(name);
  return true;
}

NTSTATUS OpenOrCreate(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, bool create) {
  if (!AtPassiveLevel(create ? "ZwCreateKey" : "ZwOpenKey")) return STATUS_INVALID_PARAMETER;
  RegistryState& registry = Registry();
  std::lock_guard lock(registry.mutex);
  std::u16string path;
  if (!ResolvePath(registry, attributes, &path)) return STATUS_INVALID_HANDLE;
  if (!registry.keys.contains(path)) {
    if (!create) return STATUS_OBJECT_NAME_NOT_FOUND;
    registry.keys[path];
  }
  *key = NewHandle(registry, path, access);
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT device, ULONG key_type, ACCESS_MASK access, PHANDLE key) {
  if (!AtPassiveLevel("IoOpenDeviceRegistryKey")) return STATUS_INVALID_PARAMETER;
  if (device == nullptr || key_type != PLUGPLAY_REGKEY_DRIVER || device->DriverKey.empty()) {
    return STATUS_INVALID_PARAMETER;
  }
  RegistryState& registry = Registry();
  std::lock_guard lock(registry.mutex);
  const std::u16string path = Fold(device->DriverKey);
  registry.keys[path];
  *key = NewHandle(registry, path, access);
  return STATUS_SUCCESS;
}

NTSTATUS ZwOpenKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
  return OpenOrCreate(key, access, attributes, false);
}

NTSTATUS ZwCreateKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG, PUNICODE_STRING, ULONG,
                     PULONG) {
  return OpenOrCreate(key, access, attributes, true);
}

NTSTATUS ZwQueryValueKey(HANDLE key, PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS information_class,
                         PVOID information, ULONG length, PULONG result_length) {
  if (!AtPassiveLevel("ZwQueryValueKey")) return STATUS_INVALID_PARAMETER;
  if (information_class != KeyValuePartialInformation) return STATUS_NOT_IMPLEMENTED;
  RegistryState& registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto open = registry.handles.find(key);
  if (open == registry.handles.end()) return STATUS_INVALID_HANDLE;
  if ((open->second.access & KEY_QUERY_VALUE) == 0) return STATUS_ACCESS_DENIED;
  const auto& values = registry.keys[open->second.path];
  auto found = values.find(Fold(FromUnicode(name)));
  if (found == values.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
  const Value& value = found->second;
  constexpr ULONG kFixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
  const ULONG needed = kFixed + static_cast<ULONG>(value.data.size());
  if (result_length != nullptr) *result_length = needed;
  if (length < kFixed) return STATUS_BUFFER_TOO_SMALL;
  auto* partial = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(information);
  partial->TitleIndex = 0;
  partial->Type = value.type;
  partial->DataLength = static_cast<ULONG>(value.data.size());
  if (length < needed) return STATUS_BUFFER_OVERFLOW;
  if (!value.data.empty()) RtlCopyMemory(partial->Data, value.data.data(), value.data.size());
  return STATUS_SUCCESS;
}

NTSTATUS ZwSetValueKey(HANDLE key, PUNICODE_STRING name, ULONG, ULONG type, PVOID data, ULONG size) {
  if (!AtPassiveLevel("ZwSetValueKey")) return STATUS_INVALID_PARAMETER;
  RegistryState& registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto open = registry.handles.find(key);
  if (open == registry.handles.end()) return STATUS_INVALID_HANDLE;
  if ((open->second.access & KEY_SET_VALUE) == 0) return STATUS_ACCESS_DENIED;
  const auto* bytes = static_cast<const UCHAR*>(data);
  registry.keys[open->second.path][Fold(FromUnicode(name))] =
      Value{type, std::vector<UCHAR>(bytes, bytes + (bytes == nullptr ? 0 : size))};
  return STATUS_SUCCESS;
}

NTSTATUS ZwClose(HANDLE handle) {
  RegistryState& registry = Registry();
  std::unique_lock lock(registry.mutex);
  if (registry.handles.erase(handle) == 0) {
    lock.unlock();
    zun::kernel::ReportFault(zun::kernel::FaultKind::kBadHandle, "ZwClose of a handle that is not open");
    return STATUS_INVALID_HANDLE;
  }
  return STATUS_SUCCESS;
}

namespace zun::kernel {

void RegistrySetValue(const std::u16string& key, const std::u16string& name, ULONG type,
                      const std::vector<UCHAR>& data) {
  RegistryState& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.keys[Fold(key)][Fold(name)] = Value{type, data};
}

bool RegistryQueryValue(const std::u16string& key, const std::u16string& name, ULONG* type,
                        std::vector<UCHAR>* data) {
  RegistryState& registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto found_key = registry.keys.find(Fold(key));
  if (found_key == registry.keys.end()) return false;
  auto found = found_key->second.find(Fold(name));
  if (found == found_key->second.end()) return false;
  if (type != nullptr) *type = found->second.type;
  if (data != nullptr) *data = found->second.data;
  return true;
}

void RegistryDeleteKey(const std::u16string& key) {
  RegistryState& registry = Registry();
  std::lock_guard lock(registry.mutex);
  const std::u16string folded = Fold(key);
  std::erase_if(registry.keys, [&](const auto& entry) {
    return entry.first == folded || entry.first.starts_with(folded + u"\\");
  });
}

std::size_t OpenRegistryHandles() {
  RegistryState& registry = Registry();
  std::lock_guard lock(registry.mutex);
  return registry.handles.size();
}

}  // namespace zun::kernel
