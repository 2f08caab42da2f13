// Until the kernel-streaming layer is part of the build no filter offers the property-set
// interface, so nothing binds.
#include "property_port.h"

namespace portwise {

bool PropertyPort::Bind(zun::com::ComPtr<IBaseFilter>) { return false; }

void PropertyPort::Release() {
  properties_.Reset();
  filter_.Reset();
}

bool PropertyPort::bound() const { return static_cast<bool>(properties_); }

HRESULT PropertyPort::Set(REFGUID, ULONG, void*, ULONG) { return E_HANDLE; }
HRESULT PropertyPort::Get(REFGUID, ULONG, void*, ULONG) { return E_HANDLE; }

}  // namespace portwise
