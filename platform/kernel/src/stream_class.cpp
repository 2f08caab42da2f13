/*
 * Plays the class driver for a stream minidriver: it builds request blocks, hands them to the
 * minidriver's entry points and matches the completions that come back. Send blocks its caller
 * until Complete marks the block in outstanding_, whereas SubmitData does not wait and ends in a
 * callback. A header in front of the device extension leads the minidriver's calls back to their
 * StreamClassDevice. mutex_ guards the request tables and is released before minidriver code or
 * callbacks run. Start must succeed before streams can be opened or device properties reached.
 */
#include "kernel/stream_class.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/fault.h"
#include "kernel/interrupt.h"
#include "kernel/irql.h"
#include "kernel/time.h"

namespace zun::kernel {
namespace {

// The device extension is preceded by a header that leads back to its device.
struct ExtensionHeader {
  StreamClassDevice* device;
  std::uint64_t magic;
};
// Marks a header as live. The constructor writes it, the destructor clears it, and FromExtension
// returns no device unless it matches.
constexpr std::uint64_t kExtensionMagic = 0x5A554E5354524D43ull;
constexpr std::size_t kHeaderSlots = 2;  // max_align_t slots in front of the extension
static_assert(sizeof(ExtensionHeader) <= kHeaderSlots * sizeof(std::max_align_t));

constexpr DESCRIPTOR_ADDRESS kDescriptorBase = 0x00100000;
constexpr DESCRIPTOR_ADDRESS kDescriptorStep = 0x1000;

// How long a sender waits for a completion before it calls the request lost.
constexpr auto kCompletionLimit = std::chrono::seconds(30);

// Request extensions and stream extensions in max_align_t slots.
std::vector<std::max_align_t> ExtensionStorage(ULONG size) {
  // Rounds up and adds one slot, so even a size of zero yields a usable pointer. With 16-byte
  // slots, 40 bytes take 3 + 1 = 4 slots. The slots start zeroed.
  return std::vector<std::max_align_t>((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t) + 1);
}

// The pages the bytes [data, data + length) touch.
ULONG PagesTouched(const void* data, ULONG length) {
  if (data == nullptr || length == 0) return 0;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Subtracts the page number of the first byte from that of the last. With 4096-byte pages, 2
  // bytes at page offset 4095 give 4096 / 4096 - 4095 / 4096 + 1 = 2 pages.
  return static_cast<ULONG>((start + length - 1) / kPageSize - start / kPageSize + 1);
}

}  // namespace

// A data request in flight: its block, its extension and whom to tell.
struct StreamClassDevice::DataRequest {
  // The address of this block is the key in data_requests_ and what the minidriver holds, so the
  // request lives behind a shared_ptr and is not moved.
  HW_STREAM_REQUEST_BLOCK srb{};
  std::vector<std::max_align_t> extension;
  // Called by Complete with the finished block; may be empty.
  DataCompletion done;
};

// An open stream: the object the minidriver fills and its extension.
struct StreamClassDevice::OpenStreamRecord {
  // Callers use the address of this object as their stream handle. Each record is allocated on its
  // own, so the address survives growth of streams_.
  HW_STREAM_OBJECT object{};
  std::vector<std::max_align_t> extension;
};

MasterClock::MasterClock() {
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  start_ = now.QuadPart;
}

ULONGLONG MasterClock::StreamTime() const {
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  // If the system clock is set back past the start, the difference is negative; clamping it first
  // keeps the unsigned conversion from producing a huge time.
  return static_cast<ULONGLONG>(std::max<LONGLONG>(0, now.QuadPart - start_));
}

StreamClassDevice::StreamClassDevice(const DRIVER_OBJECT& driver, const DeviceResources& resources)
    : driver_(driver.Registration), resources_(resources) {
  // The extension size is rounded up to whole slots behind the header: with 16-byte slots, 100
  // bytes need 2 + 7 = 9.
  const std::size_t slots =
      kHeaderSlots + (driver_.DeviceExtensionSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  extension_storage_ = std::make_unique<std::max_align_t[]>(slots);
  std::memset(extension_storage_.get(), 0, slots * sizeof(std::max_align_t));
  auto* header = reinterpret_cast<ExtensionHeader*>(extension_storage_.get());
  header->device = this;
  header->magic = kExtensionMagic;
  // The minidriver sees only this pointer. FromExtension steps back by the same kHeaderSlots, so
  // both places must agree.
  extension_ = extension_storage_.get() + kHeaderSlots;
  if (driver_.DmaBufferSize != 0) {
    // The common buffer is physically contiguous, as the class allocates it.
    const std::size_t rounded = (driver_.DmaBufferSize + kPageSize - 1) / kPageSize * kPageSize;
    // The allocation is rounded to whole pages, as aligned_alloc requires, but the mapping below
    // covers just the size the driver asked for.
    dma_buffer_ = static_cast<PUCHAR>(std::aligned_alloc(kPageSize, rounded));
    std::memset(dma_buffer_, 0, rounded);
    dma_mapping_ = std::make_unique<PhysicalMapping>(dma_buffer_, driver_.DmaBufferSize, PageLayout::kContiguous);
  }
}

StreamClassDevice::~StreamClassDevice() {
  // Streams are closed while the device is still initialized, and their objects are freed only
  // after the minidriver has seen each close. Stop then uninitializes the device.
  for (auto& stream : streams_) SendStreamClose(stream->object);
  streams_.clear();
  Stop();
  auto* header = reinterpret_cast<ExtensionHeader*>(extension_storage_.get());
  // From here FromExtension no longer recognizes the extension, so a notification cannot reach a
  // device that is being torn down.
  header->magic = 0;
  // The mapping describes the DMA buffer, so it goes before the memory is freed.
  dma_mapping_.reset();
  std::free(dma_buffer_);
}

// The outcome is dropped; only the destructor's path uses this, where nothing could act on a
// failure.
void StreamClassDevice::SendStreamClose(HW_STREAM_OBJECT& object) {
  HW_STREAM_REQUEST_BLOCK srb{};
  srb.Command = SRB_CLOSE_STREAM;
  srb.StreamObject = &object;
  Send(srb, driver_.HwReceivePacket);
}

NTSTATUS StreamClassDevice::OpenStream(ULONG stream_number, const KSDATAFORMAT* format, HW_STREAM_OBJECT** stream) {
  *stream = nullptr;
  if (!started_) return STATUS_NO_SUCH_DEVICE;
  // The record exists before the request because the minidriver fills the object while handling
  // it. If the open fails, the record is freed and *stream stays null.
  auto record = std::make_unique<OpenStreamRecord>();
  record->extension = ExtensionStorage(driver_.PerStreamExtensionSize);
  record->object.SizeOfThisPacket = sizeof(HW_STREAM_OBJECT);
  record->object.StreamNumber = stream_number;
  record->object.HwStreamExtension = record->extension.data();
  record->object.HwDeviceExtension = extension_;
  HW_STREAM_REQUEST_BLOCK srb{};
  srb.Command = SRB_OPEN_STREAM;
  srb.StreamObject = &record->object;
  srb.CommandData.OpenFormat = const_cast<PKSDATAFORMAT>(format);
  const RequestResult result = Send(srb, driver_.HwReceivePacket);
  if (!NT_SUCCESS(result.status)) return result.status;
  *stream = &record->object;
  std::lock_guard lock(mutex_);
  streams_.push_back(std::move(record));
  return STATUS_SUCCESS;
}

NTSTATUS StreamClassDevice::CloseStream(HW_STREAM_OBJECT* stream) {
  std::unique_ptr<OpenStreamRecord> record;
  {
    std::lock_guard lock(mutex_);
    auto found =
        std::find_if(streams_.begin(), streams_.end(), [stream](const auto& r) { return &r->object == stream; });
    if (found == streams_.end()) return STATUS_INVALID_HANDLE;
    // Taking the record out under the lock makes a second close of the same stream return
    // STATUS_INVALID_HANDLE. Send locks mutex_ itself, so it must run after this scope. The local
    // record keeps the object alive during the request and is freed afterwards, even when the
    // minidriver reports an error.
    record = std::move(*found);
    streams_.erase(found);
  }
  HW_STREAM_REQUEST_BLOCK srb{};
  srb.Command = SRB_CLOSE_STREAM;
  srb.StreamObject = &record->object;
  return Send(srb, driver_.HwReceivePacket).status;
}

// Starts a data request and returns without waiting for its completion. The returned pointer names
// the request for CancelData; once the request has completed, the block may be gone, so callers
// must not read through it. The stream and the header are borrowed and must stay valid until
// completion.
PHW_STREAM_REQUEST_BLOCK StreamClassDevice::SubmitData(HW_STREAM_OBJECT& stream, SRB_COMMAND command,
                                                       PKSSTREAM_HEADER header, DataCompletion done) {
  auto request = std::make_shared<DataRequest>();
  request->extension = ExtensionStorage(driver_.PerRequestExtensionSize);
  request->done = std::move(done);
  HW_STREAM_REQUEST_BLOCK& srb = request->srb;
  srb.SizeOfThisPacket = sizeof(srb);
  srb.Command = command;
  srb.Status = STATUS_PENDING;
  srb.StreamObject = &stream;
  srb.HWDeviceExtension = extension_;
  srb.SRBExtension = request->extension.data();
  srb.CommandData.DataBufferArray = header;
  srb.NumberOfBuffers = 1;
  srb.NumberOfPhysicalPages = header != nullptr ? PagesTouched(header->Data, header->FrameExtent) : 0;
  srb.NumberOfBytesToTransfer = header != nullptr ? header->FrameExtent : 0;
  srb.TimeoutOriginalCounter = srb.TimeoutCounter = 15;
  {
    std::lock_guard lock(mutex_);
    // Entered before the minidriver is called, because it may complete the request from inside
    // ReceiveDataPacket and Complete must find it. The local shared_ptr keeps the block alive
    // until this method returns, even then.
    data_requests_[&srb] = request;
  }
  if (stream.ReceiveDataPacket == nullptr) {
    // A stream without a data entry point still ends through Complete, so the caller's callback
    // runs with STATUS_NOT_IMPLEMENTED.
    srb.Status = STATUS_NOT_IMPLEMENTED;
    Complete(&srb);
  } else {
    stream.ReceiveDataPacket(&srb);
  }
  return &srb;
}

// Only asks the minidriver to cancel. The request stays outstanding until Complete is called for
// it, and true means just that it was found, even if the driver has no cancel routine.
bool StreamClassDevice::CancelData(PHW_STREAM_REQUEST_BLOCK srb) {
  std::shared_ptr<DataRequest> request;
  {
    std::lock_guard lock(mutex_);
    auto found = data_requests_.find(srb);
    if (found == data_requests_.end()) return false;
    request = found->second;  // keeps the block alive while the minidriver looks at it
  }
  // Called without the lock, so the minidriver may complete the request from inside its cancel
  // routine.
  if (driver_.HwCancelPacket != nullptr) driver_.HwCancelPacket(&request->srb);
  return true;
}

std::size_t StreamClassDevice::OutstandingData() {
  std::lock_guard lock(mutex_);
  return data_requests_.size();
}

// Reads memory in front of the pointer, so anything other than null must be an extension this
// class laid out.
StreamClassDevice* StreamClassDevice::FromExtension(PVOID hw_device_extension) {
  if (hw_device_extension == nullptr) return nullptr;
  auto* header = reinterpret_cast<ExtensionHeader*>(static_cast<std::max_align_t*>(hw_device_extension) - kHeaderSlots);
  return header->magic == kExtensionMagic ? header->device : nullptr;
}

// Brings the minidriver up in three requests: initialize, get stream info, initialization
// complete. Calling it again once started does nothing. started_ is set only after all three
// succeed.
NTSTATUS StreamClassDevice::Start() {
  if (started_) return STATUS_SUCCESS;
  if (driver_.HwReceivePacket == nullptr) return STATUS_NO_SUCH_DEVICE;
  access_range_ = {};
  access_range_.RangeStart.QuadPart = static_cast<LONGLONG>(reinterpret_cast<std::uintptr_t>(resources_.register_base));
  access_range_.RangeLength = resources_.register_length;
  access_range_.RangeInMemory = TRUE;
  config_ = {};
  config_.SizeOfThisPacket = sizeof(config_);
  config_.HwDeviceExtension = extension_;
  config_.PhysicalDeviceObject = resources_.physical_device;
  config_.RealPhysicalDeviceObject = resources_.physical_device;
  config_.BusInterruptLevel = resources_.interrupt_level;
  // Without a register base the minidriver sees zero ranges and a null array.
  config_.NumberOfAccessRanges = resources_.register_base != nullptr ? 1 : 0;
  config_.AccessRanges = resources_.register_base != nullptr ? &access_range_ : nullptr;

  RequestResult result = SendDeviceRequest(SRB_INITIALIZE_DEVICE, &config_);
  if (!NT_SUCCESS(result.status)) return result.status;

  // The minidriver sets StreamDescriptorSize in config_ during initialization, so this must follow
  // that request. The lower bound leaves room for the header that DevicePropertySets reads, even
  // if the reported size is smaller.
  descriptor_.assign(std::max<ULONG>(config_.StreamDescriptorSize, sizeof(HW_STREAM_HEADER)), 0);
  result = SendDeviceRequest(SRB_GET_STREAM_INFO, descriptor_.data(), static_cast<ULONG>(descriptor_.size()));
  if (NT_SUCCESS(result.status)) result = SendDeviceRequest(SRB_INITIALIZATION_COMPLETE, nullptr);
  if (!NT_SUCCESS(result.status)) {
    // Initialization had already succeeded, so it is undone here; a failure of the first request
    // returns above without this step.
    SendDeviceRequest(SRB_UNINITIALIZE_DEVICE, nullptr);
    descriptor_.clear();
    return result.status;
  }
  started_ = true;
  return STATUS_SUCCESS;
}

NTSTATUS StreamClassDevice::Stop() {
  if (!started_) return STATUS_SUCCESS;
  // Cleared first, so the device counts as stopped even if the minidriver fails the request, and a
  // second Stop sends nothing.
  started_ = false;
  const RequestResult result = SendDeviceRequest(SRB_UNINITIALIZE_DEVICE, nullptr);
  descriptor_.clear();
  return result.status;
}

const KSPROPERTY_SET* StreamClassDevice::DevicePropertySets(ULONG* count) const {
  *count = 0;
  if (descriptor_.size() < sizeof(HW_STREAM_HEADER)) return nullptr;
  HW_STREAM_HEADER header;
  // Copied out because the descriptor is raw byte storage. DevicePropertiesArray holds an address
  // from Publish, not a pointer, and has to be resolved.
  std::memcpy(&header, descriptor_.data(), sizeof(header));
  *count = header.NumDevPropArrayEntries;
  return static_cast<const KSPROPERTY_SET*>(ResolveDescriptor(header.DevicePropertiesArray));
}

RequestResult StreamClassDevice::DeviceProperty(const KSPROPERTY* property, ULONG property_length, PVOID data,
                                                ULONG data_length) {
  if (!started_) return {STATUS_NO_SUCH_DEVICE, 0};
  if (property == nullptr || property_length < sizeof(KSPROPERTY)) return {STATUS_BUFFER_TOO_SMALL, 0};
  const bool get = (property->Flags & KSPROPERTY_TYPE_GET) != 0;
  const bool set = (property->Flags & KSPROPERTY_TYPE_SET) != 0;
  // Equal flags mean neither or both were set; exactly one direction is required.
  if (get == set) return {STATUS_INVALID_PARAMETER, 0};
  ULONG set_count = 0;
  const KSPROPERTY_SET* sets = DevicePropertySets(&set_count);
  const KSPROPERTY_ITEM* item = FindPropertyItem(sets, set_count, *property);
  if (item == nullptr || (get && !item->GetSupported) || (set && !item->SetSupported)) return {STATUS_NOT_FOUND, 0};
  if (property_length < item->MinProperty || data_length < item->MinData || (data == nullptr && item->MinData > 0)) {
    return {STATUS_BUFFER_TOO_SMALL, 0};
  }
  // FindPropertyItem returned the item but not its set, and the minidriver needs the index of that
  // set in its own array. This finds the first set with the same GUID.
  ULONG set_index = 0;
  while (set_index < set_count && !(*sets[set_index].Set == property->Set)) ++set_index;

  // The descriptor can live on the stack because the request below blocks until it is completed.
  STREAM_PROPERTY_DESCRIPTOR descriptor{};
  descriptor.Property = const_cast<PKSPROPERTY>(property);
  descriptor.PropertySetID = set_index;
  descriptor.PropertyInfo = data;
  descriptor.PropertyInputSize = property_length;
  descriptor.PropertyOutputSize = data_length;
  return SendDeviceRequest(get ? SRB_GET_DEVICE_PROPERTY : SRB_SET_DEVICE_PROPERTY, &descriptor);
}

RequestResult StreamClassDevice::SendDeviceRequest(SRB_COMMAND command, PVOID command_data, ULONG bytes_to_transfer) {
  HW_STREAM_REQUEST_BLOCK srb{};
  srb.Command = command;
  srb.CommandData.Raw = command_data;
  srb.NumberOfBytesToTransfer = bytes_to_transfer;
  return Send(srb, driver_.HwReceivePacket);
}

RequestResult StreamClassDevice::SendStreamRequest(HW_STREAM_OBJECT& stream, SRB_COMMAND command, PVOID command_data,
                                                   bool data) {
  HW_STREAM_REQUEST_BLOCK srb{};
  srb.Command = command;
  srb.StreamObject = &stream;
  srb.CommandData.Raw = command_data;
  // Data and control requests have separate entry points on the stream; if the chosen one is null,
  // Send answers STATUS_NOT_IMPLEMENTED.
  return Send(srb, data ? stream.ReceiveDataPacket : stream.ReceiveControlPacket);
}

RequestResult StreamClassDevice::SetStreamState(HW_STREAM_OBJECT& stream, KSSTATE state) {
  HW_STREAM_REQUEST_BLOCK srb{};
  srb.Command = SRB_SET_STREAM_STATE;
  srb.StreamObject = &stream;
  srb.CommandData.StreamState = state;
  return Send(srb, stream.ReceiveControlPacket);
}

RequestResult StreamClassDevice::GetStreamState(HW_STREAM_OBJECT& stream, KSSTATE* state) {
  HW_STREAM_REQUEST_BLOCK srb{};
  srb.Command = SRB_GET_STREAM_STATE;
  srb.StreamObject = &stream;
  // The minidriver writes the state into the block. It is copied out whatever the status, so
  // callers should check the result first; an untouched block yields the zero state.
  const RequestResult result = Send(srb, stream.ReceiveControlPacket);
  *state = srb.CommandData.StreamState;
  return result;
}

RequestResult StreamClassDevice::ChangePowerState(DEVICE_POWER_STATE state) {
  HW_STREAM_REQUEST_BLOCK srb{};
  srb.Command = SRB_CHANGE_POWER_STATE;
  srb.CommandData.DeviceState = state;
  return Send(srb, driver_.HwReceivePacket);
}

// Turns the minidriver's asynchronous completion into a blocking call. The request extension
// belongs to this call and is gone when it returns, so the minidriver must not keep it beyond
// completion.
RequestResult StreamClassDevice::Send(HW_STREAM_REQUEST_BLOCK& srb, void (*entry)(PHW_STREAM_REQUEST_BLOCK)) {
  if (entry == nullptr) return {STATUS_NOT_IMPLEMENTED, 0};
  std::vector<std::max_align_t> request_extension(
      (driver_.PerRequestExtensionSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t) + 1);
  srb.SizeOfThisPacket = sizeof(srb);
  srb.Status = STATUS_PENDING;
  srb.HWDeviceExtension = extension_;
  srb.SRBExtension = request_extension.data();
  srb.TimeoutOriginalCounter = srb.TimeoutCounter = 15;
  {
    std::lock_guard lock(mutex_);
    // Entered before the call, since the minidriver may complete the request before entry returns.
    // In that case the wait below finds the flag set and ends at once.
    outstanding_[&srb] = Outstanding{};
  }
  entry(&srb);
  std::unique_lock lock(mutex_);
  const bool done = completed_.wait_for(lock, kCompletionLimit, [&] { return outstanding_[&srb].completed; });
  // Removed on either outcome: the block belongs to the caller, and its address may serve a later
  // request.
  outstanding_.erase(&srb);
  if (!done) {
    // Lets the fault be reported without holding mutex_.
    lock.unlock();
    ReportFault(FaultKind::kRequestCompletion, "request " + std::to_string(srb.Command) + " was never completed");
    return {STATUS_IO_DEVICE_ERROR, 0};
  }
  return {srb.Status, srb.ActualBytesTransferred};
}

// Ends either kind of request. Data requests are looked up first, then blocking ones; a block in
// neither table, or one already completed, is reported as a fault.
void StreamClassDevice::Complete(PHW_STREAM_REQUEST_BLOCK srb) {
  std::shared_ptr<DataRequest> data;
  {
    std::lock_guard lock(mutex_);
    auto found = data_requests_.find(srb);
    if (found != data_requests_.end()) {
      // Removing the entry under the lock ensures the callback cannot run twice for one request.
      // It is called after the lock is released, so it may submit the next request.
      data = std::move(found->second);
      data_requests_.erase(found);
    }
  }
  if (data) {
    if (data->done) data->done(data->srb);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    auto found = outstanding_.find(srb);
    // A blocking entry remains until its sender wakes, so the flag is what tells a second
    // completion in that gap from the first.
    if (found != outstanding_.end() && !found->second.completed) {
      found->second.completed = true;
      // All senders share one condition variable; each wakes and checks only its own entry.
      completed_.notify_all();
      return;
    }
  }
  ReportFault(FaultKind::kRequestCompletion,
              srb != nullptr ? "request " + std::to_string(srb->Command) + " completed twice or never sent"
                             : std::string("null request completed"));
}

// Gives an object a stand-alone number that minidriver structures can carry in place of a pointer.
// Publishing the same object again returns the same address; the third distinct object, at index
// 2, gets 0x00100000 + 2 * 0x1000 = 0x00102000. Null maps to 0. Only the pointer is stored, so the
// object must outlive its use.
DESCRIPTOR_ADDRESS StreamClassDevice::Publish(const void* object) {
  if (object == nullptr) return 0;
  std::lock_guard lock(mutex_);
  auto found = std::find(published_.begin(), published_.end(), object);
  if (found == published_.end()) found = published_.insert(published_.end(), object);
  return kDescriptorBase + kDescriptorStep * static_cast<DESCRIPTOR_ADDRESS>(found - published_.begin());
}

const void* StreamClassDevice::ResolveDescriptor(DESCRIPTOR_ADDRESS address) const {
  // Reverses Publish: 0x00102000 gives index 2, while 0x00102004 lies between steps and gives
  // null, as does 0.
  if (address < kDescriptorBase || (address - kDescriptorBase) % kDescriptorStep != 0) return nullptr;
  const std::size_t index = (address - kDescriptorBase) / kDescriptorStep;
  return index < published_.size() ? published_[index] : nullptr;
}

bool StreamClassDevice::ServiceInterrupt() {
  if (driver_.HwInterrupt == nullptr) return false;
  // The qualifier is needed, since the plain name would find this method instead of the free
  // function.
  return kernel::ServiceInterrupt(DEVICE_LEVEL, driver_.HwInterrupt, extension_);
}

}  // namespace zun::kernel

using zun::kernel::StreamClassDevice;

// Accepts a registration only if its size field matches exactly and it has a packet entry point,
// without which no request could be sent. The data is assigned into the driver object, and the
// unnamed pointer is ignored.
NTSTATUS StreamClassRegisterAdapter(PVOID driver_object, PVOID, HW_INITIALIZATION_DATA* data) {
  auto* driver = static_cast<DRIVER_OBJECT*>(driver_object);
  if (driver == nullptr || data == nullptr) return STATUS_INVALID_PARAMETER;
  if (data->HwInitializationDataSize != kHwInitializationDataSize || data->HwReceivePacket == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  driver->Registration = *data;
  driver->Registered = true;
  return STATUS_SUCCESS;
}

// Acts only on completions; other notification types are dropped without a fault.
void StreamClassDeviceNotification(STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE type, PVOID hw_device_extension,
                                   PHW_STREAM_REQUEST_BLOCK srb) {
  if (type != DeviceRequestComplete) return;
  StreamClassDevice* device = StreamClassDevice::FromExtension(hw_device_extension);
  if (device == nullptr) {
    zun::kernel::ReportFault(zun::kernel::FaultKind::kRequestCompletion, "completion for an unknown device");
    return;
  }
  device->Complete(srb);
}

void StreamClassStreamNotification(STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE type, PHW_STREAM_OBJECT stream,
                                   PHW_STREAM_REQUEST_BLOCK srb) {
  if (type != StreamRequestComplete) return;
  // OpenStream stored the device extension in the stream object, which is how the device is found
  // here. After that both kinds of notification meet in Complete.
  StreamClassDevice* device = StreamClassDevice::FromExtension(stream != nullptr ? stream->HwDeviceExtension : nullptr);
  if (device == nullptr) {
    zun::kernel::ReportFault(zun::kernel::FaultKind::kRequestCompletion, "completion for an unknown stream");
    return;
  }
  device->Complete(srb);
}

DESCRIPTOR_ADDRESS StreamClassPublishDescriptor(PVOID hw_device_extension, const void* object) {
  StreamClassDevice* device = StreamClassDevice::FromExtension(hw_device_extension);
  return device != nullptr ? device->Publish(object) : 0;
}

PVOID StreamClassGetDmaBuffer(PVOID hw_device_extension) {
  StreamClassDevice* device = StreamClassDevice::FromExtension(hw_device_extension);
  return device != nullptr ? device->DmaBuffer() : nullptr;
}

// The extension is only checked, not used in the translation. If that check or the translation
// fails, the result is address 0 with *length 0; otherwise *length is the run reported by
// TranslateVirtual.
LARGE_INTEGER StreamClassGetPhysicalAddress(PVOID hw_device_extension, PHW_STREAM_REQUEST_BLOCK, PVOID virtual_address,
                                            ULONG, ULONG* length) {
  LARGE_INTEGER physical{};
  if (length != nullptr) *length = 0;
  if (StreamClassDevice::FromExtension(hw_device_extension) == nullptr) return physical;
  ULONGLONG address = 0;
  ULONG run = 0;
  if (!zun::kernel::TranslateVirtual(virtual_address, &address, &run)) return physical;
  physical.QuadPart = static_cast<LONGLONG>(address);
  if (length != nullptr) *length = run;
  return physical;
}

NTSTATUS StreamClassRegisterFilterWithNoKSPins(PDEVICE_OBJECT device, const GUID* category, ULONG pin_count,
                                               const BOOL* pin_directions, const KSPIN_MEDIUM* mediums, const GUID*) {
  if (device == nullptr || category == nullptr || (pin_count > 0 && pin_directions == nullptr)) {
    return STATUS_INVALID_PARAMETER;
  }
  zun::kernel::RegisteredInterface registered{*category, {}, {}, {}};
  // Appends one entry per pin to each of the three lists, so they stay equally long and share an
  // index. Without mediums, every pin gets GUID_NULL and id 0.
  for (ULONG i = 0; i < pin_count; ++i) {
    registered.pin_outputs.push_back(pin_directions[i] != FALSE);
    registered.pin_medium_sets.push_back(mediums != nullptr ? mediums[i].Set : GUID_NULL);
    registered.pin_medium_ids.push_back(mediums != nullptr ? mediums[i].Id : 0);
  }
  device->Interfaces.push_back(std::move(registered));
  return STATUS_SUCCESS;
}

// The handle must really be a MasterClock pointer, as the cast cannot check it. Time counts from
// the clock's creation while SystemTime is absolute, and the two come from separate readings, so
// they may differ slightly in the moment they describe.
void StreamClassQueryMasterClockSync(HANDLE master_clock, HW_TIME_CONTEXT* context) {
  if (master_clock == nullptr || context == nullptr) return;
  auto* clock = static_cast<zun::kernel::MasterClock*>(master_clock);
  context->Time = clock->StreamTime();
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  context->SystemTime = static_cast<ULONGLONG>(now.QuadPart);
}
