// Registry-file reader: any bytes parse, and what was read is written back in a form that
// reads again completely and identically.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "registry_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zun::win::RegistryData;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RegistryData registry = RegistryData::Parse(text);
  const std::string written = registry.Serialize();
  const RegistryData reread = RegistryData::Parse(written);
  if (reread.unreadable_lines() != 0 || reread.Serialize() != written) std::abort();
  for (const char* root : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT"})
    for (const std::string& name : registry.SubKeyNames(root))
      (void)registry.HasSubKeys(std::string(root) + "\\" + name);
  registry.Create("HKEY_CURRENT_USER\\Software\\Quillorex");
  if (registry.Find("hkey_current_user\\software\\QUILLOREX") == nullptr) std::abort();
  return 0;
}
