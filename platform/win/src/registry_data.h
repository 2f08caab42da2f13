// The registry's keys and values in memory, and their text file format:
//
//   ZUN-REGISTRY 1
//   [HKEY_CURRENT_USER\Software\Quillorex\Browser]
//   @=str(1):"C:\\Program Files\\Album"
//   "IsRun"=dword:00000001
//   "Layout"=hex(3):01,02,ff
//
// Names and string data escape '\', '"' and bytes below 0x20 (as \xNN); other bytes are
// kept as they are.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace zun::win {

struct RegistryValue {
  std::string name;  // empty for the default value
  DWORD type = 0;
  std::string data;
};

struct RegistryKey {
  std::string path;  // "HKEY_CURRENT_USER\Software\..." as created
  std::vector<RegistryValue> values;
};

class RegistryData {
 public:
  // Reads the file's text; lines that cannot be read are skipped and counted.
  static RegistryData Parse(std::string_view text);
  std::string Serialize() const;
  size_t unreadable_lines() const { return unreadable_lines_; }

  // Paths are "ROOT\a\b" with single backslashes; matched without regard to case.
  RegistryKey* Find(std::string_view path);
  const RegistryKey* Find(std::string_view path) const;
  // Creates the key and its missing parents; true when the key itself was created.
  bool Create(std::string_view path);
  bool HasSubKeys(std::string_view path) const;
  std::vector<std::string> SubKeyNames(std::string_view path) const;
  void Erase(std::string_view path);

  static RegistryValue* FindValue(RegistryKey& key, std::string_view name);

 private:
  std::map<std::string, RegistryKey> keys_;  // by folded path
  size_t unreadable_lines_ = 0;
};

// Lower-cased (ASCII) for comparisons.
std::string Fold(std::string_view text);

}  // namespace zun::win
