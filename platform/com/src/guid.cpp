/*
 * Converts GUIDs to and from their text form. The wide functions go through narrow strings, so one
 * parser and one formatter serve both widths. A bad text gives an empty optional from ParseGuid
 * and E_INVALIDARG from the wide calls.
 */
#include "com/guid.h"

#include <cstdio>

namespace zun::com {

std::optional<GUID> ParseGuid(std::string_view text) {
  return detail::Parse(text);
}

std::string GuidToString(REFGUID guid) {
  // Two braces, four hyphens and 32 hex digits make 38 characters, plus the terminator.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

std::wstring GuidToWString(REFGUID guid) {
  const std::string narrow = GuidToString(guid);
  return std::wstring(narrow.begin(), narrow.end());
}

}  // namespace zun::com

int StringFromGUID2(REFGUID guid, wchar_t* text, int max) {
  // A short buffer is left untouched; the 39 returned on success counts the terminator.
  if (text == nullptr || max < 39) return 0;
  const std::wstring wide = zun::com::GuidToWString(guid);
  wide.copy(text, wide.size());
  text[wide.size()] = L'\0';
  return 39;
}

namespace {

HRESULT ParseWide(const wchar_t* text, GUID* guid) {
  if (text == nullptr || guid == nullptr) return E_INVALIDARG;
  std::string narrow;
  for (const wchar_t* c = text; *c != L'\0'; ++c) {
    // Tested before the cast, which could otherwise cut a wide character down to a valid digit.
    if (*c > 0x7F || narrow.size() > 38) return E_INVALIDARG;
    narrow.push_back(static_cast<char>(*c));
  }
  const std::optional<GUID> parsed = zun::com::ParseGuid(narrow);
  if (!parsed) return E_INVALIDARG;
  *guid = *parsed;
  return S_OK;
}

}  // namespace

HRESULT CLSIDFromString(const wchar_t* text, CLSID* clsid) {
  return ParseWide(text, clsid);
}
HRESULT IIDFromString(const wchar_t* text, IID* iid) {
  return ParseWide(text, iid);
}
