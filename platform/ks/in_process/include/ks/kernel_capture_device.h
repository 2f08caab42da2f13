// The capture device's streams on a stream-class host in this process: the driver and the
// simulated card run here, the streams' buffers live on physical pages of this process
// (the device host, and tests that link them in-process).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "ks/capture_device.h"

namespace zun::kernel {
class StreamClassDevice;
}

namespace zun::ks {

// Streams of a device of a stream-class host in this process. The host must outlive the
// object and its streams.
class KernelCaptureDevice final : public CaptureDevice {
 public:
  static constexpr ULONG kBuffersPerStream = 4;

  explicit KernelCaptureDevice(kernel::StreamClassDevice& device) : device_(device) {}
  std::unique_ptr<CaptureStream> StartStream(ULONG number, const std::vector<UCHAR>& format, NTSTATUS* status) override;
  NTSTATUS SelectInput(ULONG input) override;
  NTSTATUS WriteAnalogInput(const std::vector<UCHAR>& format, const std::vector<UCHAR>& data) override;
  std::vector<std::vector<UCHAR>> StreamRanges(ULONG number) override;

  // Waits until every running stream has all its buffers with the driver again (its
  // reader has taken every frame), or `timeout_ms` of real time went by; false then.
  // Whoever drives the field clock calls it before each field to capture in lockstep
  // with the readers, so no frame is lost for want of a buffer.
  bool WaitForReaders(unsigned timeout_ms);
  // Waits up to `timeout_ms` of real time until a stream runs; whether one runs.
  bool WaitForStream(unsigned timeout_ms);

  // For the streams: their buffer counts changed.
  struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<const void*> waiting;  // streams with a buffer outside the driver
    std::size_t streams = 0;
  };

 private:
  kernel::StreamClassDevice& device_;
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  std::mutex analog_input_mutex_;
};

}  // namespace zun::ks
