/*
 * Holds one filter together with its property-set interface and sends requests through it. Until
 * Bind succeeds, and again after Release, Set and Get answer E_HANDLE without touching the block.
 */
#include "property_port.h"

#include "ks/ks_proxy.h"

namespace zun::portwise {

bool PropertyPort::Bind(zun::com::ComPtr<IUnknown> filter) {
  Release();
  if (!filter) return false;
  zun::com::ComPtr<IKsPropertySet> properties;
  if (FAILED(filter->QueryInterface(IID_IKsPropertySet, properties.PutVoid()))) return false;
  filter_ = std::move(filter);
  properties_ = std::move(properties);
  return true;
}

void PropertyPort::Release() {
  properties_.Reset();
  filter_.Reset();
}

bool PropertyPort::bound() const {
  return static_cast<bool>(properties_);
}

HRESULT PropertyPort::Set(REFGUID set, ULONG id, void* block, ULONG size) {
  if (!properties_) return E_HANDLE;
  return properties_->Set(set, id, block, size, block, size);
}

HRESULT PropertyPort::Get(REFGUID set, ULONG id, void* block, ULONG size) {
  if (!properties_) return E_HANDLE;
  // The call needs somewhere to report the byte count; callers get only the HRESULT.
  DWORD returned = 0;
  return properties_->Get(set, id, block, size, block, size, &returned);
}

}  // namespace zun::portwise
