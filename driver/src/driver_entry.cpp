// The driver's frame: its entry point, the serialised adapter queue, the dispatch of
// adapter requests, and the initialisation and teardown of an adapter.
#include "driver_entry.h"

#include <atomic>
#include <cstring>

#include "capture_engine.h"
#include "decoder_scaler.h"
#include "device_properties.h"
#include "device_settings.h"
#include "gpio_port.h"
#include "i2c_engine.h"
#include "kernel/event.h"
#include "kernel/irp.h"
#include "kernel/registers.h"
#include "lent_interfaces.h"
#include "power.h"
#include "register_map.h"
#include "stream_info.h"
#include "streams.h"

namespace zun::driver {
namespace {

// One instance for the whole driver, shared by its adapters, whereas AdapterExtension holds the
// state of a single device.
DriverState g_driver{};
// Atomic, so the observer can be exchanged while another thread is dispatching a request.
std::atomic<RequestObserver> g_observer{nullptr};

RequestExtension* ExtensionOf(PHW_STREAM_REQUEST_BLOCK srb) {
  return static_cast<RequestExtension*>(srb->SRBExtension);
}

// STATUS_MORE_PROCESSING_REQUIRED stops the I/O manager from completing the IRP any further. It
// stays with PciConfigTransfer, which still reads its status and frees it.
NTSTATUS SignalEvent(PDEVICE_OBJECT, PIRP, PVOID event) {
  KeSetEvent(static_cast<PKEVENT>(event), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Works on a partly built adapter too, since deleting a null pointer does nothing, and may be
// repeated because each pointer is cleared. The register lock goes last: the GPIO port was
// constructed with a reference to it.
void DestroyObjects(AdapterExtension& adapter) {
  delete adapter.capture;
  adapter.capture = nullptr;
  delete adapter.i2c;
  adapter.i2c = nullptr;
  delete adapter.gpio;
  adapter.gpio = nullptr;
  delete adapter.decoder;
  adapter.decoder = nullptr;
  delete adapter.register_lock;
  adapter.register_lock = nullptr;
}

void AdapterInitializeDevice(PHW_STREAM_REQUEST_BLOCK srb) {
  auto& adapter = *static_cast<AdapterExtension*>(srb->HWDeviceExtension);
  PORT_CONFIGURATION_INFORMATION& config = *srb->CommandData.ConfigInfo;
  if (config.NumberOfAccessRanges == 0 || config.AccessRanges == nullptr) {
    srb->Status = STATUS_NO_SUCH_DEVICE;
    return;
  }
  // The start of the range is used directly as the address of the registers; no mapping is done
  // here.
  adapter.register_base = reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(config.AccessRanges[0].RangeStart.QuadPart));
  adapter.register_length = config.AccessRanges[0].RangeLength;
  adapter.interrupt_level = static_cast<USHORT>(config.BusInterruptLevel);
  adapter.physical_device = config.PhysicalDeviceObject;
  adapter.real_physical_device = config.RealPhysicalDeviceObject;
  config.StreamDescriptorSize = kStreamDescriptorSize;

  const DeviceSettings settings = ReadDeviceSettings(adapter.physical_device);
  adapter.bob_mode = settings.bob_mode;

  // The lock comes first because GpioPort takes a reference to it. Without a lock none of the
  // other objects is built.
  adapter.register_lock = MakePooled<PooledRegisterLock>().release();
  if (adapter.register_lock != nullptr) {
    adapter.i2c = MakePooled<I2cEngine>(adapter.register_base).release();
    adapter.gpio = MakePooled<GpioPort>(adapter.register_base, *adapter.register_lock).release();
    adapter.decoder =
        MakePooled<DecoderScaler>(adapter.register_base, settings.crystal0_mhz, settings.crystal1_mhz).release();
    adapter.capture = MakePooled<CaptureEngine>(adapter, srb->HWDeviceExtension).release();
  }
  // One test covers every failed allocation above; DestroyObjects then releases whichever objects
  // were made.
  if (adapter.i2c == nullptr || adapter.gpio == nullptr || adapter.decoder == nullptr || adapter.capture == nullptr) {
    DestroyObjects(adapter);
    srb->Status = STATUS_INSUFFICIENT_RESOURCES;
    return;
  }
  // A saved standard the decoder refuses would leave it unset: start in NTSC M instead.
  if (adapter.decoder->SetStandard(settings.video_standard) != 0) adapter.decoder->SetStandard(standard::kNtscM);

  adapter.i2c_lending.hold_limit = 0;
  adapter.gpio_lending.hold_limit = 0;
  // The same value that the TV audio property set reports as its available mode.
  adapter.tv_audio_mode = 2;
  // Each stream has its own data queue and lock, so AdapterCancelPacket can search one stream
  // without holding up the others.
  for (int i = 0; i < kStreamCount; ++i) {
    InitializeListHead(&adapter.control_queues[i]);
    adapter.control_busy[i] = 0;
    InitializeListHead(&adapter.data_queues[i]);
    KeInitializeSpinLock(&adapter.data_locks[i]);
    adapter.data_counts[i] = 0;
  }

  DriverState& driver = Driver();
  // The instance number becomes part of the mediums, so those of two adapters differ even though
  // their GUIDs are the same.
  adapter.instance = driver.next_instance++;
  driver.tv_audio_in_medium = {kTvAudioInMediumSet, adapter.instance, 0};
  driver.tv_audio_out_medium = {kTvAudioOutMediumSet, adapter.instance, 0};
  adapter.analog_video_in_medium = {kAnalogVideoInMediumSet, adapter.instance, 0};

  ULONG ids[2] = {};
  // Offset 0 of the configuration space holds the vendor id in the low half and the device id in
  // the high half: 0x12345678 gives vendor 0x5678 and device 0x1234. Offset 44 holds the subsystem
  // pair in the same layout. A failed read keeps the previous ids and does not stop the
  // initialisation.
  if (NT_SUCCESS(PciConfigTransfer(adapter.physical_device, true, &ids[0], 0, 4))) {
    driver.vendor_id = static_cast<USHORT>(ids[0]);
    driver.device_id = static_cast<USHORT>(ids[0] >> 16);
  }
  if (NT_SUCCESS(PciConfigTransfer(adapter.physical_device, true, &ids[1], 44, 4))) {
    driver.subsystem_vendor_id = static_cast<USHORT>(ids[1]);
    driver.subsystem_id = static_cast<USHORT>(ids[1] >> 16);
  }

  KeInitializeDpc(&adapter.dpc, AdapterInterruptDpc, &adapter);
  adapter.dpc_pending = 0;
  // Raised only once the objects, queues and DPC are in place. AdapterUninitializeDevice lowers it
  // before it removes anything.
  adapter.interrupt_ready = 1;
  // Only a fully initialised adapter is reachable through the driver-wide pointer.
  driver.adapter = &adapter;
}

void AdapterUninitializeDevice(PHW_STREAM_REQUEST_BLOCK srb) {
  auto& adapter = *static_cast<AdapterExtension*>(srb->HWDeviceExtension);
  adapter.interrupt_ready = 0;
  // Withdrawn before the objects are deleted, so CurrentAdapter no longer hands out this adapter.
  // With two adapters, the pointer may belong to the other one and then stays.
  if (Driver().adapter == &adapter) Driver().adapter = nullptr;
  DestroyObjects(adapter);
}

void AdapterPagingOut(PHW_STREAM_REQUEST_BLOCK srb) {
  auto& adapter = *static_cast<AdapterExtension*>(srb->HWDeviceExtension);
  // Without a register base or lock there is nothing that can be switched off, as before
  // initialisation or after teardown.
  if (adapter.register_base == nullptr || adapter.register_lock == nullptr) return;
  auto* dma_ctl = reinterpret_cast<volatile USHORT*>(adapter.register_base + reg::GPIO_DMA_CTL);
  auto* int_mask = reinterpret_cast<volatile ULONG*>(adapter.register_base + reg::INT_MASK);
  constexpr USHORT kEnables = 0x3;  // FIFO_ENABLE and RISC_ENABLE
  // The lock covers the whole read, change and write, so another holder's update of the control
  // register cannot be lost in between.
  const KIRQL old_irql = adapter.register_lock->Acquire();
  const USHORT control = READ_REGISTER_USHORT(dma_ctl);
  const bool active = (control & kEnables) != 0 || READ_REGISTER_ULONG(int_mask) != 0;
  if (active) {
    // Clears the two enable bits and keeps the rest: 0x000F becomes 0x000C. Writing 0 to the mask
    // then turns off all interrupt sources.
    WRITE_REGISTER_USHORT(dma_ctl, static_cast<USHORT>(control & ~kEnables));
    WRITE_REGISTER_ULONG(int_mask, 0);
  }
  adapter.register_lock->Release(old_irql);
}

// Runs one request to its end. Success is preset, so handlers only have to store failures, and
// every command, even an unknown one, reaches the single completion at the bottom. Handlers called
// from here must therefore not complete the request themselves.
void AdapterDispatchSrb(PHW_STREAM_REQUEST_BLOCK srb) {
  if (RequestObserver observer = g_observer.load()) observer(srb, true);
  srb->Status = STATUS_SUCCESS;
  switch (srb->Command) {
    case SRB_GET_STREAM_INFO:
      AdapterGetStreamInfo(srb);
      break;
    case SRB_GET_DEVICE_PROPERTY:
      AdapterGetProperty(srb);
      break;
    case SRB_SET_DEVICE_PROPERTY:
      AdapterSetProperty(srb);
      break;
    case SRB_INITIALIZE_DEVICE:
      AdapterInitializeDevice(srb);
      break;
    case SRB_UNINITIALIZE_DEVICE:
      AdapterUninitializeDevice(srb);
      break;
    case SRB_PAGING_OUT_DRIVER:
      AdapterPagingOut(srb);
      break;
    case SRB_INITIALIZATION_COMPLETE:
      AdapterInitializationComplete(srb);
      break;
    case SRB_OPEN_STREAM:
      AdapterOpenStream(srb);
      break;
    case SRB_CLOSE_STREAM:
      AdapterCloseStream(srb);
      break;
    case SRB_GET_DATA_INTERSECTION:
      AdapterDataIntersection(srb);
      break;
    case SRB_CHANGE_POWER_STATE:
      AdapterChangePowerState(srb);
      break;
    case SRB_UNKNOWN_DEVICE_COMMAND:
      AdapterQueryInterface(srb);
      break;
    default:
      srb->Status = STATUS_NOT_IMPLEMENTED;
      break;
  }
  // The observer has to run before the notification, because after it the request block belongs to
  // the stream class again and may be reused.
  if (RequestObserver observer = g_observer.load()) observer(srb, false);
  StreamClassDeviceNotification(DeviceRequestComplete, srb->HWDeviceExtension, srb);
}

}  // namespace

DriverState& Driver() {
  return g_driver;
}
AdapterExtension* CurrentAdapter() {
  return g_driver.adapter;
}
// Puts every field back to its initial value, including the adapter pointer and the instance
// counter. It frees nothing.
void ResetDriverState() {
  g_driver = DriverState{};
}

// Returns 0 when there is no adapter or its decoder does not exist.
ULONG DecoderStandard(PVOID device_extension) {
  const auto* adapter = static_cast<const AdapterExtension*>(device_extension);
  return adapter != nullptr && adapter->decoder != nullptr ? adapter->decoder->GetStandard() : 0;
}

// True only when the decoder accepted the standard. Unlike the property request, this does not
// save it in the registry.
bool SetDecoderStandard(PVOID device_extension, ULONG standard) {
  auto* adapter = static_cast<AdapterExtension*>(device_extension);
  return adapter != nullptr && adapter->decoder != nullptr && adapter->decoder->SetStandard(standard) == 0;
}
void SetRequestObserver(RequestObserver observer) {
  g_observer.store(observer);
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  HW_INITIALIZATION_DATA data{};
  data.HwInitializationDataSize = kHwInitializationDataSize;
  data.HwInterrupt = AdapterInterrupt;
  data.HwReceivePacket = AdapterReceivePacket;
  data.HwCancelPacket = AdapterCancelPacket;
  data.HwRequestTimeoutHandler = AdapterRequestTimeout;
  data.DeviceExtensionSize = sizeof(AdapterExtension);
  // The stream class allocates this much with each request; ExtensionOf casts that memory, and the
  // queues keep their links in it.
  data.PerRequestExtensionSize = sizeof(RequestExtension);
  data.PerStreamExtensionSize = sizeof(StreamExtension);
  data.FilterInstanceExtensionSize = 0;
  data.BusMasterDMA = TRUE;
  data.Dma24BitAddresses = FALSE;
  data.BufferAlignment = 4;
  // The stream class then does not serialise its calls into the driver, so AdapterReceivePacket
  // and the per-stream locks have to do it.
  data.TurnOffSynchronization = TRUE;
  data.DmaBufferSize = kDmaBufferSize;
  return StreamClassRegisterAdapter(driver, registry_path, &data);
}

void AdapterReceivePacket(PHW_STREAM_REQUEST_BLOCK srb) {
  auto& adapter = *static_cast<AdapterExtension*>(srb->HWDeviceExtension);
  KIRQL old_irql;
  // The queue is set up by the first request, because AdapterInitializeDevice is itself dispatched
  // through this queue and would come too late.
  if (adapter.queue_initialized == 0) {
    InitializeListHead(&adapter.queue);
    KeInitializeSpinLock(&adapter.queue_lock);
    adapter.queue_busy = 0;
    adapter.queue_initialized = 1;
  }
  KeAcquireSpinLock(&adapter.queue_lock, &old_irql);
  if (adapter.queue_busy != 0) {
    // The list link lives in the request's own extension, so queueing needs no allocation and
    // cannot fail.
    RequestExtension* extension = ExtensionOf(srb);
    extension->request = srb;
    InsertTailList(&adapter.queue, &extension->link);
    KeReleaseSpinLock(&adapter.queue_lock, old_irql);
    return;
  }
  adapter.queue_busy = 1;
  KeReleaseSpinLock(&adapter.queue_lock, old_irql);

  PHW_STREAM_REQUEST_BLOCK current = srb;
  // The thread that found the queue idle also serves what arrives meanwhile. If B and C come in
  // while A runs, their calls return at once and this loop runs A, B and C in turn. Dispatch
  // happens with the lock released, since handlers may wait and completing a request may bring in
  // the next one.
  while (current != nullptr) {
    AdapterDispatchSrb(current);
    KeAcquireSpinLock(&adapter.queue_lock, &old_irql);
    // The test for an empty queue and the clearing of queue_busy share one hold of the lock.
    // Otherwise a request queued between the two would wait with nobody left to run it.
    if (IsListEmpty(&adapter.queue)) {
      adapter.queue_busy = 0;
      current = nullptr;
    } else {
      current = CONTAINING_RECORD(RemoveHeadList(&adapter.queue), RequestExtension, link)->request;
    }
    KeReleaseSpinLock(&adapter.queue_lock, old_irql);
  }
}

// Looks for the request in the data queues of the open streams. One that is in none of them is
// left alone and completes on its normal path.
void AdapterCancelPacket(PHW_STREAM_REQUEST_BLOCK srb) {
  auto& adapter = *static_cast<AdapterExtension*>(srb->HWDeviceExtension);
  for (int stream = 0; stream < kStreamCount; ++stream) {
    if (adapter.open_counts[stream] == 0) continue;
    KIRQL old_irql;
    KeAcquireSpinLock(&adapter.data_locks[stream], &old_irql);
    bool found = false;
    for (PLIST_ENTRY entry = adapter.data_queues[stream].Flink; entry != &adapter.data_queues[stream];
         entry = entry->Flink) {
      if (CONTAINING_RECORD(entry, RequestExtension, link)->request == srb) {
        // Unlinking under the lock ensures that no other holder of it can take the same request
        // from the queue. The count must change with the list.
        RemoveEntryList(entry);
        --adapter.data_counts[stream];
        found = true;
        break;
      }
    }
    KeReleaseSpinLock(&adapter.data_locks[stream], old_irql);
    // Completion waits until the lock is released, so code that runs as a result can take the lock
    // again.
    if (found) {
      if (srb->CommandData.DataBufferArray != nullptr) srb->CommandData.DataBufferArray->DataUsed = 0;
      srb->Status = STATUS_CANCELLED;
      CompleteRequest(srb);
      return;
    }
  }
}

void AdapterRequestTimeout(PHW_STREAM_REQUEST_BLOCK srb) {
  // Restarting the counter gives the request another full period, so waiting long for data does
  // not make it fail.
  srb->TimeoutCounter = srb->TimeoutOriginalCounter;
}

// Sends a configuration request to the bus driver and waits until it is finished. The wait has no
// time limit, so the caller must be at PASSIVE_LEVEL and hold no spin lock.
NTSTATUS PciConfigTransfer(PDEVICE_OBJECT physical_device, bool read, PVOID buffer, ULONG offset, ULONG length) {
  if (read) RtlZeroMemory(buffer, length);
  // The bus driver works on this copy and never sees the caller's buffer.
  PVOID bounce = PoolAlloc(length);
  PIRP irp = bounce != nullptr ? IoAllocateIrp(1, FALSE) : nullptr;
  if (irp == nullptr) {
    PoolFree(bounce);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  if (!read) RtlCopyMemory(bounce, buffer, length);
  // The event is on this stack, so the function must not return while the request is still
  // pending.
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MajorFunction = IRP_MJ_PNP;
  stack->MinorFunction = read ? IRP_MN_READ_CONFIG : IRP_MN_WRITE_CONFIG;
  stack->ReadWriteConfig.WhichSpace = PCI_WHICHSPACE_CONFIG;
  stack->ReadWriteConfig.Buffer = bounce;
  stack->ReadWriteConfig.Offset = offset;
  stack->ReadWriteConfig.Length = length;
  IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
  NTSTATUS status = IoCallDriver(physical_device, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    // IoCallDriver returned only STATUS_PENDING; the final result is in the IRP, which is still
    // valid because SignalEvent kept it from being freed.
    status = irp->IoStatus.Status;
  }
  // A failed read leaves the caller's buffer zeroed: nothing half-read reaches it.
  if (read && NT_SUCCESS(status)) RtlCopyMemory(buffer, bounce, length);
  IoFreeIrp(irp);
  PoolFree(bounce);
  return status;
}

}  // namespace zun::driver
