// What the graph manager's sources share: the creation context, device lookup by friendly
// name.
#pragma once

#include <functional>

#include "com/factory.h"
#include "media/interfaces.h"

namespace zun::tvcore {

inline constexpr DWORD kInProcess = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
// Friendly names are compared as ANSI text of at most this many bytes.
inline constexpr int kFriendlyNameBytes = 80;

// A matcher of friendly names that begin with the whole of `wanted`.
std::function<bool(const wchar_t*)> NamePrefix(const char* wanted);

// Binds the first device of `category` whose "FriendlyName" `matches`; false when none.
bool BindDeviceByName(REFCLSID category, const std::function<bool(const wchar_t*)>& matches, REFIID riid,
                      void** object);

}  // namespace zun::tvcore
