// A file-backed registry: HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT.
//
// Every key and value of the three roots lives in one per-user file,
// $XDG_CONFIG_HOME/zun/registry, read and written under a lock shared with the other
// processes and replaced through a temporary file, so concurrent programs see each
// other's changes and a failed write leaves the previous file. Key and value names are
// matched without regard to case and keep the case they were created with. The empty or
// null value name is the key's default value. Values keep their type and raw bytes;
// string values read back with a terminating zero.
//
// A registry file with lines that cannot be read still works: those lines are skipped,
// and before the first write replaces such a file its old text is kept as registry.bad.
//
// zun::win::MemoryRegistry is a registry of its own in memory, reached through the same
// calls from the root handles it gives.
#pragma once

#include <memory>

#include "win/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// All return ERROR_SUCCESS or a Win32 error code. Access masks are accepted and not
// enforced: every key belongs to the user.
LONG RegOpenKeyEx(HKEY key, LPCTSTR sub_key, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyEx(HKEY key, LPCTSTR sub_key, DWORD reserved, LPTSTR key_class, DWORD options, REGSAM access,
                    LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);
// With a null `data` only the size (and type) is reported; a buffer that is too small
// gives ERROR_MORE_DATA with the size needed in *data_size.
LONG RegQueryValueEx(HKEY key, LPCTSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD data_size);
LONG RegSetValueEx(HKEY key, LPCTSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD data_size);
LONG RegDeleteValue(HKEY key, LPCTSTR value_name);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise).
LONG RegDeleteKey(HKEY key, LPCTSTR sub_key);
// Sub-keys in name order; names' sizes are in bytes with the terminator.
LONG RegEnumKeyEx(HKEY key, DWORD index, LPTSTR name, LPDWORD name_size, LPDWORD reserved, LPTSTR key_class,
                  LPDWORD class_size, PFILETIME last_write_time);
// Values in the order they were first set.
LONG RegEnumValue(HKEY key, DWORD index, LPTSTR value_name, LPDWORD value_name_size, LPDWORD reserved, LPDWORD type,
                  LPBYTE data, LPDWORD data_size);

namespace zun::win {

// A registry in memory, with the three roots and the rules of the file-backed one: what is
// written below its roots lives and dies with the object, and no file is read, written or
// locked. For code that is given its registry root (a device's driver key) when a test or
// fuzz target must neither reach the user's registry nor pay for a file per change.
class MemoryRegistry {
 public:
  MemoryRegistry();
  ~MemoryRegistry();
  MemoryRegistry(const MemoryRegistry&) = delete;
  MemoryRegistry& operator=(const MemoryRegistry&) = delete;

  // The handle that stands for HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_CLASSES_ROOT
  // in this registry (null for any other key). It stays open while the object lives
  // (RegCloseKey leaves it); keys opened below it must be closed before the object goes.
  HKEY Root(HKEY root) const;

 private:
  struct Roots;
  std::unique_ptr<Roots> roots_;
};

}  // namespace zun::win
