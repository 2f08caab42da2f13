// The kernel-streaming request and the filter's kernel handle. The kernel-streaming layer
// that carries them to the driver is not part of the build yet: until it is, every
// request fails with "not supported" and no filter has a handle.
#include "tunelink/board_io_transport.h"

namespace tunelink {

HRESULT KsPropertyIoctl(HANDLE, void*, ULONG) { return HRESULT_FROM_WIN32(50 /* ERROR_NOT_SUPPORTED */); }

HANDLE GetFilterHandle(IBaseFilter*) { return nullptr; }

}  // namespace tunelink
