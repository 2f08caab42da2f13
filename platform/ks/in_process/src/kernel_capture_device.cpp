// Streams of a capture device on a stream-class host in this process.
#include "ks/kernel_capture_device.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <utility>

#include "kernel/irp.h"
#include "kernel/physical_memory.h"
#include "kernel/stream_class.h"
#include "ks/video_structures.h"

namespace zun::ks {
namespace {

// Runs capture streams against a stream-class device and exposes them as blocking readers.
// StartStream opens a stream, wraps it in a KernelCaptureStream and queues its buffers; each
// buffer then circles from the driver through the completion callback to the ready queue, to the
// reader in NextFrame, and back to the driver on the following call. The streams share a registry
// of those with a buffer outside the driver, on which WaitForReaders blocks. Input selection,
// analog writes and range queries are separate requests on the same device.
struct DecoderControlCommand {
  ULONG command;
  ULONG argument;
};

// The size of the image a format block describes (its sample size), at least one page.
ULONG FrameCapacity(const std::vector<UCHAR>& format) {
  KSDATAFORMAT header{};
  if (format.size() >= sizeof(header)) std::memcpy(&header, format.data(), sizeof(header));
  return std::max<ULONG>(header.SampleSize, static_cast<ULONG>(kernel::kPageSize));
}

// One buffer of a stream: the image on physical pages, the stream header and the frame
// information the driver writes behind it.
class StreamBuffer {
 public:
  explicit StreamBuffer(ULONG size) : size_(size) {
    // Rounded up because aligned_alloc wants a multiple of the alignment: with 4096-byte pages,
    // 5000 becomes 8192. The mapping and FrameExtent keep the unrounded size.
    const std::size_t rounded = (size + kernel::kPageSize - 1) / kernel::kPageSize * kernel::kPageSize;
    data_ = static_cast<UCHAR*>(std::aligned_alloc(kernel::kPageSize, rounded));
    mapping_ = std::make_unique<kernel::PhysicalMapping>(data_, size, kernel::PageLayout::kContiguous);
  }
  ~StreamBuffer() {
    // Members are destroyed after this body, so without the reset the mapping would outlive the
    // pages it covers.
    mapping_.reset();
    std::free(data_);
  }
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;

  // Rebuilds the header before each submission, which also wipes the previous frame's information.
  // Size covers the header plus the information behind it.
  KSSTREAM_HEADER* Prepare() {
    std::memset(header_, 0, sizeof(header_));
    auto* header = reinterpret_cast<KSSTREAM_HEADER*>(header_);
    header->Size = sizeof(header_);
    header->FrameExtent = size_;
    header->Data = data_;
    return header;
  }
  const KSSTREAM_HEADER& header() const { return *reinterpret_cast<const KSSTREAM_HEADER*>(header_); }
  template <typename T>
  T Info(ULONG offset) const {
    T value;
    std::memcpy(&value, header_ + sizeof(KSSTREAM_HEADER) + offset, sizeof(value));
    return value;
  }
  const UCHAR* data() const { return data_; }

 private:
  ULONG size_;
  UCHAR* data_ = nullptr;
  std::unique_ptr<kernel::PhysicalMapping> mapping_;
  alignas(8) UCHAR header_[sizeof(KSSTREAM_HEADER) + kVbiFrameInfoSize] = {};
};

class KernelCaptureStream final : public CaptureStream {
 public:
  KernelCaptureStream(kernel::StreamClassDevice& device, HW_STREAM_OBJECT* stream, ULONG frame_size,
                      std::shared_ptr<KernelCaptureDevice::Registry> registry)
      : device_(device), stream_(stream), registry_(std::move(registry)) {
    for (ULONG i = 0; i < KernelCaptureDevice::kBuffersPerStream; ++i) {
      buffers_.push_back(std::make_unique<StreamBuffer>(frame_size));
    }
    std::lock_guard lock(registry_->mutex);
    ++registry_->streams;
    registry_->waiting.insert(this);  // until it runs with all its buffers queued
    registry_->changed.notify_all();
  }

  // Stop comes first so that no buffer is submitted again and a blocked reader wakes. The wait is
  // needed because the callbacks use this object and its buffers; closing or freeing before
  // queued_ reaches zero would leave them with dead memory.
  ~KernelCaptureStream() override {
    Stop();
    // STOP cancels every queued request; each completes before the stream closes.
    device_.SetStreamState(*stream_, KSSTATE_STOP);
    {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [this] { return queued_ == 0; });
    }
    device_.CloseStream(stream_);
    std::lock_guard lock(registry_->mutex);
    registry_->waiting.erase(this);
    --registry_->streams;
    registry_->changed.notify_all();
  }

  // Buffers are queued in PAUSE so that they are with the driver before RUN begins. On failure the
  // caller drops the object, and the destructor stops and closes the stream.
  NTSTATUS Start() {
    NTSTATUS status = device_.SetStreamState(*stream_, KSSTATE_PAUSE).status;
    if (!NT_SUCCESS(status)) return status;
    for (std::size_t i = 0; i < buffers_.size(); ++i) Submit(i);
    status = device_.SetStreamState(*stream_, KSSTATE_RUN).status;
    std::lock_guard lock(mutex_);
    started_ = true;
    UpdateRegistry();
    return status;
  }

  // Serves one reader at a time, as taken_ is used without the lock. A stop wins over completed
  // buffers: frames still in ready_ are then not delivered. The copy can run outside the lock
  // because a popped index is neither queued nor ready until this method submits it again.
  bool NextFrame(UCHAR* buffer, ULONG capacity, FrameHeader* header) override {
    // The previous frame's buffer goes back to the driver once its reader comes back
    // for more: until then the reader is still busy with that frame.
    if (taken_) Submit(*std::exchange(taken_, std::nullopt));
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [this] { return stopped_ || !ready_.empty(); });
      if (stopped_) return false;
      index = ready_.front();
      ready_.pop_front();
    }
    const StreamBuffer& source = *buffers_[index];
    const KSSTREAM_HEADER& done = source.header();
    FrameHeader out;
    // A frame of 1000 bytes read with a capacity of 600 is cut to 600, and the header reports 600.
    out.data_used = std::min(done.DataUsed, capacity);
    out.options = done.OptionsFlags;
    out.presentation_time = done.PresentationTime.Time;
    out.duration = done.Duration;
    out.frame_flags = source.Info<ULONG>(ks_frame_info::kFrameFlags);
    out.picture_number = source.Info<LONGLONG>(ks_frame_info::kPictureNumber);
    out.drop_count = source.Info<LONGLONG>(ks_frame_info::kDropCount);
    if (buffer != nullptr) std::memcpy(buffer, source.data(), out.data_used);
    if (header != nullptr) *header = out;
    taken_ = index;
    return true;
  }

  void Stop() override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    done_.notify_all();
  }

 private:
  void Submit(std::size_t index) {
    {
      // Counted before the driver gets the buffer: a completion may run before SubmitData returns,
      // and its decrement would wrap queued_ below zero. The lock is dropped before submitting
      // because the callback takes it, possibly on this same thread.
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      ++queued_;
    }
    KSSTREAM_HEADER* header = buffers_[index]->Prepare();
    device_.SubmitData(*stream_, SRB_READ_DATA, header, [this, index](HW_STREAM_REQUEST_BLOCK& srb) {
      std::lock_guard lock(mutex_);
      --queued_;
      if (srb.Status == STATUS_SUCCESS) {
        ready_.push_back(index);
      } else {
        stopped_ = true;  // a refused buffer (or the stop) ends the stream
      }
      done_.notify_all();
      UpdateRegistry();
    });
    std::lock_guard lock(mutex_);
    UpdateRegistry();
  }

  // Called with mutex_ held: tells the field clock whether a buffer is outside the driver.
  void UpdateRegistry() {
    // With four buffers, three queued means one is still with the reader or ready for it, so the
    // stream counts as waiting; four queued on a started stream clears it. A stopped stream does
    // not hold up the clock.
    const bool waiting = !stopped_ && (!started_ || queued_ < buffers_.size());
    // Lock order is mutex_ and then the registry's mutex; taking mutex_ while holding the
    // registry's could deadlock.
    std::lock_guard lock(registry_->mutex);
    if (waiting) {
      registry_->waiting.insert(this);
    } else {
      registry_->waiting.erase(this);
    }
    registry_->changed.notify_all();
  }

  kernel::StreamClassDevice& device_;
  HW_STREAM_OBJECT* stream_;
  std::shared_ptr<KernelCaptureDevice::Registry> registry_;
  std::vector<std::unique_ptr<StreamBuffer>> buffers_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<std::size_t> ready_;
  std::optional<std::size_t> taken_;  // the buffer of the frame last handed out
  std::size_t queued_ = 0;
  bool started_ = false;  // running, with its first buffers queued
  bool stopped_ = false;
};

}  // namespace

std::unique_ptr<CaptureStream> KernelCaptureDevice::StartStream(ULONG number, const std::vector<UCHAR>& format,
                                                                NTSTATUS* status) {
  NTSTATUS ignored = STATUS_SUCCESS;
  if (status == nullptr) status = &ignored;
  if (format.size() < sizeof(KSDATAFORMAT)) {
    *status = STATUS_INVALID_PARAMETER;
    return nullptr;
  }
  HW_STREAM_OBJECT* stream = nullptr;
  *status = device_.OpenStream(number, reinterpret_cast<const KSDATAFORMAT*>(format.data()), &stream);
  if (!NT_SUCCESS(*status)) return nullptr;
  // The object owns the opened stream from here, so returning null after a failed Start still
  // closes it through the destructor.
  auto opened = std::make_unique<KernelCaptureStream>(device_, stream, FrameCapacity(format), registry_);
  *status = opened->Start();
  if (!NT_SUCCESS(*status)) return nullptr;
  return opened;
}

NTSTATUS KernelCaptureDevice::SelectInput(ULONG input) {
  DecoderControlCommand command{kSelectInputCommand, input};
  IRP irp{};
  irp.Stack.MajorFunction = IRP_MJ_PNP;
  irp.Stack.MinorFunction = IRP_MN_QUERY_INTERFACE;
  irp.Stack.QueryInterface.InterfaceType = &kDecoderControlInterface;
  irp.Stack.QueryInterface.Size = sizeof(command);
  irp.Stack.QueryInterface.Version = 1;
  // The command travels in the Interface pointer. It and the IRP are locals, so the request must
  // be finished with them when SendDeviceRequest returns.
  irp.Stack.QueryInterface.Interface = reinterpret_cast<INTERFACE*>(&command);
  return device_.SendDeviceRequest(SRB_UNKNOWN_DEVICE_COMMAND, &irp).status;
}

// Turns an asynchronous write into a blocking one: the callback stores the status and the caller
// waits for it. The header, the data copy and the callback's captures are locals, so returning
// before completion would leave dangling pointers.
NTSTATUS KernelCaptureDevice::WriteAnalogInput(const std::vector<UCHAR>& format, const std::vector<UCHAR>& data) {
  if (format.size() < sizeof(KSDATAFORMAT) || data.size() > kMaxAnalogInputLength) return STATUS_INVALID_PARAMETER;
  // The stream has one instance: writers take turns.
  std::lock_guard turn(analog_input_mutex_);
  HW_STREAM_OBJECT* stream = nullptr;
  NTSTATUS status =
      device_.OpenStream(kAnalogVideoInStreamNumber, reinterpret_cast<const KSDATAFORMAT*>(format.data()), &stream);
  if (!NT_SUCCESS(status)) return status;
  std::vector<UCHAR> bytes = data;
  KSSTREAM_HEADER header{};
  header.Size = sizeof(header);
  header.FrameExtent = static_cast<ULONG>(bytes.size());
  header.DataUsed = static_cast<ULONG>(bytes.size());
  header.Data = bytes.empty() ? nullptr : bytes.data();
  std::mutex mutex;
  std::condition_variable done;
  std::optional<NTSTATUS> written;
  device_.SubmitData(*stream, SRB_WRITE_DATA, &header, [&](HW_STREAM_REQUEST_BLOCK& srb) {
    std::lock_guard lock(mutex);
    written = srb.Status;
    done.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return written.has_value(); });
    status = *written;
  }
  device_.CloseStream(stream);
  return status;
}

std::vector<std::vector<UCHAR>> KernelCaptureDevice::StreamRanges(ULONG number) {
  std::vector<std::vector<UCHAR>> out;
  const std::vector<UCHAR>& descriptor = device_.StreamDescriptor();
  HW_STREAM_HEADER header{};
  if (descriptor.size() < sizeof(header)) return out;
  std::memcpy(&header, descriptor.data(), sizeof(header));
  // Entries lie back to back after the header, spaced by the size the descriptor states: with
  // 100-byte entries, stream 2 starts 200 bytes past the header.
  const std::size_t at = sizeof(header) + std::size_t{number} * header.SizeOfHwStreamInformation;
  if (number >= header.NumberOfStreams || header.SizeOfHwStreamInformation < sizeof(HW_STREAM_INFORMATION) ||
      at + sizeof(HW_STREAM_INFORMATION) > descriptor.size()) {
    return out;
  }
  HW_STREAM_INFORMATION info{};
  std::memcpy(&info, descriptor.data() + at, sizeof(info));
  const auto* ranges = static_cast<const KSDATARANGE* const*>(device_.ResolveDescriptor(info.StreamFormatsArray));
  if (ranges == nullptr) return out;
  for (ULONG i = 0; i < info.NumberOfFormatArrayEntries && i < kMaxCaptureRanges; ++i) {
    const auto* bytes = reinterpret_cast<const UCHAR*>(ranges[i]);
    // A FormatSize of 5000 is cut to 4096, the most DecodeRangeLength accepts, and one below
    // sizeof(KSDATARANGE) is raised to it.
    const ULONG size = std::clamp<ULONG>(ranges[i]->FormatSize, sizeof(KSDATARANGE), kMaxCaptureFormatLength);
    out.emplace_back(bytes, bytes + size);
  }
  return out;
}

// Returns true at once when no stream exists, since the set is then empty.
bool KernelCaptureDevice::WaitForReaders(unsigned timeout_ms) {
  std::unique_lock lock(registry_->mutex);
  return registry_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                     [this] { return registry_->waiting.empty(); });
}

// A stream counts from construction to destruction; one still queuing its first buffers is in the
// waiting set, so WaitForReaders holds the clock for it.
bool KernelCaptureDevice::WaitForStream(unsigned timeout_ms) {
  std::unique_lock lock(registry_->mutex);
  return registry_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                     [this] { return registry_->streams > 0; });
}

}  // namespace zun::ks
