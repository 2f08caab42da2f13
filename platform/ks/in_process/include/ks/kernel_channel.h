// Property requests to a device of a stream-class host in this process: the driver and
// the simulated card run here (the device host, and tests that link them in-process).
#pragma once

#include "ks/channel.h"

namespace zun::kernel {
class StreamClassDevice;
}

namespace zun::ks {

// Requests to a device of a stream-class host in this process. The host must outlive the
// channel; requests from several threads are passed on as they come (the driver
// serialises them itself).
class KernelDeviceChannel final : public PropertyChannel {
 public:
  explicit KernelDeviceChannel(kernel::StreamClassDevice& device) : device_(device) {}
  PropertyReply Property(const void* property, ULONG property_length, void* data, ULONG data_length) override;

 private:
  kernel::StreamClassDevice& device_;
};

}  // namespace zun::ks
