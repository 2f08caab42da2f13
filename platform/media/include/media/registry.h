// The filter registry and the device registry of the process.
//
// A filter's registration (name, CLSID, merit, pins and their media types) is kept as
// data: the graph's Render and Connect pick registered filters by it, in order of merit,
// and tests read it back. A plug-in registers its filters when it is loaded (or from its
// DllRegisterServer) and removes them when it goes. Devices are entries of a category
// (video capture, audio capture, kernel-streaming capture, crossbar) with a friendly
// name; the system device enumerator lists them and binds them to their filters.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "media/interfaces.h"

inline constexpr DWORD MERIT_PREFERRED = 0x800000;
inline constexpr DWORD MERIT_NORMAL = 0x600000;
inline constexpr DWORD MERIT_UNLIKELY = 0x400000;
inline constexpr DWORD MERIT_DO_NOT_USE = 0x200000;  // never picked by Render or Connect
inline constexpr DWORD MERIT_SW_COMPRESSOR = 0x100000;
inline constexpr DWORD MERIT_HW_COMPRESSOR = 0x100050;

namespace zun::media {

struct PinMediaType {
  GUID major;  // GUID_NULL: any
  GUID minor;  // GUID_NULL: any
};

struct PinRegistration {
  std::wstring name;
  bool rendered = false;
  bool output = false;
  bool zero = false;
  bool many = false;
  CLSID connects_to_filter = CLSID_NULL;
  std::wstring connects_to_pin;
  std::vector<PinMediaType> media_types;
};

struct FilterRegistration {
  CLSID clsid;
  std::wstring name;
  DWORD merit = MERIT_NORMAL;
  std::vector<PinRegistration> pins;
};

// Adds a filter, replacing an earlier registration of the same CLSID.
void RegisterFilter(const FilterRegistration& filter);
// False when the CLSID was not registered.
bool UnregisterFilter(REFCLSID clsid);
std::vector<FilterRegistration> RegisteredFilters();
std::optional<FilterRegistration> FindRegisteredFilter(REFCLSID clsid);

// Whether a registered input pin takes `type` (GUID_NULL in the registration matches any).
bool PinTakesType(const PinRegistration& pin, const GUID& major, const GUID& minor);

// Registers a filter for the lifetime of this object.
class FilterRegistrationScope {
 public:
  explicit FilterRegistrationScope(FilterRegistration filter);
  ~FilterRegistrationScope();
  FilterRegistrationScope(const FilterRegistrationScope&) = delete;
  FilterRegistrationScope& operator=(const FilterRegistrationScope&) = delete;

 private:
  CLSID clsid_;
};

// Makes the filter of a device; when empty the device's CLSID is created in process.
using DeviceCreateFunction = std::function<HRESULT(REFIID riid, void** object)>;

struct DeviceRegistration {
  GUID category;
  std::wstring friendly_name;
  CLSID clsid = CLSID_NULL;
  DeviceCreateFunction create;
  // Further texts of the device's property bag ("FriendlyName" is always there).
  std::map<std::wstring, std::wstring> properties;
};

// Adds a device entry; returns its id for UnregisterDevice. Entries of a category are
// listed in the order they were registered.
unsigned long RegisterDevice(DeviceRegistration device);
void UnregisterDevice(unsigned long id);

// A provider lists the devices of a category each time the device enumerator is asked,
// for devices that come and go outside the process (a device host that runs or not).
// The enumerator lists the registered devices of a category first, then each provider's
// in the order the providers were registered.
using DeviceProvider = std::function<std::vector<DeviceRegistration>(REFCLSID category)>;
unsigned long RegisterDeviceProvider(DeviceProvider provider);
void UnregisterDeviceProvider(unsigned long id);

// Registers a device for the lifetime of this object.
class DeviceRegistrationScope {
 public:
  explicit DeviceRegistrationScope(DeviceRegistration device) : id_(RegisterDevice(std::move(device))) {}
  ~DeviceRegistrationScope() { UnregisterDevice(id_); }
  DeviceRegistrationScope(const DeviceRegistrationScope&) = delete;
  DeviceRegistrationScope& operator=(const DeviceRegistrationScope&) = delete;

 private:
  unsigned long id_;
};

}  // namespace zun::media
