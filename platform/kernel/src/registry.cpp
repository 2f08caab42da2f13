/*
 * Implements kernel registry calls on top of the RegXxx functions, translating names from UTF-16
 * to UTF-8 and error codes to NTSTATUS. Opening a key stores its HKEY and the requested access in
 * a mutex-guarded table and returns a made-up handle; query, set and close find the key again
 * through that handle. Keys are opened with full access underneath, so the stored mask is what
 * limits later queries and writes. The calls demand PASSIVE_LEVEL, except ZwClose, which does not
 * check it.
 */
#include "kernel/registry.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/fault.h"
#include "kernel/irql.h"

namespace {

struct OpenKey {
  HKEY key;
  ACCESS_MASK access;
};

// The mutex guards both the map and the counter. Handle values start at 0x100 and rise by 4
// without being recycled on close, so a stale handle is not mistaken for a newer key.
struct HandleTable {
  std::mutex mutex;
  std::map<HANDLE, OpenKey> open;
  std::uintptr_t next = 0x100;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

std::u16string FromUnicode(const UNICODE_STRING* text) {
  if (text == nullptr || text->Buffer == nullptr) return {};
  // Length counts bytes, not characters, and no terminator is needed: a Length of 8 yields four
  // characters.
  return std::u16string(text->Buffer, text->Length / sizeof(WCHAR));
}

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one forms a single code point, and ++i consumes the
    // second half. For example D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as four
    // bytes. An unpaired surrogate falls through to the three-byte form.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The HKEY_LOCAL_MACHINE sub-key of a full kernel path "\Registry\Machine\...".
bool MachineSubKey(const std::u16string& path, std::string* sub_key) {
  static const std::u16string kPrefix = u"\\registry\\machine\\";
  // The prefix on its own is refused, so a successful result names at least one character below
  // the machine root.
  if (path.size() <= kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    char16_t c = path[i];
    // Only ASCII letters are folded, which is enough to match the lowercase prefix; the rest of
    // the path keeps its case.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kPrefix[i]) return false;
  }
  *sub_key = ToUtf8(path.substr(kPrefix.size()));
  return true;
}

// Reports a fault as well as returning false; callers then give up with STATUS_INVALID_PARAMETER
// before touching any key.
bool AtPassiveLevel(const char* call) {
  if (KeGetCurrentIrql() == PASSIVE_LEVEL) return true;
  zun::kernel::ReportFault(zun::kernel::FaultKind::kIrqlTooHigh,
                           std::string(call) + " at IRQL " + std::to_string(KeGetCurrentIrql()));
  return false;
}

NTSTATUS StatusOf(LONG error) {
  switch (error) {
    case ERROR_SUCCESS:
      return STATUS_SUCCESS;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return STATUS_OBJECT_NAME_NOT_FOUND;
    case ERROR_ACCESS_DENIED:
      return STATUS_ACCESS_DENIED;
    case ERROR_INVALID_HANDLE:
      return STATUS_INVALID_HANDLE;
    default:
      return STATUS_UNSUCCESSFUL;
  }
}

// The table takes over the HKEY, which stays open until ZwClose removes the entry.
HANDLE Insert(HKEY key, ACCESS_MASK access) {
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  HANDLE handle = reinterpret_cast<HANDLE>(table.next);
  table.next += 4;
  table.open.emplace(handle, OpenKey{key, access});
  return handle;
}

// Copies the entry out, so the registry call that follows does not hold the table lock.
bool Find(HANDLE handle, OpenKey* key) {
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  auto it = table.open.find(handle);
  if (it == table.open.end()) return false;
  *key = it->second;
  return true;
}

// Opens (or creates) the key `attributes` name: below its root directory, or a full
// \Registry\Machine path below `machine`.
NTSTATUS OpenOrCreate(PHANDLE result, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, bool create, HKEY machine) {
  if (!AtPassiveLevel(create ? "IoOpenDeviceRegistryKey" : "ZwOpenKey")) return STATUS_INVALID_PARAMETER;
  const std::u16string name = FromUnicode(attributes->ObjectName);
  HKEY root = machine;
  std::string sub_key;
  // With a root directory the name is relative to that open key: the prefix is not expected and
  // `machine` is not used. Without one, the name must be a full machine path.
  if (attributes->RootDirectory != nullptr) {
    OpenKey parent;
    if (!Find(attributes->RootDirectory, &parent)) return STATUS_INVALID_HANDLE;
    root = parent.key;
    sub_key = ToUtf8(name);
  } else if (!MachineSubKey(name, &sub_key)) {
    return STATUS_OBJECT_NAME_NOT_FOUND;
  }
  HKEY key = nullptr;
  // Creating also succeeds on a key that already exists. The caller's mask is not applied here but
  // saved with the handle below.
  const LONG error = create ? RegCreateKeyEx(root, sub_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr)
                            : RegOpenKeyEx(root, sub_key.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (error != ERROR_SUCCESS) return StatusOf(error);
  *result = Insert(key, access);
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT device, ULONG key_type, ACCESS_MASK access, PHANDLE key) {
  if (!AtPassiveLevel("IoOpenDeviceRegistryKey")) return STATUS_INVALID_PARAMETER;
  if (device == nullptr || key_type != PLUGPLAY_REGKEY_DRIVER || device->DriverKey.empty()) {
    return STATUS_INVALID_PARAMETER;
  }
  // The UNICODE_STRING only borrows this buffer, so the copy must live until OpenOrCreate returns.
  std::u16string path = device->DriverKey;
  UNICODE_STRING name{static_cast<USHORT>(path.size() * sizeof(WCHAR)),
                      static_cast<USHORT>(path.size() * sizeof(WCHAR)), path.data()};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  // The attributes carry no root directory, so DriverKey must be a full machine path; it is
  // resolved below the device's own Machine key rather than HKEY_LOCAL_MACHINE.
  return OpenOrCreate(key, access, &attributes, true, device->Machine);
}

NTSTATUS ZwOpenKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
  return OpenOrCreate(key, access, attributes, false, HKEY_LOCAL_MACHINE);
}

NTSTATUS ZwQueryValueKey(HANDLE key, PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS information_class,
                         PVOID information, ULONG length, PULONG result_length) {
  if (!AtPassiveLevel("ZwQueryValueKey")) return STATUS_INVALID_PARAMETER;
  if (information_class != KeyValuePartialInformation) return STATUS_NOT_IMPLEMENTED;
  OpenKey open;
  if (!Find(key, &open)) return STATUS_INVALID_HANDLE;
  if ((open.access & KEY_QUERY_VALUE) == 0) return STATUS_ACCESS_DENIED;
  const std::string value_name = ToUtf8(FromUnicode(name));
  DWORD type = REG_NONE;
  DWORD size = 0;
  // The first call, without a buffer, learns the size; the second fetches the bytes and may lower
  // the size, hence the resize. An empty value skips the second call.
  LONG error = RegQueryValueEx(open.key, value_name.c_str(), nullptr, &type, nullptr, &size);
  if (error != ERROR_SUCCESS) return StatusOf(error);
  std::vector<BYTE> data(size);
  if (size != 0) {
    error = RegQueryValueEx(open.key, value_name.c_str(), nullptr, &type, data.data(), &size);
    if (error != ERROR_SUCCESS) return StatusOf(error);
    data.resize(size);
  }

  constexpr ULONG kFixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
  const ULONG needed = kFixed + static_cast<ULONG>(data.size());
  // Set before the length checks, so a caller whose buffer is too small learns what to allocate.
  if (result_length != nullptr) *result_length = needed;
  // Below kFixed nothing is written to the buffer. From kFixed up to needed - 1 the header is
  // filled, but the data is left out and STATUS_BUFFER_OVERFLOW returned; a 4-byte value needs
  // kFixed + 4 for full success.
  if (length < kFixed) return STATUS_BUFFER_TOO_SMALL;
  auto* partial = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(information);
  partial->TitleIndex = 0;
  partial->Type = type;
  partial->DataLength = static_cast<ULONG>(data.size());
  if (length < needed) return STATUS_BUFFER_OVERFLOW;
  if (!data.empty()) RtlCopyMemory(partial->Data, data.data(), data.size());
  return STATUS_SUCCESS;
}

// The unnamed ULONG is ignored. Null data stores a value of zero bytes, whatever size says.
NTSTATUS ZwSetValueKey(HANDLE key, PUNICODE_STRING name, ULONG, ULONG type, PVOID data, ULONG size) {
  if (!AtPassiveLevel("ZwSetValueKey")) return STATUS_INVALID_PARAMETER;
  OpenKey open;
  if (!Find(key, &open)) return STATUS_INVALID_HANDLE;
  if ((open.access & KEY_SET_VALUE) == 0) return STATUS_ACCESS_DENIED;
  const std::string value_name = ToUtf8(FromUnicode(name));
  return StatusOf(
      RegSetValueEx(open.key, value_name.c_str(), 0, type, static_cast<const BYTE*>(data), data == nullptr ? 0 : size));
}

NTSTATUS ZwClose(HANDLE handle) {
  HKEY key;
  {
    HandleTable& table = Handles();
    std::lock_guard lock(table.mutex);
    auto it = table.open.find(handle);
    if (it == table.open.end()) {
      key = nullptr;
    } else {
      key = it->second.key;
      // Removing the entry under the lock lets just one of two racing closes obtain the key; the
      // other reports a bad handle. RegCloseKey then runs outside the lock.
      table.open.erase(it);
    }
  }
  if (key == nullptr) {
    zun::kernel::ReportFault(zun::kernel::FaultKind::kBadHandle, "ZwClose of a handle that is not open");
    return STATUS_INVALID_HANDLE;
  }
  RegCloseKey(key);
  return STATUS_SUCCESS;
}

namespace zun::kernel {

std::size_t OpenRegistryHandles() {
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  return table.open.size();
}

}  // namespace zun::kernel
