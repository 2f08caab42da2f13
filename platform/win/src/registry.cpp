/*
 * Implements the Windows registry calls over a text file in the configuration directory, or over a
 * registry held in memory. Calls on keys and values turn their handle into a full path and hand a
 * small function to Query or Update, which pick the registry and, for the file, lock and parse it.
 * A handle holds a path and not a key, so later calls look the key up again and report when it has
 * been deleted. A handle opened from another one stays in that one's registry.
 */
#include "win/registry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "file_store.h"
#include "registry_data.h"
#include "win/paths.h"

namespace fs = std::filesystem;
using zun::win::RegistryData;
using zun::win::RegistryKey;
using zun::win::RegistryValue;

// An open key: the full path it was opened with, and the registry in memory it belongs to
// (null: the file). A memory registry's roots are handles too, owned by their registry.
struct HKEY__ {
  std::string path;
  RegistryData* memory = nullptr;
  bool owned_by_registry = false;
};

struct zun::win::MemoryRegistry::Roots {
  // The roots below point at this member, so a Roots object must stay at one address;
  // MemoryRegistry keeps it behind a unique_ptr.
  RegistryData data;
  HKEY__ classes{"HKEY_CLASSES_ROOT", &data, true};
  HKEY__ user{"HKEY_CURRENT_USER", &data, true};
  HKEY__ machine{"HKEY_LOCAL_MACHINE", &data, true};
};

namespace {

fs::path RegistryFile() {
  return zun::win::ConfigDirectory() / "registry";
}

// Predefined roots are told apart by handle value, and callers test this before they read a member
// of `key`. A memory registry's own root gives null here, like an ordinary handle.
const char* RootName(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  return nullptr;
}

// The full path of `key` (a root or an open key) plus `sub_key`; empty when invalid.
std::string PathOf(HKEY key, LPCTSTR sub_key) {
  if (key == nullptr) return {};
  std::string path = RootName(key) != nullptr ? RootName(key) : key->path;
  if (sub_key == nullptr) return path;
  // Empty components ("a\\b", a trailing "\") are dropped as the system does.
  std::string_view rest(sub_key);
  // For HKEY_CURRENT_USER and the sub-key "\a\\b\" the loop adds only "a" and "b", giving
  // "HKEY_CURRENT_USER\a\b", the form RegistryData expects.
  while (!rest.empty()) {
    const size_t slash = rest.find('\\');
    const std::string_view part = rest.substr(0, slash);
    if (!part.empty()) {
      // A byte below 0x20 makes the whole path invalid: key paths are written to the file
      // unescaped, one to a line, so a newline would split the line. The cast keeps bytes from
      // 0x80 up from counting as negative.
      if (std::any_of(part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) return {};
      path += '\\';
      path += part;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return path;
}

bool IsRoot(std::string_view path) {
  return path.find('\\') == std::string_view::npos;
}

RegistryData Load(DWORD& error) {
  std::optional<std::string> text = zun::win::ReadWholeFile(RegistryFile(), error);
  if (!text) {
    // A file that does not exist yet is an empty registry, not a failure; other read errors reach
    // the caller through `error`.
    if (error == ERROR_FILE_NOT_FOUND) error = ERROR_SUCCESS;
    return RegistryData{};
  }
  return RegistryData::Parse(*text);
}

// The registry in memory `key` belongs to; null for the file.
RegistryData* MemoryOf(HKEY key) {
  return key == nullptr || RootName(key) != nullptr ? nullptr : key->memory;
}

// Runs `read` on the registry of `key`: the file's under a shared lock.
template <typename Read>
LONG Query(HKEY key, Read read) {
  if (const RegistryData* memory = MemoryOf(key)) return read(*memory);
  const zun::win::FileLock lock(zun::win::LockFileFor(RegistryFile()), false);
  DWORD error = ERROR_SUCCESS;
  const RegistryData data = Load(error);
  if (error != ERROR_SUCCESS) return static_cast<LONG>(error);
  return read(data);
}

// Runs `edit` on the registry of `key`; the file's under an exclusive lock, stored when
// `edit` succeeds and changed something. An edit changes nothing when it fails, so one in
// memory is made in place.
template <typename Edit>
LONG Update(HKEY key, Edit edit) {
  if (RegistryData* memory = MemoryOf(key)) {
    bool changed = false;
    return edit(*memory, changed);
  }
  std::error_code ec;
  fs::create_directories(zun::win::ConfigDirectory(), ec);
  // The lock is held from the read to the replacement, so two writers cannot start from the same
  // text and lose one of the edits.
  const zun::win::FileLock lock(zun::win::LockFileFor(RegistryFile()), true);
  DWORD error = ERROR_SUCCESS;
  std::optional<std::string> text = zun::win::ReadWholeFile(RegistryFile(), error);
  // Stopping on other read errors keeps a file that could not be read from being replaced by one
  // holding just this edit.
  if (!text && error != ERROR_FILE_NOT_FOUND) return static_cast<LONG>(error);
  RegistryData data = RegistryData::Parse(text.value_or(""));
  bool changed = false;
  const LONG result = edit(data, changed);
  if (result != ERROR_SUCCESS || !changed) return result;
  if (text && data.unreadable_lines() > 0) {
    // Keep what could not be read before it is dropped from the file.
    const fs::path kept = fs::path(RegistryFile()) += ".bad";
    error = zun::win::ReplaceFileContents(kept, *text, RegistryFile());
    // Without the copy the main file is left alone, as writing it would lose the unreadable lines.
    if (error != ERROR_SUCCESS) return static_cast<LONG>(error);
  }
  return static_cast<LONG>(zun::win::ReplaceFileContents(RegistryFile(), data.Serialize()));
}

// A handle to `path` in the registry `parent` belongs to.
HKEY NewHandle(HKEY parent, std::string path) {
  return std::make_unique<HKEY__>(HKEY__{std::move(path), MemoryOf(parent)}).release();
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The bytes a reader gets: string values always end with a zero.
std::string ReadableData(const RegistryValue& value) {
  std::string data = value.data;
  // The stored data stays as it was set: "abc" set as REG_SZ with 3 bytes is read back as 4, and
  // an empty string as one zero byte.
  if (IsStringType(value.type) && (data.empty() || data.back() != '\0')) data += '\0';
  return data;
}

LONG CopyOut(const std::string& bytes, LPBYTE data, LPDWORD data_size) {
  if (data_size == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  // The size is read before it is overwritten with the needed one. For 4 bytes of data and room
  // for 2, the caller gets ERROR_MORE_DATA, a size of 4 and an untouched buffer.
  const DWORD available = *data_size;
  *data_size = static_cast<DWORD>(bytes.size());
  if (data == nullptr) return ERROR_SUCCESS;
  if (available < bytes.size()) return ERROR_MORE_DATA;
  std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

LONG CopyName(std::string_view name, LPTSTR buffer, LPDWORD size) {
  if (buffer == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
  // `*size` counts the terminating zero on the way in but not on success: "Run" needs 4 and
  // reports 3. Given 3, the call fails and reports 4, the size to retry with.
  if (*size <= name.size()) {
    *size = static_cast<DWORD>(name.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyEx(HKEY key, LPCTSTR sub_key, DWORD /*options*/, REGSAM /*access*/, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::string path = PathOf(key, sub_key);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  // Roots open without a lookup, since they need not be stored until something is put in them.
  if (IsRoot(path)) {
    *result = NewHandle(key, std::move(path));
    return ERROR_SUCCESS;
  }
  return Query(key, [&](const RegistryData& data) -> LONG {
    const RegistryKey* found = data.Find(path);
    if (found == nullptr) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(key, found->path);
    return ERROR_SUCCESS;
  });
}

LONG RegCreateKeyEx(HKEY key, LPCTSTR sub_key, DWORD /*reserved*/, LPTSTR /*key_class*/, DWORD /*options*/,
                    REGSAM /*access*/, LPSECURITY_ATTRIBUTES /*security*/, PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const std::string path = PathOf(key, sub_key);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  std::string opened = path;
  bool created = false;
  const LONG status = Update(key, [&](RegistryData& data, bool& changed) -> LONG {
    // A root is not created here and is reported as an existing key. For an existing key `changed`
    // stays false too, so the file is not written.
    if (!IsRoot(path)) created = changed = data.Create(path);
    if (const RegistryKey* found = data.Find(path)) opened = found->path;
    return ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS) return status;
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(key, std::move(opened));
  return ERROR_SUCCESS;
}

// Deletes handles made by NewHandle. The flag spares a memory registry's roots, which are members
// of Roots and not separate allocations. A deleted handle must not be used again.
LONG RegCloseKey(HKEY key) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  // Handles are released by the caller, as the C contract says; roots stay.
  if (RootName(key) == nullptr && !key->owned_by_registry) delete key;
  return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, LPCTSTR value_name, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data, LPDWORD data_size) {
  const std::string path = PathOf(key, nullptr);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  const std::string_view name = value_name == nullptr ? "" : value_name;
  return Query(key, [&](const RegistryData& registry) -> LONG {
    const RegistryKey* found = registry.Find(path);
    // A root missing from the data just has no values yet; another missing path means the key went
    // away after the handle was opened.
    if (found == nullptr) return IsRoot(path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    for (const RegistryValue& value : found->values) {
      if (!zun::win::EqualsIgnoreCase(value.name, name)) continue;
      // Set before the copy, so a caller that gets ERROR_MORE_DATA still learns the type.
      if (type != nullptr) *type = value.type;
      return CopyOut(ReadableData(value), data, data_size);
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

LONG RegSetValueEx(HKEY key, LPCTSTR value_name, DWORD /*reserved*/, DWORD type, const BYTE* data, DWORD data_size) {
  const std::string path = PathOf(key, nullptr);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  if (data == nullptr && data_size != 0) return ERROR_INVALID_PARAMETER;
  RegistryValue value{value_name == nullptr ? "" : value_name, type,
                      std::string(reinterpret_cast<const char*>(data), data == nullptr ? 0 : data_size)};
  return Update(key, [&](RegistryData& registry, bool& changed) -> LONG {
    // Opening a root does not store it, so setting a value has to, and before Find, which would
    // return null.
    if (IsRoot(path)) registry.Create(path);
    RegistryKey* found = registry.Find(path);
    if (found == nullptr) return ERROR_KEY_DELETED;
    changed = true;
    if (RegistryValue* existing = RegistryData::FindValue(*found, value.name)) {
      // Only type and data are replaced: the value keeps its first spelling and its place in the
      // RegEnumValue order.
      existing->type = value.type;
      existing->data = std::move(value.data);
    } else {
      found->values.push_back(std::move(value));
    }
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY key, LPCTSTR value_name) {
  const std::string path = PathOf(key, nullptr);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  const std::string_view name = value_name == nullptr ? "" : value_name;
  return Update(key, [&](RegistryData& registry, bool& changed) -> LONG {
    RegistryKey* found = registry.Find(path);
    if (found == nullptr) return IsRoot(path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    const size_t before = found->values.size();
    std::erase_if(found->values,
                  [&](const RegistryValue& value) { return zun::win::EqualsIgnoreCase(value.name, name); });
    changed = found->values.size() != before;
    return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LONG RegDeleteKey(HKEY key, LPCTSTR sub_key) {
  if (sub_key == nullptr || *sub_key == '\0') return ERROR_INVALID_PARAMETER;
  const std::string path = PathOf(key, sub_key);
  if (path.empty() || IsRoot(path)) return ERROR_INVALID_HANDLE;
  return Update(key, [&](RegistryData& registry, bool& changed) -> LONG {
    if (registry.Find(path) == nullptr) return ERROR_FILE_NOT_FOUND;
    // Refusing keys with children keeps the parent of a stored key present, which SubKeyNames
    // counts on.
    if (registry.HasSubKeys(path)) return ERROR_ACCESS_DENIED;
    registry.Erase(path);
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, LPTSTR name, LPDWORD name_size, LPDWORD /*reserved*/, LPTSTR key_class,
                  LPDWORD class_size, PFILETIME last_write_time) {
  const std::string path = PathOf(key, nullptr);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  return Query(key, [&](const RegistryData& registry) -> LONG {
    if (registry.Find(path) == nullptr && !IsRoot(path)) return ERROR_KEY_DELETED;
    std::vector<std::string> names = registry.SubKeyNames(path);
    // `index` counts in this order, which ignores case. Keys created or deleted between two calls
    // can shift the later indexes.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return zun::win::Fold(a) < zun::win::Fold(b); });
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    if (key_class != nullptr && class_size != nullptr && *class_size > 0) key_class[0] = '\0';
    if (class_size != nullptr) *class_size = 0;
    if (last_write_time != nullptr) *last_write_time = FILETIME{0, 0};
    return CopyName(names[index], name, name_size);
  });
}

LONG RegEnumValue(HKEY key, DWORD index, LPTSTR value_name, LPDWORD value_name_size, LPDWORD /*reserved*/, LPDWORD type,
                  LPBYTE data, LPDWORD data_size) {
  const std::string path = PathOf(key, nullptr);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  return Query(key, [&](const RegistryData& registry) -> LONG {
    const RegistryKey* found = registry.Find(path);
    if (found == nullptr) return IsRoot(path) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
    if (index >= found->values.size()) return ERROR_NO_MORE_ITEMS;
    const RegistryValue& value = found->values[index];
    // When the name does not fit, type and data are left unwritten. When only the data does not
    // fit, the name size has already changed: for "Layout" in a 16 byte buffer it is now 6, so a
    // retry must set it again.
    if (const LONG status = CopyName(value.name, value_name, value_name_size); status != ERROR_SUCCESS) return status;
    if (type != nullptr) *type = value.type;
    return CopyOut(ReadableData(value), data, data_size);
  });
}

namespace zun::win {

MemoryRegistry::MemoryRegistry() : roots_(std::make_unique<Roots>()) {}

// Handles opened from this registry hold a plain pointer to its data, so no key may be read or
// changed through them afterwards.
MemoryRegistry::~MemoryRegistry() = default;

HKEY MemoryRegistry::Root(HKEY root) const {
  if (root == HKEY_CLASSES_ROOT) return &roots_->classes;
  if (root == HKEY_CURRENT_USER) return &roots_->user;
  if (root == HKEY_LOCAL_MACHINE) return &roots_->machine;
  return nullptr;
}

}  // namespace zun::win
