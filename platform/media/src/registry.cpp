/*
 * Holds the process-wide tables of filters, devices and device providers, and shows the devices
 * through COM enumeration. CreateClassEnumerator gathers the devices of a category with DevicesOf,
 * from the table and from the providers, and gives them to a CEnumDevices, whose Next wraps them
 * one by one in monikers. A moniker then reads the device's properties or creates the object
 * behind it. The tables share one mutex, and results leave as copies, so callers work on them
 * without the lock.
 */
#include "media/registry.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "com/factory.h"
#include "com/ptr.h"
#include "com/task_memory.h"

namespace zun::media {
namespace {

// The lists are vectors, so entries come back in order of registration. The two counters hold the
// last id given out; unregistering does not lower them, so a stale id does not match a newer
// entry.
struct Registries {
  std::mutex mutex;
  std::vector<FilterRegistration> filters;
  std::vector<std::pair<unsigned long, DeviceRegistration>> devices;
  unsigned long last_device = 0;
  std::vector<std::pair<unsigned long, DeviceProvider>> providers;
  unsigned long last_provider = 0;
};

// Built on first use, so registrations made by static objects in other source files find it ready
// whatever the initialization order.
Registries& Instance() {
  static Registries registries;
  return registries;
}

}  // namespace

// An earlier entry with the same class id is replaced, and the filter moves to the end of the
// list.
void RegisterFilter(const FilterRegistration& filter) {
  Registries& r = Instance();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.filters, [&](const FilterRegistration& f) { return f.clsid == filter.clsid; });
  r.filters.push_back(filter);
}

bool UnregisterFilter(REFCLSID clsid) {
  Registries& r = Instance();
  std::lock_guard lock(r.mutex);
  return std::erase_if(r.filters, [&](const FilterRegistration& f) { return f.clsid == clsid; }) != 0;
}

std::vector<FilterRegistration> RegisteredFilters() {
  Registries& r = Instance();
  std::lock_guard lock(r.mutex);
  return r.filters;
}

std::optional<FilterRegistration> FindRegisteredFilter(REFCLSID clsid) {
  Registries& r = Instance();
  std::lock_guard lock(r.mutex);
  for (const FilterRegistration& f : r.filters) {
    if (f.clsid == clsid) return f;
  }
  return std::nullopt;
}

// An empty type list takes everything, and GUID_NULL on either side matches whatever the other
// says. Major and minor have to match in the same entry: a pin listing (A, x) and (B, y) does not
// take (A, y).
bool PinTakesType(const PinRegistration& pin, const GUID& major, const GUID& minor) {
  if (pin.media_types.empty()) return true;
  return std::any_of(pin.media_types.begin(), pin.media_types.end(), [&](const PinMediaType& t) {
    return (t.major == GUID_NULL || major == GUID_NULL || t.major == major) &&
           (t.minor == GUID_NULL || minor == GUID_NULL || t.minor == minor);
  });
}

// Keeps the registration for the lifetime of the scope object, remembering just the class id that
// the destructor needs.
FilterRegistrationScope::FilterRegistrationScope(FilterRegistration filter) : clsid_(filter.clsid) {
  RegisterFilter(filter);
}

FilterRegistrationScope::~FilterRegistrationScope() {
  UnregisterFilter(clsid_);
}

unsigned long RegisterDevice(DeviceRegistration device) {
  Registries& r = Instance();
  std::lock_guard lock(r.mutex);
  // Written over what the caller may have put there, so that ReadProperty(L"FriendlyName") agrees
  // with friendly_name.
  device.properties[L"FriendlyName"] = device.friendly_name;
  r.devices.emplace_back(++r.last_device, std::move(device));
  return r.last_device;
}

void UnregisterDevice(unsigned long id) {
  Registries& r = Instance();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.devices, [id](const auto& entry) { return entry.first == id; });
}

unsigned long RegisterDeviceProvider(DeviceProvider provider) {
  Registries& r = Instance();
  std::lock_guard lock(r.mutex);
  r.providers.emplace_back(++r.last_provider, std::move(provider));
  return r.last_provider;
}

// A DevicesOf call already under way holds its own copy of the provider and may still call it
// after this returns.
void UnregisterDeviceProvider(unsigned long id) {
  Registries& r = Instance();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.providers, [id](const auto& entry) { return entry.first == id; });
}

namespace {

std::vector<DeviceRegistration> DevicesOf(REFCLSID category) {
  Registries& r = Instance();
  std::vector<DeviceRegistration> found;
  std::vector<DeviceProvider> providers;
  {
    std::lock_guard lock(r.mutex);
    for (const auto& [id, device] : r.devices) {
      if (device.category == category) found.push_back(device);
    }
    for (const auto& [id, provider] : r.providers) providers.push_back(provider);
  }
  // Providers are asked without the lock: they may take time and register devices.
  for (const DeviceProvider& provider : providers) {
    for (DeviceRegistration& device : provider(category)) {
      // A provider may answer with devices of other categories; those are left out.
      if (!(device.category == category)) continue;
      device.properties[L"FriendlyName"] = device.friendly_name;
      found.push_back(std::move(device));
    }
  }
  return found;
}

class CDeviceMoniker final : public CUnknown, public IMoniker {
 public:
  explicit CDeviceMoniker(DeviceRegistration device)
      : CUnknown(L"Device moniker", nullptr), device_(std::move(device)) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }

  // The device's own create function goes first; without one, the class id is created through COM.
  HRESULT BindToObject(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (device_.create) return device_.create(riid, object);
    return CoCreateInstance(device_.clsid, nullptr, CLSCTX_INPROC_SERVER, riid, object);
  }

  // The caller owns the returned text and frees it with CoTaskMemFree; an unknown name gives
  // E_INVALIDARG and a null value.
  HRESULT ReadProperty(const wchar_t* name, wchar_t** value) override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    *value = nullptr;
    auto found = device_.properties.find(name);
    if (found == device_.properties.end()) return E_INVALIDARG;
    const std::wstring& text = found->second;
    *value = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (*value == nullptr) return E_OUTOFMEMORY;
    text.copy(*value, text.size());
    (*value)[text.size()] = L'\0';
    return S_OK;
  }

 private:
  DeviceRegistration device_;
};

// Walks a private snapshot: devices registered or removed later do not show up in it, and Clone
// copies both the list and the place reached.
class CEnumDevices final : public CUnknown, public IEnumMoniker {
 public:
  CEnumDevices(std::vector<DeviceRegistration> devices, ULONG position)
      : CUnknown(L"Device enumerator", nullptr), devices_(std::move(devices)), position_(position) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IEnumMoniker) return GetInterface(static_cast<IEnumMoniker*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override {
    if (monikers == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG got = 0;
    while (got < count && position_ < devices_.size()) {
      auto* moniker = new CDeviceMoniker(devices_[position_++]);
      GetInterface(static_cast<IMoniker*>(moniker), reinterpret_cast<void**>(&monikers[got++]));
    }
    if (fetched) *fetched = got;
    // Fewer than asked for is S_FALSE: with 3 devices, Next(2) twice fetches 2 and then 1.
    return got == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    position_ = std::min<std::size_t>(devices_.size(), position_ + count);
    return position_ < devices_.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumMoniker** copy) override {
    if (copy == nullptr) return E_POINTER;
    return GetInterface(static_cast<IEnumMoniker*>(new CEnumDevices(devices_, position_)),
                        reinterpret_cast<void**>(copy));
  }

 private:
  std::vector<DeviceRegistration> devices_;
  std::size_t position_;
};

class CSystemDeviceEnum final : public CUnknown, public ICreateDevEnum {
 public:
  explicit CSystemDeviceEnum(IUnknown* outer) : CUnknown(L"System device enumerator", outer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD) override {
    if (monikers == nullptr) return E_POINTER;
    *monikers = nullptr;
    std::vector<DeviceRegistration> devices = DevicesOf(category);
    // No devices is S_FALSE with a null enumerator, so a caller that tests SUCCEEDED alone must
    // check the pointer too.
    if (devices.empty()) return S_FALSE;
    return GetInterface(static_cast<IEnumMoniker*>(new CEnumDevices(std::move(devices), 0)),
                        reinterpret_cast<void**>(monikers));
  }
  static CUnknown* Create(IUnknown* outer, HRESULT*) { return new CSystemDeviceEnum(outer); }
};

// Its construction ties the class id to Create; nothing else here refers to it.
const zun::com::ClassRegistration device_enum_class{CLSID_SystemDeviceEnum, L"System device enumerator",
                                                    &CSystemDeviceEnum::Create};

}  // namespace
}  // namespace zun::media
