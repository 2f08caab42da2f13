/*
 * Walks the system's device list for one category and returns the filter of the first device whose
 * friendly name matches in full, case included. A null pointer covers each way of coming back
 * empty-handed: no enumerator, no match, or a match that will not bind.
 */
#include "portwise/device_finder.h"

#include <string>

#include "com/factory.h"
#include "com/task_memory.h"
#include "media/guids.h"

namespace zun::portwise {
namespace {

bool NameIs(IMoniker* moniker, std::string_view wanted) {
  wchar_t* name = nullptr;
  if (FAILED(moniker->ReadProperty(L"FriendlyName", &name)) || name == nullptr) return false;
  const std::wstring_view have(name);
  bool same = have.size() == wanted.size();
  for (std::size_t i = 0; same && i < have.size(); ++i) {
    // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9 instead of sign-extending
    // it.
    same = have[i] == static_cast<wchar_t>(static_cast<unsigned char>(wanted[i]));
  }
  CoTaskMemFree(name);
  return same;
}

}  // namespace

zun::com::ComPtr<IUnknown> FindDeviceFilter(std::string_view friendly_name, REFCLSID category) {
  zun::com::ComPtr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              devices.PutVoid()))) {
    return nullptr;
  }
  zun::com::ComPtr<IEnumMoniker> monikers;
  // An empty category answers S_FALSE, which FAILED would let through.
  if (devices->CreateClassEnumerator(category, monikers.Put(), 0) != S_OK || !monikers) return nullptr;
  zun::com::ComPtr<IMoniker> moniker;
  while (monikers->Next(1, moniker.Put(), nullptr) == S_OK) {
    if (!NameIs(moniker.Get(), friendly_name)) continue;
    zun::com::ComPtr<IUnknown> filter;
    // A match that fails to bind ends the search; later devices are not tried.
    if (FAILED(moniker->BindToObject(IID_IUnknown, filter.PutVoid()))) return nullptr;
    return filter;
  }
  return nullptr;
}

}  // namespace zun::portwise
