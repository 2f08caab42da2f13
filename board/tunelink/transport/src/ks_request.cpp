// The kernel-streaming request on the capture filter's handle, and the handle itself.
#include "com/ptr.h"
#include "ks/ks_proxy.h"
#include "tunelink/board_io_transport.h"

namespace zun::tunelink {

// The block goes as both the property buffer and the data buffer. Requests of this
// layer complete before DeviceIoControl returns, so there is never a pending answer to
// wait for.
HRESULT KsPropertyIoctl(HANDLE handle, void* block, ULONG size) {
  DWORD returned = 0;
  if (DeviceIoControl(handle, IOCTL_KS_PROPERTY, block, size, block, size, &returned, nullptr)) return S_OK;
  const DWORD error = GetLastError();
  return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

HANDLE GetFilterHandle(IUnknown* filter) {
  if (filter == nullptr) return nullptr;
  zun::com::ComPtr<IKsObject> object;
  if (FAILED(filter->QueryInterface(IID_IKsObject, object.PutVoid()))) return nullptr;
  return object->KsGetObjectHandle();
}

}  // namespace zun::tunelink
