/*
 * Passes a property request to the device in this process and returns its status and byte count;
 * one too short for a KSPROPERTY is refused without reaching it.
 */
#include "ks/kernel_channel.h"

#include "kernel/stream_class.h"

namespace zun::ks {

PropertyReply KernelDeviceChannel::Property(const void* property, ULONG property_length, void* data,
                                            ULONG data_length) {
  if (property == nullptr || property_length < sizeof(KSPROPERTY)) return {STATUS_BUFFER_TOO_SMALL, 0};
  const kernel::RequestResult result =
      device_.DeviceProperty(static_cast<const KSPROPERTY*>(property), property_length, data, data_length);
  return {result.status, result.bytes};
}

}  // namespace zun::ks
