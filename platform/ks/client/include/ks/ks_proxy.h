// The kernel-streaming proxy as user-mode code meets it: a device's filter (a media
// filter without pins) answers IKsPropertySet and IKsObject, and DeviceIoControl(IOCTL_KS_PROPERTY) on the IKsObject
// handle sends a request as it stands. Both go through the filter's PropertyChannel.
//
// IKsPropertySet::Set and ::Get build the property buffer from the instance data: a copy
// of it (at least the 24 bytes of a KSPROPERTY) whose first 24 bytes are overwritten with
// the set, the id and the direction. A block that carries its own header area, as the
// board-I/O blocks do, therefore travels as property and data buffers of equal length.
// Results are HRESULTs made from the Win32 error of the driver's status.
#pragma once

#include <memory>

#include "com/unknown.h"
#include "ks/channel.h"
#include "win/types.h"

inline constexpr IID IID_IKsPropertySet = zun::com::MakeGuid("{31EFAC30-515C-11D0-A9AA-00AA0061BE93}");
inline constexpr IID IID_IKsObject = zun::com::MakeGuid("{423C13A2-2070-11D0-9EF7-00AA00A216A1}");

// CTL_CODE(FILE_DEVICE_KS, 0, METHOD_NEITHER, FILE_ANY_ACCESS).
inline constexpr DWORD IOCTL_KS_PROPERTY = 0x002F0003;

struct IKsPropertySet : IUnknown {
  static constexpr const IID& iid = IID_IKsPropertySet;
  virtual HRESULT Set(REFGUID set, DWORD id, LPVOID instance_data, DWORD instance_length, LPVOID property_data,
                      DWORD data_length) = 0;
  virtual HRESULT Get(REFGUID set, DWORD id, LPVOID instance_data, DWORD instance_length, LPVOID property_data,
                      DWORD data_length, DWORD* returned) = 0;
  // Which directions (KSPROPERTY_SUPPORT_GET 1, KSPROPERTY_SUPPORT_SET 2) the item serves;
  // E_NOTIMPL: the channel does not carry support queries.
  virtual HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support) = 0;
};

struct IKsObject : IUnknown {
  static constexpr const IID& iid = IID_IKsObject;
  // The filter's handle for DeviceIoControl; owned by the filter, valid while it lives.
  virtual HANDLE KsGetObjectHandle() = 0;
};

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// IOCTL_KS_PROPERTY on a handle from IKsObject: `in` is the property buffer, `out` the
// data buffer. FALSE with GetLastError() set on failure (ERROR_INVALID_HANDLE for a
// handle that is not a live filter's, ERROR_INVALID_FUNCTION for another code).
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_length, LPVOID out, DWORD out_length,
                     LPDWORD returned, LPOVERLAPPED overlapped);

namespace zun::ks {

// The Win32 error of a driver status, as the proxy reports it.
DWORD Win32ErrorOfStatus(NTSTATUS status);

// A filter object over `channel`: a pinless IBaseFilter that answers IKsPropertySet and
// IKsObject. The caller owns the one reference returned.
IUnknown* CreateKsFilter(std::shared_ptr<PropertyChannel> channel);

}  // namespace zun::ks
