// One way to send kernel-streaming property requests to a device, whatever carries them.
//
// A PropertyChannel delivers one request at a time to the device's driver and brings
// back the driver's status and the bytes it reported. Two transports exist:
//  - KernelDeviceChannel (ks/kernel_channel.h, library zun_ks): the driver runs in this
//    process under a stream-class host (kernel/stream_class.h) with the simulated card; for
//    the device host and tests.
//  - DeviceHostChannel (ks/device_host.h): the driver runs in the device host process,
//    reached over a Unix-domain socket in the per-user runtime directory.
// Clients do not use channels directly: they bind a device's filter (ks/ks_proxy.h) and
// call IKsPropertySet::Get/Set, or DeviceIoControl(IOCTL_KS_PROPERTY) on the handle that
// IKsObject gives.
#pragma once

#include "ks/structures.h"

namespace zun::ks {

// The status of a channel that cannot reach its device.
inline constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = static_cast<NTSTATUS>(0xC000009Du);

struct PropertyReply {
  NTSTATUS status = STATUS_SUCCESS;
  ULONG bytes = 0;  // the bytes the driver reported as transferred
};

class PropertyChannel {
 public:
  virtual ~PropertyChannel() = default;
  // `property` starts with a KSPROPERTY (set, id, GET or SET flag) and holds
  // `property_length` bytes in all; `data` is the property data, read by a SET and
  // written by a GET (and by a SET whose driver writes results back into it).
  virtual PropertyReply Property(const void* property, ULONG property_length, void* data, ULONG data_length) = 0;
};

}  // namespace zun::ks
