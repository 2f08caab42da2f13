// GUIDs: the 128-bit identifiers of COM classes, interfaces, media types and categories.
//
// The layout is the Windows one (a 32-bit, two 16-bit and eight 8-bit fields), so a GUID
// copied into a record or a file keeps its bytes. The text form is the registry form,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hexadecimal digits in either case on input and
// upper case on output.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "win/types.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID must keep the Windows layout");

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

// A total order (field by field), so GUIDs can key ordered containers.
constexpr bool operator<(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
  }
  return false;
}

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
  return a == b;
}
constexpr bool IsEqualIID(REFIID a, REFIID b) {
  return a == b;
}
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
  return a == b;
}

namespace zun::com {

namespace detail {

constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses the 36 characters "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces.
constexpr std::optional<GUID> Parse(std::string_view text) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  // Offsets of the 16 bytes in the text; the dashes sit at 8, 13, 18 and 23.
  constexpr int kByteOffsets[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  for (int dash : {8, 13, 18, 23}) {
    if (text[static_cast<std::size_t>(dash)] != '-') return std::nullopt;
  }
  BYTE bytes[16] = {};
  for (int i = 0; i < 16; ++i) {
    const int high = HexValue(text[static_cast<std::size_t>(kByteOffsets[i])]);
    const int low = HexValue(text[static_cast<std::size_t>(kByteOffsets[i] + 1)]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<BYTE>(high * 16 + low);
  }
  GUID guid{};
  guid.Data1 = (DWORD{bytes[0]} << 24) | (DWORD{bytes[1]} << 16) | (DWORD{bytes[2]} << 8) | bytes[3];
  guid.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
  guid.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

}  // namespace detail

// A GUID from its text at compile time; a malformed text does not compile.
consteval GUID MakeGuid(std::string_view text) {
  const std::optional<GUID> guid = detail::Parse(text);
  if (!guid) throw "malformed GUID text";
  return *guid;
}

// A GUID from text at run time ("{...}" or the bare 36 characters); empty when malformed.
std::optional<GUID> ParseGuid(std::string_view text);
// The registry form, upper case with braces: 38 characters.
std::string GuidToString(REFGUID guid);
std::wstring GuidToWString(REFGUID guid);

}  // namespace zun::com

inline constexpr GUID GUID_NULL{};
inline constexpr CLSID CLSID_NULL{};

// The Windows calls on GUID text. StringFromGUID2 writes the 38 characters and the
// terminator and returns 39, or 0 when `max` is too small; CLSIDFromString and
// IIDFromString give E_INVALIDARG for a malformed text.
int StringFromGUID2(REFGUID guid, wchar_t* text, int max);
HRESULT CLSIDFromString(const wchar_t* text, CLSID* clsid);
HRESULT IIDFromString(const wchar_t* text, IID* iid);

template <>
struct std::hash<GUID> {
  std::size_t operator()(const GUID& guid) const noexcept {
    std::size_t h = guid.Data1;
    h = h * 1000003u ^ guid.Data2;
    h = h * 1000003u ^ guid.Data3;
    for (BYTE b : guid.Data4) h = h * 1000003u ^ b;
    return h;
  }
};
