// The stream class: the port driver under a stream-class minidriver. A minidriver
// registers its entry points with StreamClassRegisterAdapter from its DriverEntry; a
// StreamClassDevice then stands for one card: it hands the minidriver the card's register
// window and interrupt, asks for its stream information, checks property requests
// against the property tables the minidriver published, sends them as request blocks,
// and waits for each block to be completed exactly once.
//
// Structures whose byte layout a minidriver fills for the class (the stream header of 40
// bytes and the stream information of 80 bytes each) keep the 32-bit layout: their
// pointer fields hold 32-bit descriptor addresses that StreamClassPublishDescriptor hands
// out (in publication order, so a descriptor image is the same on every run).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/device.h"
#include "kernel/ks.h"
#include "kernel/ntdef.h"
#include "kernel/physical_memory.h"

struct DRIVER_OBJECT;
using PDRIVER_OBJECT = DRIVER_OBJECT*;

enum SRB_COMMAND : ULONG {
  SRB_READ_DATA = 1,
  SRB_WRITE_DATA = 2,
  SRB_GET_STREAM_STATE = 3,
  SRB_SET_STREAM_STATE = 4,
  SRB_SET_STREAM_PROPERTY = 5,
  SRB_GET_STREAM_PROPERTY = 6,
  SRB_OPEN_MASTER_CLOCK = 7,
  SRB_INDICATE_MASTER_CLOCK = 8,
  SRB_UNKNOWN_STREAM_COMMAND = 9,
  SRB_SET_STREAM_RATE = 10,
  SRB_PROPOSE_DATA_FORMAT = 11,
  SRB_CLOSE_MASTER_CLOCK = 12,
  SRB_PROPOSE_STREAM_RATE = 13,
  SRB_SET_DATA_FORMAT = 14,
  SRB_GET_DATA_FORMAT = 15,
  SRB_BEGIN_FLUSH = 16,
  SRB_END_FLUSH = 17,
  SRB_GET_STREAM_INFO = 0x100,
  SRB_OPEN_STREAM = 0x101,
  SRB_CLOSE_STREAM = 0x102,
  SRB_OPEN_DEVICE_INSTANCE = 0x103,
  SRB_CLOSE_DEVICE_INSTANCE = 0x104,
  SRB_GET_DEVICE_PROPERTY = 0x105,
  SRB_SET_DEVICE_PROPERTY = 0x106,
  SRB_INITIALIZE_DEVICE = 0x107,
  SRB_CHANGE_POWER_STATE = 0x108,
  SRB_UNINITIALIZE_DEVICE = 0x109,
  SRB_UNKNOWN_DEVICE_COMMAND = 0x10A,
  SRB_PAGING_OUT_DRIVER = 0x10B,
  SRB_GET_DATA_INTERSECTION = 0x10C,
  SRB_INITIALIZATION_COMPLETE = 0x10D,
  SRB_SURPRISE_REMOVAL = 0x10E,
};

// A 32-bit address in the stream class's descriptor space; 0 is none.
using DESCRIPTOR_ADDRESS = ULONG;

struct ACCESS_RANGE {
  LARGE_INTEGER RangeStart;  // the range's virtual address, mapped by the class
  ULONG RangeLength;
  BOOLEAN RangeInMemory;
};

struct PORT_CONFIGURATION_INFORMATION {
  ULONG SizeOfThisPacket;
  PVOID HwDeviceExtension;
  PDEVICE_OBJECT ClassDeviceObject;
  PDEVICE_OBJECT PhysicalDeviceObject;
  ULONG SystemIoBusNumber;
  ULONG AdapterInterfaceType;
  ULONG BusInterruptLevel;
  ULONG BusInterruptVector;
  ULONG InterruptMode;
  ULONG DmaChannel;
  ULONG NumberOfAccessRanges;
  ACCESS_RANGE* AccessRanges;
  ULONG StreamDescriptorSize;  // set by the minidriver: the bytes of its stream information
  PDEVICE_OBJECT RealPhysicalDeviceObject;
};
using PPORT_CONFIGURATION_INFORMATION = PORT_CONFIGURATION_INFORMATION*;

// The stream information a minidriver returns, in its 32-bit layout.
struct HW_STREAM_HEADER {
  ULONG NumberOfStreams;
  ULONG SizeOfHwStreamInformation;
  ULONG NumDevPropArrayEntries;
  DESCRIPTOR_ADDRESS DevicePropertiesArray;  // KSPROPERTY_SET[]
  ULONG NumDevEventArrayEntries;
  DESCRIPTOR_ADDRESS DeviceEventsArray;
  DESCRIPTOR_ADDRESS Topology;  // KSTOPOLOGY
  DESCRIPTOR_ADDRESS DeviceEventRoutine;
  LONG NumDevMethodArrayEntries;
  DESCRIPTOR_ADDRESS DeviceMethodsArray;
};
static_assert(sizeof(HW_STREAM_HEADER) == 40);

struct HW_STREAM_INFORMATION {
  ULONG NumberOfPossibleInstances;
  KSPIN_DATAFLOW DataFlow;
  BOOLEAN DataAccessible;
  UCHAR Padding0[3];
  ULONG NumberOfFormatArrayEntries;
  DESCRIPTOR_ADDRESS StreamFormatsArray;
  DESCRIPTOR_ADDRESS ClassReserved[4];
  ULONG NumStreamPropArrayEntries;
  DESCRIPTOR_ADDRESS StreamPropertiesArray;  // KSPROPERTY_SET[]
  ULONG NumStreamEventArrayEntries;
  DESCRIPTOR_ADDRESS StreamEventsArray;
  DESCRIPTOR_ADDRESS Category;  // GUID
  DESCRIPTOR_ADDRESS Name;      // GUID
  ULONG MediumsCount;
  DESCRIPTOR_ADDRESS Mediums;  // KSPIN_MEDIUM[]
  BOOLEAN BridgeStream;
  UCHAR Padding1[3];
  ULONG Reserved[2];
};
static_assert(sizeof(HW_STREAM_INFORMATION) == 80);

struct HW_STREAM_DESCRIPTOR {
  HW_STREAM_HEADER StreamHeader;
  HW_STREAM_INFORMATION StreamInfo;  // the first of StreamHeader.NumberOfStreams
};

struct STREAM_PROPERTY_DESCRIPTOR {
  PKSPROPERTY Property;
  ULONG PropertySetID;  // the index of the set in the published table
  PVOID PropertyInfo;   // the data buffer
  ULONG PropertyInputSize;
  ULONG PropertyOutputSize;
};
using PSTREAM_PROPERTY_DESCRIPTOR = STREAM_PROPERTY_DESCRIPTOR*;

struct HW_STREAM_REQUEST_BLOCK;
using PHW_STREAM_REQUEST_BLOCK = HW_STREAM_REQUEST_BLOCK*;

// SRB_GET_DATA_INTERSECTION: the stream, the caller's range and the buffer for the
// format the minidriver chooses.
struct STREAM_DATA_INTERSECT_INFO {
  ULONG StreamNumber;
  PKSDATARANGE DataRange;
  PVOID DataFormatBuffer;
  ULONG SizeOfDataFormatBuffer;
};
using PSTREAM_DATA_INTERSECT_INFO = STREAM_DATA_INTERSECT_INFO*;

enum DEVICE_POWER_STATE : ULONG {
  PowerDeviceUnspecified = 0,
  PowerDeviceD0 = 1,
  PowerDeviceD1 = 2,
  PowerDeviceD2 = 3,
  PowerDeviceD3 = 4,
  PowerDeviceMaximum = 5,
};

struct IRP;

struct HW_STREAM_OBJECT {
  ULONG SizeOfThisPacket;
  ULONG StreamNumber;
  PVOID HwStreamExtension;
  void (*ReceiveDataPacket)(PHW_STREAM_REQUEST_BLOCK srb);
  void (*ReceiveControlPacket)(PHW_STREAM_REQUEST_BLOCK srb);
  BOOLEAN Dma;
  BOOLEAN Pio;
  PVOID HwDeviceExtension;
  ULONG StreamHeaderMediaSpecific;
  ULONG StreamHeaderWorkspace;
};
using PHW_STREAM_OBJECT = HW_STREAM_OBJECT*;

struct HW_STREAM_REQUEST_BLOCK {
  ULONG SizeOfThisPacket;
  SRB_COMMAND Command;
  NTSTATUS Status;
  PHW_STREAM_OBJECT StreamObject;
  PVOID HWDeviceExtension;
  PVOID SRBExtension;
  union {
    HW_STREAM_DESCRIPTOR* StreamBuffer;
    PSTREAM_PROPERTY_DESCRIPTOR PropertyInfo;
    PPORT_CONFIGURATION_INFORMATION ConfigInfo;
    HANDLE MasterClockHandle;
    PKSSTREAM_HEADER DataBufferArray;  // SRB_READ_DATA, SRB_WRITE_DATA
    KSSTATE StreamState;               // SRB_GET_STREAM_STATE, SRB_SET_STREAM_STATE
    PKSDATAFORMAT OpenFormat;          // SRB_OPEN_STREAM, SRB_PROPOSE_DATA_FORMAT, SRB_SET_DATA_FORMAT
    PSTREAM_DATA_INTERSECT_INFO IntersectInfo;
    DEVICE_POWER_STATE DeviceState;  // SRB_CHANGE_POWER_STATE
    IRP* Irp;                        // SRB_UNKNOWN_DEVICE_COMMAND
    PVOID Raw;
  } CommandData;
  ULONG NumberOfBuffers;
  ULONG NumberOfPhysicalPages;  // the pages a data buffer touches
  ULONG TimeoutCounter;
  ULONG TimeoutOriginalCounter;
  ULONG NumberOfBytesToTransfer;
  ULONG ActualBytesTransferred;
};

using PHW_INTERRUPT = BOOLEAN (*)(PVOID device_extension);
using PHW_RECEIVE_DEVICE_SRB = void (*)(PHW_STREAM_REQUEST_BLOCK srb);
using PHW_CANCEL_SRB = void (*)(PHW_STREAM_REQUEST_BLOCK srb);
using PHW_REQUEST_TIMEOUT_HANDLER = void (*)(PHW_STREAM_REQUEST_BLOCK srb);

// The registration size a minidriver states: the structure's size on the 32-bit system
// the minidrivers were written for.
inline constexpr ULONG kHwInitializationDataSize = 60;

struct HW_INITIALIZATION_DATA {
  ULONG HwInitializationDataSize;
  PHW_INTERRUPT HwInterrupt;
  PHW_RECEIVE_DEVICE_SRB HwReceivePacket;
  PHW_CANCEL_SRB HwCancelPacket;
  PHW_REQUEST_TIMEOUT_HANDLER HwRequestTimeoutHandler;
  ULONG DeviceExtensionSize;
  ULONG PerRequestExtensionSize;
  ULONG PerStreamExtensionSize;
  ULONG FilterInstanceExtensionSize;
  BOOLEAN BusMasterDMA;
  BOOLEAN Dma24BitAddresses;
  ULONG BufferAlignment;
  BOOLEAN TurnOffSynchronization;
  ULONG DmaBufferSize;
};

// The driver object: what a driver registered with the stream class.
struct DRIVER_OBJECT {
  bool Registered = false;
  HW_INITIALIZATION_DATA Registration{};
};

enum STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE { ReadyForNextDeviceRequest = 0, DeviceRequestComplete = 1 };
enum STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE {
  ReadyForNextStreamDataRequest = 0,
  ReadyForNextStreamControlRequest = 1,
  StreamRequestComplete = 2
};

// STATUS_INVALID_PARAMETER when the registration is malformed (wrong size, no request
// entry point); the driver object then holds nothing.
NTSTATUS StreamClassRegisterAdapter(PVOID driver_object, PVOID registry_path, HW_INITIALIZATION_DATA* data);
void StreamClassDeviceNotification(STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE type, PVOID hw_device_extension,
                                   PHW_STREAM_REQUEST_BLOCK srb);
void StreamClassStreamNotification(STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE type, PHW_STREAM_OBJECT stream,
                                   PHW_STREAM_REQUEST_BLOCK srb);
// A descriptor address for `object` (the same address each time for the same object).
DESCRIPTOR_ADDRESS StreamClassPublishDescriptor(PVOID hw_device_extension, const void* object);
PVOID StreamClassGetDmaBuffer(PVOID hw_device_extension);
// The physical address of `virtual_address` (the DMA buffer, or a data request's buffer
// mapped with kernel/physical_memory.h), with the bytes of its physically contiguous run
// in `length`; 0 and length 0 for memory that is not mapped.
LARGE_INTEGER StreamClassGetPhysicalAddress(PVOID hw_device_extension, PHW_STREAM_REQUEST_BLOCK srb,
                                            PVOID virtual_address, ULONG type, ULONG* length);
// Registers a device interface of `category` with pins that kernel streaming does not
// see; the pins' directions (TRUE = output) and mediums.
NTSTATUS StreamClassRegisterFilterWithNoKSPins(PDEVICE_OBJECT device, const GUID* category, ULONG pin_count,
                                               const BOOL* pin_directions, const KSPIN_MEDIUM* mediums,
                                               const GUID* pin_categories);

enum TIME_FUNCTION { TIME_GET_STREAM_TIME = 0, TIME_READ_ONBOARD_CLOCK = 1, TIME_SET_ONBOARD_CLOCK = 2 };
struct HW_TIME_CONTEXT {
  PVOID HwDeviceExtension;
  PHW_STREAM_OBJECT HwStreamObject;
  TIME_FUNCTION Function;
  ULONGLONG Time;        // 100-ns units
  ULONGLONG SystemTime;  // 100-ns units
};
// Fills the stream time and the system time of the master clock `handle`.
void StreamClassQueryMasterClockSync(HANDLE master_clock, HW_TIME_CONTEXT* context);

namespace zun::kernel {

// A master clock: stream time runs on the process clock from the clock's start, in
// 100-ns units. Its handle is what a stream is told with SRB_INDICATE_MASTER_CLOCK.
class MasterClock {
 public:
  MasterClock();
  HANDLE Handle() { return this; }
  ULONGLONG StreamTime() const;

 private:
  LONGLONG start_;
};

// The resources the bus gives a card.
struct DeviceResources {
  PUCHAR register_base = nullptr;
  ULONG register_length = 0;
  ULONG interrupt_level = 0;
  PDEVICE_OBJECT physical_device = nullptr;
};

struct RequestResult {
  NTSTATUS status = STATUS_SUCCESS;
  ULONG bytes = 0;
};

// One card under a registered minidriver.
class StreamClassDevice {
 public:
  StreamClassDevice(const DRIVER_OBJECT& driver, const DeviceResources& resources);
  ~StreamClassDevice();
  StreamClassDevice(const StreamClassDevice&) = delete;
  StreamClassDevice& operator=(const StreamClassDevice&) = delete;

  // Initialises the device, reads its stream information and reports the initialisation
  // complete. The first failure is returned and the device stays stopped.
  NTSTATUS Start();
  // Uninitialises a started device; nothing for a stopped one.
  NTSTATUS Stop();
  bool started() const { return started_; }

  // A device property request: `property` heads the property buffer (`property_length`
  // bytes, the header included); `data` is the data buffer. The set and item must be in
  // the published device property table, serve the direction asked (KSPROPERTY_TYPE_GET
  // or KSPROPERTY_TYPE_SET in the header's flags) and get buffers at least as large as
  // the item's minimums; else STATUS_NOT_FOUND or STATUS_BUFFER_TOO_SMALL and nothing is
  // sent. `bytes` is what the minidriver reported as transferred.
  RequestResult DeviceProperty(const KSPROPERTY* property, ULONG property_length, PVOID data, ULONG data_length);

  // Sends one device request and waits for its completion. `command_data` goes into the
  // request's command data.
  RequestResult SendDeviceRequest(SRB_COMMAND command, PVOID command_data, ULONG bytes_to_transfer = 0);
  // Requests whose command data is a value: a stream's state, the device power state.
  RequestResult SetStreamState(HW_STREAM_OBJECT& stream, KSSTATE state);
  RequestResult GetStreamState(HW_STREAM_OBJECT& stream, KSSTATE* state);
  RequestResult ChangePowerState(DEVICE_POWER_STATE state);
  // Sends one request to a stream's control or data entry point and waits for it.
  RequestResult SendStreamRequest(HW_STREAM_OBJECT& stream, SRB_COMMAND command, PVOID command_data, bool data);

  // Runs the minidriver's interrupt routine at the device's level; true when claimed.
  bool ServiceInterrupt();

  // Streams. OpenStream sends SRB_OPEN_STREAM with `format` and, on success, hands out
  // the stream object the minidriver filled (its extension allocated here); CloseStream
  // sends SRB_CLOSE_STREAM and forgets the object.
  NTSTATUS OpenStream(ULONG stream_number, const KSDATAFORMAT* format, HW_STREAM_OBJECT** stream);
  NTSTATUS CloseStream(HW_STREAM_OBJECT* stream);
  // Sends a data request without waiting for it: `header` describes the buffer (its
  // frame information follows it), and `done` runs on the completing thread once the
  // minidriver completes the request. The request block is returned for CancelData; it
  // is freed after `done` returns.
  using DataCompletion = std::function<void(HW_STREAM_REQUEST_BLOCK& srb)>;
  PHW_STREAM_REQUEST_BLOCK SubmitData(HW_STREAM_OBJECT& stream, SRB_COMMAND command, PKSSTREAM_HEADER header,
                                      DataCompletion done);
  // Asks the minidriver to cancel a data request that has not completed yet; false when
  // it had already completed.
  bool CancelData(PHW_STREAM_REQUEST_BLOCK srb);
  // Data requests sent and not yet completed.
  std::size_t OutstandingData();

  PVOID DeviceExtension() { return extension_; }
  // The stream descriptor as the minidriver filled it (empty before Start).
  const std::vector<UCHAR>& StreamDescriptor() const { return descriptor_; }
  const void* ResolveDescriptor(DESCRIPTOR_ADDRESS address) const;
  PVOID DmaBuffer() { return dma_buffer_; }
  ULONG DmaBufferSize() const { return driver_.DmaBufferSize; }

  // Entry points of the class functions (the extension leads to its device).
  static StreamClassDevice* FromExtension(PVOID hw_device_extension);
  void Complete(PHW_STREAM_REQUEST_BLOCK srb);
  DESCRIPTOR_ADDRESS Publish(const void* object);

 private:
  struct Outstanding {
    bool completed = false;
  };
  struct DataRequest;
  struct OpenStreamRecord;

  RequestResult Send(HW_STREAM_REQUEST_BLOCK& srb, void (*entry)(PHW_STREAM_REQUEST_BLOCK));
  void SendStreamClose(HW_STREAM_OBJECT& object);
  const KSPROPERTY_SET* DevicePropertySets(ULONG* count) const;

  HW_INITIALIZATION_DATA driver_;
  DeviceResources resources_;
  std::unique_ptr<std::max_align_t[]> extension_storage_;
  PVOID extension_ = nullptr;
  PUCHAR dma_buffer_ = nullptr;
  std::unique_ptr<PhysicalMapping> dma_mapping_;
  ACCESS_RANGE access_range_{};
  PORT_CONFIGURATION_INFORMATION config_{};
  std::vector<UCHAR> descriptor_;
  bool started_ = false;

  std::mutex mutex_;
  std::condition_variable completed_;
  std::map<PHW_STREAM_REQUEST_BLOCK, Outstanding> outstanding_;
  std::map<PHW_STREAM_REQUEST_BLOCK, std::shared_ptr<DataRequest>> data_requests_;
  std::vector<std::unique_ptr<OpenStreamRecord>> streams_;
  std::vector<const void*> published_;
};

}  // namespace zun::kernel
