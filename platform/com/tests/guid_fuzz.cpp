// Any text given to the GUID parser either fails or gives a GUID that prints back to the
// same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "com/guid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<GUID> guid = zun::com::ParseGuid(text);
  if (guid) {
    const std::optional<GUID> again = zun::com::ParseGuid(zun::com::GuidToString(*guid));
    if (!again || !(*again == *guid)) std::abort();
  }
  std::wstring wide;
  for (char c : text) wide.push_back(static_cast<unsigned char>(c));
  CLSID clsid;
  const HRESULT result = CLSIDFromString(wide.c_str(), &clsid);
  if (SUCCEEDED(result) != guid.has_value() && wide.find(L'\0') == std::wstring::npos) std::abort();
  return 0;
}
