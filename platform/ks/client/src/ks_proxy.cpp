/*
 * Lets callers reach a PropertyChannel through a filter's IKsPropertySet or through
 * DeviceIoControl on the filter's handle. The filter rebuilds each request with its own KSPROPERTY
 * header in front, while DeviceIoControl passes the caller's bytes on as they are. Both turn a
 * failed NTSTATUS into the same Win32 code, one wrapped in an HRESULT, the other left as the last
 * error. A set of handle addresses under one mutex links them: a filter enters it when built and
 * leaves it when destroyed.
 */
#include "ks/ks_proxy.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "media/base_filter.h"

namespace zun::ks {
namespace {

using zun::com::MakeGuid;

constexpr DWORD ERROR_NOT_FOUND_CODE = 1168;

// The live filters, so a handle is checked before it is used.
std::mutex& HandlesMutex() {
  static std::mutex mutex;
  return mutex;
}
// Touched only under HandlesMutex(). The addresses are compared, not followed, so any pointer can
// be looked up.
std::set<const void*>& LiveHandles() {
  static std::set<const void*> handles;
  return handles;
}

class KsFilter;

// What a filter's handle points at.
struct FilterHandle {
  PropertyChannel* channel;
};

// The kernel-streaming proxy's class.
constexpr CLSID CLSID_Proxy = MakeGuid("{17CCA71B-ECD7-11D0-B908-00A0C9223196}");

// A device's filter: a filter without pins that passes property requests to its channel.
class KsFilter final : public CBaseFilter, public IKsPropertySet, public IKsObject {
 public:
  explicit KsFilter(std::shared_ptr<PropertyChannel> channel)
      : CBaseFilter(L"KsFilter", nullptr, &filter_lock_, CLSID_Proxy),
        channel_(std::move(channel)),
        handle_{channel_.get()} {
    std::lock_guard lock(HandlesMutex());
    LiveHandles().insert(&handle_);
  }
  ~KsFilter() override {
    // Runs before the members are destroyed, so the address leaves the set while channel_ still
    // holds the channel.
    std::lock_guard lock(HandlesMutex());
    LiveHandles().erase(&handle_);
  }

  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), object);
    if (riid == IID_IKsObject) return GetInterface(static_cast<IKsObject*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
  }

  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

  HRESULT Set(REFGUID set, DWORD id, LPVOID instance_data, DWORD instance_length, LPVOID property_data,
              DWORD data_length) override {
    DWORD returned = 0;
    return Send(set, id, KSPROPERTY_TYPE_SET, instance_data, instance_length, property_data, data_length, &returned);
  }

  HRESULT Get(REFGUID set, DWORD id, LPVOID instance_data, DWORD instance_length, LPVOID property_data,
              DWORD data_length, DWORD* returned) override {
    DWORD ignored = 0;
    // Send writes the count without a null check, so a caller that passes no `returned` needs a
    // local in its place.
    return Send(set, id, KSPROPERTY_TYPE_GET, instance_data, instance_length, property_data, data_length,
                returned != nullptr ? returned : &ignored);
  }

  HRESULT QuerySupported(REFGUID, DWORD, DWORD* support) override {
    if (support != nullptr) *support = 0;
    return E_NOTIMPL;
  }

  HANDLE KsGetObjectHandle() override { return &handle_; }

 private:
  HRESULT Send(REFGUID set, DWORD id, ULONG flags, LPVOID instance_data, DWORD instance_length, LPVOID data,
               DWORD data_length, DWORD* returned) {
    if (instance_length > 0 && instance_data == nullptr) return E_POINTER;
    if (data_length > 0 && data == nullptr) return E_POINTER;
    // Short instance data is padded with zeros, and the header then overwrites the front. With a
    // 24-byte KSPROPERTY, 32 bytes of instance data keep only their last 8, and 4 bytes become a
    // 24-byte request that is all header.
    std::vector<UCHAR> property(std::max<std::size_t>(instance_length, sizeof(KSPROPERTY)), 0);
    if (instance_length > 0) std::memcpy(property.data(), instance_data, instance_length);
    const KSPROPERTY header{set, id, flags};
    std::memcpy(property.data(), &header, sizeof(header));
    const PropertyReply reply =
        channel_->Property(property.data(), static_cast<ULONG>(property.size()), data, data_length);
    *returned = reply.bytes;
    if (NT_SUCCESS(reply.status)) return S_OK;
    return HRESULT_FROM_WIN32(Win32ErrorOfStatus(reply.status));
  }

  CCritSec filter_lock_;
  // Must stay declared before handle_, whose initializer reads it: members are initialized in
  // declaration order.
  std::shared_ptr<PropertyChannel> channel_;
  FilterHandle handle_;
};

}  // namespace

// A failure without a case of its own becomes ERROR_GEN_FAILURE. An absent host's
// STATUS_DEVICE_NOT_CONNECTED becomes ERROR_NOT_READY, which Send returns as 0x80070015.
DWORD Win32ErrorOfStatus(NTSTATUS status) {
  if (NT_SUCCESS(status)) return ERROR_SUCCESS;
  switch (status) {
    case STATUS_INVALID_PARAMETER:
      return ERROR_INVALID_PARAMETER;
    case STATUS_BUFFER_TOO_SMALL:
      return ERROR_INSUFFICIENT_BUFFER;
    case STATUS_NOT_FOUND:
      return ERROR_NOT_FOUND_CODE;
    case STATUS_NOT_IMPLEMENTED:
      return ERROR_INVALID_FUNCTION;
    case STATUS_NOT_SUPPORTED:
      return ERROR_NOT_SUPPORTED;
    case STATUS_NO_SUCH_DEVICE:
      return ERROR_FILE_NOT_FOUND;
    case STATUS_DEVICE_NOT_CONNECTED:
      return ERROR_NOT_READY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// The caller owns the one reference added here; a null channel gives null and no filter.
IUnknown* CreateKsFilter(std::shared_ptr<PropertyChannel> channel) {
  if (channel == nullptr) return nullptr;
  auto* filter = new KsFilter(std::move(channel));
  IUnknown* unknown = filter->GetInner();
  unknown->AddRef();
  return unknown;
}

}  // namespace zun::ks

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_length, LPVOID out, DWORD out_length,
                     LPDWORD returned, LPOVERLAPPED) {
  using zun::ks::FilterHandle;
  if (returned != nullptr) *returned = 0;
  zun::ks::PropertyChannel* channel = nullptr;
  {
    std::lock_guard lock(zun::ks::HandlesMutex());
    // The cast pointer is followed only if its address is in the set, so an unknown handle ends as
    // ERROR_INVALID_HANDLE without being read.
    if (zun::ks::LiveHandles().count(device) != 0) channel = static_cast<FilterHandle*>(device)->channel;
  }
  if (channel == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (code != IOCTL_KS_PROPERTY) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  // A null output buffer is accepted only with a length of zero.
  if (in == nullptr || in_length < sizeof(KSPROPERTY) || (out == nullptr && out_length > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const zun::ks::PropertyReply reply = channel->Property(in, in_length, out, out_length);
  if (returned != nullptr) *returned = reply.bytes;
  if (!NT_SUCCESS(reply.status)) {
    SetLastError(zun::ks::Win32ErrorOfStatus(reply.status));
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
