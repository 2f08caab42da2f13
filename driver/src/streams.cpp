/*
 * Serves the class driver's stream requests and ties each open stream to a video channel and the
 * capture engine. Opening checks the format and creates the channel, which a format change
 * replaces; control requests run one at a time and move the stream through its states. A read gets
 * a RISC program for its buffer and waits in the stream's data queue until it is cancelled or
 * reaches CompleteFrame; both ways end in CompleteRequest, which frees the program. The control
 * queues are guarded by queue_lock and the data queues by data_locks, and a queued read rechecks
 * stream.state so that a stop does not leave it behind.
 */
#include "streams.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "capture_engine.h"
#include "decoder_scaler.h"
#include "kernel/ks_video.h"
#include "risc_program.h"
#include "stream_formats.h"
#include "video_channel.h"

namespace zun::driver {
namespace {

constexpr NTSTATUS kStatusNoFormat = static_cast<NTSTATUS>(0xC0000184u);  // STATUS_INVALID_DEVICE_STATE

// GetStreamProperty matches a request by set GUID and item Id together, since an Id has a meaning
// only within its set.
constexpr GUID kConnectionSet = zun::com::MakeGuid("{1D58C920-AC9B-11CF-A5D6-28DB04C10000}");
constexpr GUID kDroppedFramesSet = zun::com::MakeGuid("{C6E13344-30AC-11D0-A18C-00A0C9118956}");
constexpr ULONG kAllocatorFramingItem = 3;
constexpr ULONG kDroppedFramesItem = 0;
constexpr ULONG kAllocatorFramingSize = 24;
constexpr ULONG kDroppedFramesSize = 48;
constexpr ULONG kFramingFlags = 0x80000003;  // preferences only, system memory, in-place modifier
constexpr ULONG kFramesCaptureAndVbi = 8;
constexpr ULONG kFramesPreview = 6;
constexpr ULONG kTunerChangeSize = 16;
// Lines one field can hold. CreateChannel compares the requested height with this limit to decide
// whether one field is enough or both are needed.
constexpr ULONG kFieldLimitNtsc = 240;
constexpr ULONG kFieldLimitPal = 288;
constexpr ULONG kInterlaceFieldBits = 0x3;
constexpr ULONG kNtscFamily = 0x7;

AdapterExtension& AdapterOf(PHW_STREAM_REQUEST_BLOCK srb) {
  return *static_cast<AdapterExtension*>(srb->HWDeviceExtension);
}
StreamExtension& StreamOf(PHW_STREAM_REQUEST_BLOCK srb) {
  return *static_cast<StreamExtension*>(srb->StreamObject->HwStreamExtension);
}
RequestExtension* ExtensionOf(PHW_STREAM_REQUEST_BLOCK srb) {
  return static_cast<RequestExtension*>(srb->SRBExtension);
}
int NumberOf(const StreamExtension& stream) {
  return static_cast<int>(stream.stream_object->StreamNumber);
}

// Images are plain byte arrays addressed by offset, so values are copied with memcpy: a cast
// pointer could be misaligned for a LONGLONG. The caller picks T, and T alone decides how many
// bytes are written.
template <typename T>
void Put(UCHAR* image, ULONG offset, T value) {
  std::memcpy(image + offset, &value, sizeof(value));
}
template <typename T>
T Get(const UCHAR* image, ULONG offset) {
  T value;
  std::memcpy(&value, image + offset, sizeof(value));
  return value;
}

// The frame-information image a stream counts in: the VBI one for the VBI stream.
UCHAR* CounterImage(StreamExtension& stream) {
  return NumberOf(stream) == kVbiStream ? stream.vbi_frame_info : stream.frame_info;
}

// Starts a new count when the stream leaves STOP or ACQUIRE. A pause from RUN does not come here,
// so picture and drop numbers go on across RUN, PAUSE, RUN.
void ClearFrameCounters(StreamExtension& stream) {
  UCHAR* image = CounterImage(stream);
  Put<ULONG>(image, ks_frame_info::kFrameFlags, 0);
  Put<LONGLONG>(image, ks_frame_info::kPictureNumber, 0);
  Put<LONGLONG>(image, ks_frame_info::kDropCount, 0);
}

int DecoderFormat(AdapterExtension& adapter) {
  return adapter.decoder->GetFormat();
}

// Does nothing without a channel, so it may follow a failed CreateChannel. The channel is closed
// while still registered, then both the engine and the adapter forget it, and only then is it
// deleted; deleting earlier would leave them pointing at freed memory.
void DestroyChannel(AdapterExtension& adapter, StreamExtension& stream) {
  VideoChannel* channel = stream.channel;
  if (channel == nullptr) return;
  const int number = NumberOf(stream);
  channel->Close();
  adapter.capture->UnregisterChannel(number);
  adapter.channels[number] = nullptr;
  stream.channel = nullptr;
  delete channel;
}

// Chooses the channel kind from the format, then creates, opens and registers the channel. The
// stream must not own a channel at this point, because stream.channel is overwritten without
// freeing the old one. The new channel is open but not prepared.
NTSTATUS CreateChannel(AdapterExtension& adapter, StreamExtension& stream, const FormatRecord& record) {
  const int number = NumberOf(stream);
  const int decoder_format = DecoderFormat(adapter);
  // Formats 1, 2 and 4 are the 525-line ones: their fields hold 240 lines.
  const bool lines525 =
      decoder_format == format::kNtsc || decoder_format == format::kNtscJ || decoder_format == format::kPalM;
  const ULONG limit = lines525 ? kFieldLimitNtsc : kFieldLimitPal;
  ChannelKind kind;
  switch (record.kind) {
    case FormatKind::kVideoInfo: {
      // A target rectangle, when given, counts instead of the bitmap height, whose sign is
      // dropped. With a 525-line format, 480 lines exceed 240 and need both fields interleaved,
      // while 240 lines fit one field. With the 288 limit, 288 lines still fit one field. The
      // capture stream then takes field 1 and any other stream field 2, so both can run side by
      // side.
      const ULONG lines = record.target.IsEmpty() ? static_cast<ULONG>(std::abs(record.height))
                                                  : static_cast<ULONG>(record.target.Height());
      if (lines > limit) {
        kind = ChannelKind::kInterleaved;
      } else {
        kind = number == kCaptureStream ? ChannelKind::kSingleField1 : ChannelKind::kSingleField2;
      }
      break;
    }
    case FormatKind::kVideoInfo2:
      // Here the height counts the lines of one field and is doubled for the test. Both low
      // interlace bits must be set. At limit 240, a height of 240 gives 480 and passes, while 120
      // gives 240 and is refused.
      if ((record.interlace_flags & kInterlaceFieldBits) != kInterlaceFieldBits ||
          2 * static_cast<ULONG>(std::abs(record.height)) <= limit) {
        return STATUS_INVALID_PARAMETER;
      }
      kind = ChannelKind::kAlternating;
      break;
    case FormatKind::kVbi:
      kind = ChannelKind::kVbi;
      break;
    default:
      return STATUS_INVALID_PARAMETER;
  }
  // Asked before anything is allocated or registered, so a refusal leaves the engine and the
  // stream as they were.
  if (!adapter.capture->SlotsFree(number, kind)) return STATUS_INVALID_PARAMETER;
  PoolPtr<VideoChannel> channel = VideoChannel::Create(adapter.register_base, adapter.channel_sharing, kind, record,
                                                       number, &stream, decoder_format);
  if (!channel) return STATUS_INVALID_PARAMETER;
  // Opening is needed before Prepare, which refuses a closed channel.
  channel->Open();
  adapter.capture->RegisterChannel(number, kind, &stream);
  // From here the stream owns the channel through a raw pointer, and adapter.channels only borrows
  // it. DestroyChannel clears both.
  stream.channel = channel.release();
  adapter.channels[number] = stream.channel;
  if (number == kCaptureStream) {
    adapter.capture->SetupDecimation(adapter.capture_frame_period, adapter.decoder->GetStandard(),
                                     kind == ChannelKind::kInterleaved ? 3 : 1);
  }
  return STATUS_SUCCESS;
}

// Returns the matching range, or null when the format is missing or not supported; the record is
// meant to be used only after a non-null result.
const KSDATARANGE* Accept(AdapterExtension& adapter, int number, const KSDATAFORMAT* format, FormatRecord* record) {
  if (format == nullptr) return nullptr;
  const KSDATARANGE* range = AcceptFormat(number, adapter.bob_mode, adapter.decoder->GetStandard(), *format, record);
  // CreateChannel later passes this period to SetupDecimation, so it has to be stored while the
  // accepted record is at hand.
  if (range != nullptr && number == kCaptureStream && record->kind == FormatKind::kVideoInfo) {
    adapter.capture_frame_period = record->frame_period;
  }
  return range;
}

// Takes the stream's slots out of the running capture (PAUSE from RUN, close, format
// change) at dispatch level.
void StopStreamCapture(AdapterExtension& adapter, StreamExtension& stream) {
  KIRQL old_irql;
  KeRaiseIrql(DISPATCH_LEVEL, &old_irql);
  // At dispatch level no DPC can run on this processor between these steps. The channel is marked
  // as stopping before the engine takes its slots out, and a DPC still in the queue is removed
  // together with its pending mark, so the mark does not stand for a DPC that will not run.
  if (stream.channel != nullptr) stream.channel->BeginStop();
  adapter.capture->StopCapture(NumberOf(stream));
  KeRemoveQueueDpc(&adapter.dpc);
  std::atomic_ref<ULONG>(adapter.dpc_pending).store(0);
  KeLowerIrql(old_irql);
}

// StartCapture takes no stream number, so the stream has to be marked active in the engine first.
// Raising to dispatch level keeps DPCs off this processor while the capture is set up.
void StartStreamCapture(AdapterExtension& adapter, StreamExtension& stream) {
  adapter.capture->SetStreamActive(NumberOf(stream), true);
  KIRQL old_irql;
  KeRaiseIrql(DISPATCH_LEVEL, &old_irql);
  adapter.capture->StartCapture();
  KeLowerIrql(old_irql);
}

// A stream without a channel has nothing to program and counts as prepared; RUN is refused
// separately in that case. Any nonzero result of the channel becomes a device error.
NTSTATUS Prepare(AdapterExtension& adapter, StreamExtension& stream) {
  if (stream.channel == nullptr) return STATUS_SUCCESS;
  return stream.channel->Prepare(DecoderFormat(adapter)) == 0 ? STATUS_SUCCESS : STATUS_IO_DEVICE_ERROR;
}

// Moves the stream to the requested state, with the work depending on the state it leaves. A
// refused RUN changes nothing, whereas a failed Prepare is reported with the new state already in
// place.
NTSTATUS SetState(AdapterExtension& adapter, StreamExtension& stream, KSSTATE state) {
  const ULONG old = stream.state;
  const bool running = old == KSSTATE_RUN;
  const int number = NumberOf(stream);
  if (state == KSSTATE_RUN && stream.channel == nullptr) return kStatusNoFormat;  // no format since a failed change
  // Written before any queue is emptied. A read that arrives meanwhile sees STOP and is cancelled,
  // or finds it in its second check after queueing; with the reverse order it could stay queued in
  // a stopped stream.
  stream.state = state;
  NTSTATUS status = STATUS_SUCCESS;
  switch (state) {
    case KSSTATE_STOP:
      // Leaving PAUSE needs no stop of the capture, which the step from RUN to PAUSE has already
      // done; only the waiting reads are returned.
      if (old == KSSTATE_PAUSE) {
        CancelQueuedRequests(adapter, number);
        break;
      }
      if (old == KSSTATE_STOP || old == KSSTATE_ACQUIRE) ClearFrameCounters(stream);
      if (running) {
        StopStreamCapture(adapter, stream);
        stream.state = KSSTATE_STOP;
      } else if (stream.channel != nullptr && stream.channel->state() == ChannelState::kOpen) {
        status = Prepare(adapter, stream);
      }
      // Comes after the capture has been stopped, so the engine is no longer working through the
      // queue while it is emptied.
      CancelQueuedRequests(adapter, number);
      break;
    case KSSTATE_ACQUIRE:
      break;
    case KSSTATE_PAUSE:
      if (old == KSSTATE_STOP || old == KSSTATE_ACQUIRE) ClearFrameCounters(stream);
      if (running) StopStreamCapture(adapter, stream);
      stream.state = KSSTATE_PAUSE;
      // Programs the scalers ahead of RUN, because starting a channel does not do it. After RUN
      // the channel is no longer in the running state, so it is prepared afresh here.
      if (stream.channel != nullptr && stream.channel->state() != ChannelState::kRunning) {
        status = Prepare(adapter, stream);
      }
      break;
    case KSSTATE_RUN:
      // Frames dropped before this point belong to an earlier run and must not mark the first
      // frame of the new one.
      stream.discontinuity = 0;
      StartStreamCapture(adapter, stream);
      break;
  }
  return status;
}

// Swaps the channel for one of the new format, restarting the capture if it was running. A format
// that is not accepted returns before anything is touched. Once the old channel is gone there is
// no way back to it.
NTSTATUS ChangeFormat(AdapterExtension& adapter, StreamExtension& stream, const KSDATAFORMAT* format) {
  FormatRecord record;
  const int number = NumberOf(stream);
  if (Accept(adapter, number, format, &record) == nullptr) return STATUS_NO_MATCH;
  const bool running = stream.state == KSSTATE_RUN;
  if (running) {
    StopStreamCapture(adapter, stream);
    stream.state = KSSTATE_RUN;
  }
  // The old channel goes first so that its slots are released before CreateChannel asks whether
  // the slots are free.
  DestroyChannel(adapter, stream);
  NTSTATUS status = CreateChannel(adapter, stream, record);
  if (!NT_SUCCESS(status)) {
    // Without a channel the stream refuses reads and RUN until a format is set.
    if (running) stream.state = KSSTATE_PAUSE;
    return status;
  }
  status = Prepare(adapter, stream);
  if (running) StartStreamCapture(adapter, stream);
  return status;
}

// Answers two read-only items, each with a fixed size. A buffer that is too small gets an error
// and a byte count of 0; a set or item not known here gives STATUS_NOT_IMPLEMENTED.
NTSTATUS GetStreamProperty(StreamExtension& stream, PSTREAM_PROPERTY_DESCRIPTOR info, ULONG* bytes) {
  if (info == nullptr || info->Property == nullptr || info->PropertyInfo == nullptr) return STATUS_INVALID_PARAMETER;
  const KSPROPERTY& property = *info->Property;
  auto* data = static_cast<UCHAR*>(info->PropertyInfo);
  const int number = NumberOf(stream);
  // Without a channel the size is reported as 0 instead of following a null pointer.
  const ULONG image_size = stream.channel != nullptr ? stream.channel->format().image_size : 0;
  if (property.Set == kConnectionSet && property.Id == kAllocatorFramingItem) {
    if (info->PropertyOutputSize < kAllocatorFramingSize) return STATUS_BUFFER_TOO_SMALL;
    // Six ULONGs of 4 bytes make the 24 bytes announced. The frame count is the number of buffers
    // suggested to the client, and the frame size is one image of the current format.
    const ULONG framing[6] = {kFramingFlags, 0, number == kPreviewStream ? kFramesPreview : kFramesCaptureAndVbi,
                              image_size,    0, 0};
    std::memcpy(data, framing, sizeof(framing));
    *bytes = kAllocatorFramingSize;
    return STATUS_SUCCESS;
  }
  if (property.Set == kDroppedFramesSet && property.Id == kDroppedFramesItem) {
    if (info->PropertyOutputSize < kDroppedFramesSize) return STATUS_BUFFER_TOO_SMALL;
    if (number != kPreviewStream) {
      const UCHAR* image = CounterImage(stream);
      // The values follow the KSPROPERTY header, which is 24 bytes: picture number at 24, drop
      // count at 32, image size at 40. The last byte written is 43, within the 48 that were
      // checked.
      Put<LONGLONG>(data, sizeof(KSPROPERTY), Get<LONGLONG>(image, ks_frame_info::kPictureNumber));
      Put<LONGLONG>(data, sizeof(KSPROPERTY) + 8, Get<LONGLONG>(image, ks_frame_info::kDropCount));
      Put<ULONG>(data, sizeof(KSPROPERTY) + 16, image_size);
    }
    *bytes = kDroppedFramesSize;
    return STATUS_SUCCESS;
  }
  return STATUS_NOT_IMPLEMENTED;
}

// Runs one control request and leaves its result in srb->Status. It does not complete the request,
// because RunControlQueue does so after the handler returns.
void HandleControl(PHW_STREAM_REQUEST_BLOCK srb) {
  AdapterExtension& adapter = AdapterOf(srb);
  StreamExtension& stream = StreamOf(srb);
  srb->Status = STATUS_SUCCESS;
  switch (srb->Command) {
    case SRB_GET_STREAM_STATE:
      srb->CommandData.StreamState = static_cast<KSSTATE>(stream.state);
      srb->ActualBytesTransferred = sizeof(KSSTATE);
      // The state is still returned. This status is the kernel-streaming way for a live source to
      // say that it delivers no data while paused, so that a client does not wait for a first
      // frame.
      if (stream.state == KSSTATE_PAUSE) srb->Status = STATUS_NO_DATA_DETECTED;
      break;
    case SRB_SET_STREAM_STATE:
      srb->Status = SetState(adapter, stream, srb->CommandData.StreamState);
      break;
    case SRB_GET_STREAM_PROPERTY: {
      ULONG bytes = 0;
      srb->Status = GetStreamProperty(stream, srb->CommandData.PropertyInfo, &bytes);
      srb->ActualBytesTransferred = bytes;
      break;
    }
    case SRB_INDICATE_MASTER_CLOCK:
      stream.master_clock = srb->CommandData.MasterClockHandle;
      break;
    case SRB_PROPOSE_DATA_FORMAT: {
      FormatRecord record;
      // Only the answer matters here: the record is dropped and the channel stays as it is.
      if (Accept(adapter, NumberOf(stream), srb->CommandData.OpenFormat, &record) == nullptr) {
        srb->Status = STATUS_NO_MATCH;
      }
      break;
    }
    case SRB_SET_DATA_FORMAT:
      srb->Status = ChangeFormat(adapter, stream, srb->CommandData.OpenFormat);
      break;
    default:
      srb->Status = STATUS_NOT_IMPLEMENTED;
      break;
  }
}

// The stream's control requests run one at a time, in arrival order, under the adapter
// queue's lock (the same scheme as the adapter queue).
void RunControlQueue(PHW_STREAM_REQUEST_BLOCK srb, void (*handler)(PHW_STREAM_REQUEST_BLOCK)) {
  AdapterExtension& adapter = AdapterOf(srb);
  const int number = static_cast<int>(srb->StreamObject->StreamNumber);
  KIRQL old_irql;
  KeAcquireSpinLock(&adapter.queue_lock, &old_irql);
  // Whoever finds the stream busy only queues its request and returns. If A is running when B
  // arrives, B is linked here, and the call that ran A takes B up next.
  if (adapter.control_busy[number] != 0) {
    RequestExtension* extension = ExtensionOf(srb);
    extension->request = srb;
    InsertTailList(&adapter.control_queues[number], &extension->link);
    KeReleaseSpinLock(&adapter.queue_lock, old_irql);
    return;
  }
  // Set under the lock, so exactly one caller becomes the runner for this stream. The handler
  // itself runs without the lock.
  adapter.control_busy[number] = 1;
  KeReleaseSpinLock(&adapter.queue_lock, old_irql);
  PHW_STREAM_REQUEST_BLOCK current = srb;
  while (current != nullptr) {
    PHW_STREAM_OBJECT object = current->StreamObject;
    handler(current);
    // The class driver owns the request again after this call, so it is not touched any more; the
    // next one comes from the queue.
    StreamClassStreamNotification(StreamRequestComplete, object, current);
    KeAcquireSpinLock(&adapter.queue_lock, &old_irql);
    // Testing for an empty queue and clearing the busy mark share one lock hold. Otherwise a
    // request could be queued between the two and never be run.
    if (IsListEmpty(&adapter.control_queues[number])) {
      adapter.control_busy[number] = 0;
      current = nullptr;
    } else {
      current = CONTAINING_RECORD(RemoveHeadList(&adapter.control_queues[number]), RequestExtension, link)->request;
    }
    KeReleaseSpinLock(&adapter.queue_lock, old_irql);
  }
}

// Returns a request without data. DataUsed is set to 0 so that the client does not take old buffer
// contents for a frame.
void CompleteAtOnce(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status) {
  if (srb->CommandData.DataBufferArray != nullptr) srb->CommandData.DataBufferArray->DataUsed = 0;
  srb->Status = status;
  CompleteRequest(srb);
}

// Takes `srb` out of the stream's data queue if it is still there.
bool Unqueue(AdapterExtension& adapter, int number, PHW_STREAM_REQUEST_BLOCK srb) {
  KIRQL old_irql;
  KeAcquireSpinLock(&adapter.data_locks[number], &old_irql);
  bool found = false;
  for (PLIST_ENTRY entry = adapter.data_queues[number].Flink; entry != &adapter.data_queues[number];
       entry = entry->Flink) {
    // The caller may complete the request only if it was found here. If it is missing, someone
    // else has taken it and will complete it, and a second completion must not happen.
    if (CONTAINING_RECORD(entry, RequestExtension, link)->request == srb) {
      RemoveEntryList(entry);
      --adapter.data_counts[number];
      found = true;
      break;
    }
  }
  KeReleaseSpinLock(&adapter.data_locks[number], old_irql);
  return found;
}

}  // namespace

// Opens a stream, at most once per number, and fills in the stream object's handlers. On success
// srb->Status keeps the value it came with; on failure the open count is not raised and what was
// set up is undone.
void AdapterOpenStream(PHW_STREAM_REQUEST_BLOCK srb) {
  AdapterExtension& adapter = AdapterOf(srb);
  PHW_STREAM_OBJECT object = srb->StreamObject;
  auto& stream = *static_cast<StreamExtension*>(object->HwStreamExtension);
  // The extension may hold anything before this point, so it is reset before its fields are used.
  stream = StreamExtension{};
  stream.adapter = &adapter;
  stream.stream_object = object;
  stream.last_completed = -1;
  const ULONG number = object->StreamNumber;
  FormatRecord record;
  // The order of the tests matters: the number is checked before it indexes open_counts, and the
  // engine before a format is examined.
  if (number >= static_cast<ULONG>(kStreamCount) || adapter.open_counts[number] >= 1 || adapter.capture == nullptr ||
      Accept(adapter, static_cast<int>(number), srb->CommandData.OpenFormat, &record) == nullptr) {
    srb->Status = STATUS_INVALID_PARAMETER;
    return;
  }
  // The analog input has no channel, program or data queue, so it only gets its own two handlers.
  if (number == kAnalogVideoInStream) {
    ++adapter.open_counts[number];
    object->ReceiveDataPacket = AnalogInReceiveDataPacket;
    object->ReceiveControlPacket = AnalogInReceiveControlPacket;
    object->Pio = TRUE;
    return;
  }
  if (number == kVbiStream) {
    // True when any of the three low bits of the standard mask is set; this decides the size of
    // the empty VBI program.
    const bool ntsc = (adapter.decoder->GetStandard() & kNtscFamily) != 0;
    stream.empty_line_program = RiscProgram::EmptyVbi(ntsc ? 12 : 18, ntsc ? 1600 : 2000).release();
    if (stream.empty_line_program == nullptr) {
      srb->Status = STATUS_INVALID_PARAMETER;
      return;
    }
  }
  adapter.streams[number] = &stream;
  const NTSTATUS status = CreateChannel(adapter, stream, record);
  if (!NT_SUCCESS(status)) {
    // Undoes the steps above, so that the adapter does not keep a pointer to a stream that failed
    // to open.
    adapter.streams[number] = nullptr;
    delete static_cast<RiscProgram*>(stream.empty_line_program);
    stream.empty_line_program = nullptr;
    srb->Status = status;
    return;
  }
  object->ReceiveDataPacket = StreamReceiveDataPacket;
  object->ReceiveControlPacket = StreamReceiveControlPacket;
  object->Dma = TRUE;
  object->Pio = TRUE;
  // Tells the class driver how much room to keep behind each KSSTREAM_HEADER. CompleteFrame writes
  // the frame information exactly there, so both must use the same sizes.
  object->StreamHeaderMediaSpecific = number == kVbiStream ? kVbiFrameInfoSize : kFrameInfoSize;
  object->StreamHeaderWorkspace = 0;
  ++adapter.open_counts[number];
}

// Undoes AdapterOpenStream in a fixed order: stop the capture, return the waiting reads, then free
// the empty-line program and the channel. Freeing earlier would pull memory away from a capture
// that still uses it.
void AdapterCloseStream(PHW_STREAM_REQUEST_BLOCK srb) {
  AdapterExtension& adapter = AdapterOf(srb);
  StreamExtension& stream = StreamOf(srb);
  const int number = static_cast<int>(srb->StreamObject->StreamNumber);
  if (number < 0 || number >= kStreamCount || adapter.open_counts[number] == 0) {
    srb->Status = STATUS_INVALID_PARAMETER;
    return;
  }
  --adapter.open_counts[number];
  stream.master_clock = nullptr;
  if (number == kAnalogVideoInStream) return;
  if (stream.state == KSSTATE_RUN) StopStreamCapture(adapter, stream);
  // Set before the queue is emptied, so that a read still on its way in cancels itself.
  stream.state = KSSTATE_STOP;
  CancelQueuedRequests(adapter, number);
  adapter.streams[number] = nullptr;
  delete static_cast<RiscProgram*>(stream.empty_line_program);
  stream.empty_line_program = nullptr;
  DestroyChannel(adapter, stream);
}

// Finds a concrete format for a data range. It works from the adapter's current video standard and
// bob mode alone, so no stream has to be open.
void AdapterDataIntersection(PHW_STREAM_REQUEST_BLOCK srb) {
  AdapterExtension& adapter = AdapterOf(srb);
  PSTREAM_DATA_INTERSECT_INFO info = srb->CommandData.IntersectInfo;
  if (info == nullptr || info->DataRange == nullptr || info->DataFormatBuffer == nullptr) {
    srb->Status = STATUS_INVALID_PARAMETER;
    return;
  }
  ULONG bytes = 0;
  srb->Status = IntersectFormat(static_cast<int>(info->StreamNumber), adapter.bob_mode, adapter.decoder->GetStandard(),
                                *info->DataRange, info->DataFormatBuffer, info->SizeOfDataFormatBuffer, &bytes);
  srb->ActualBytesTransferred = bytes;
}

void StreamReceiveControlPacket(PHW_STREAM_REQUEST_BLOCK srb) {
  RunControlQueue(srb, HandleControl);
}

// Every control request of the analog input succeeds without effect, but still passes through the
// queue to keep the arrival order.
void AnalogInReceiveControlPacket(PHW_STREAM_REQUEST_BLOCK srb) {
  RunControlQueue(srb, [](PHW_STREAM_REQUEST_BLOCK request) { request->Status = STATUS_SUCCESS; });
}

// Takes tuner-change notices, not video. A write is recognised by its extent of exactly 16 bytes;
// a write of another size succeeds and is ignored.
void AnalogInReceiveDataPacket(PHW_STREAM_REQUEST_BLOCK srb) {
  AdapterExtension& adapter = AdapterOf(srb);
  srb->Status = STATUS_SUCCESS;
  PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
  if (srb->Command != SRB_WRITE_DATA) {
    srb->Status = STATUS_NOT_IMPLEMENTED;
  } else if (header != nullptr && header->FrameExtent == kTunerChangeSize && header->Data != nullptr) {
    std::memcpy(adapter.tuner_change, header->Data, kTunerChangeSize);
    // Makes the next VBI frame carry the new tuner data. With no VBI channel the data just stays
    // in the adapter, and a VBI channel started later sends it with its first frame.
    if (VideoChannel* vbi = adapter.channels[kVbiStream]) vbi->mark_vbi_header_changed();
  }
  StreamClassStreamNotification(StreamRequestComplete, srb->StreamObject, srb);
}

// Checks a read, builds the RISC program that fills its buffer, and queues it. Each refusal
// completes the request at once, so no path leaves it without an owner.
void StreamReceiveDataPacket(PHW_STREAM_REQUEST_BLOCK srb) {
  AdapterExtension& adapter = AdapterOf(srb);
  StreamExtension& stream = StreamOf(srb);
  // Resetting the extension makes risc_program null, which the early refusals below rely on: they
  // end in CompleteRequest, and that deletes the pointer.
  RequestExtension* extension = ExtensionOf(srb);
  *extension = RequestExtension{};
  extension->request = srb;
  if (srb->Command != SRB_READ_DATA) {
    CompleteAtOnce(srb, STATUS_NOT_IMPLEMENTED);
    return;
  }
  // Numbered before the remaining checks, so a refused read uses up a number too.
  extension->sequence = stream.sequence_counter++;
  if (stream.state == KSSTATE_STOP) {
    CompleteAtOnce(srb, STATUS_CANCELLED);
    return;
  }
  VideoChannel* channel = stream.channel;
  PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
  if (channel == nullptr) {
    CompleteAtOnce(srb, kStatusNoFormat);
    return;
  }
  const FormatRecord& format = channel->format();
  if (header == nullptr || header->Data == nullptr) {
    CompleteAtOnce(srb, STATUS_INVALID_PARAMETER);
    return;
  }
  // The program writes a whole image, so a shorter buffer would be overrun by the chip. A larger
  // one is accepted, and DataUsed later reports the image size only.
  if (header->FrameExtent < format.image_size) {
    CompleteAtOnce(srb, STATUS_BUFFER_TOO_SMALL);
    return;
  }
  PoolPtr<PageList> pages = PageList::Build(srb->HWDeviceExtension, srb, header->Data, srb->NumberOfPhysicalPages);
  PoolPtr<RiscProgram> program;
  RiscProgram::Result result = RiscProgram::Result::kNoMemory;
  if (pages) {
    ProgramShape shape;
    shape.width = format.width;
    shape.height = format.height;
    shape.pixel_width = format.pixel_width;
    shape.stride = format.stride;
    shape.bit_count = format.bit_count;
    shape.compression = format.compression;
    // An interleaved frame is filled by two fields, each of which needs its own program.
    shape.two_programs = channel->kind() == ChannelKind::kInterleaved;
    const ULONG capacity = channel->kind() == ChannelKind::kVbi ? kVbiProgramBytes : kVideoProgramBytes;
    result = RiscProgram::Build(*pages, shape, capacity, &program);
  }
  // The page list is needed only while the program is built.
  pages.reset();
  if (result != RiscProgram::Result::kBuilt) {
    CompleteAtOnce(srb, STATUS_INSUFFICIENT_RESOURCES);
    return;
  }
  // The request owns the program from here on, and CompleteRequest frees it.
  extension->risc_program = program.release();
  extension->data_size = format.image_size;
  const int number = NumberOf(stream);
  KIRQL old_irql;
  KeAcquireSpinLock(&adapter.data_locks[number], &old_irql);
  InsertTailList(&adapter.data_queues[number], &extension->link);
  ++adapter.data_counts[number];
  KeReleaseSpinLock(&adapter.data_locks[number], old_irql);
  // Closes the gap between the first state check and the insertion. If a stop emptied the queue in
  // between, this read would wait forever, so it takes itself out. If Unqueue finds nothing, the
  // stop has already completed it, and srb must not be used again.
  if (stream.state == KSSTATE_STOP && Unqueue(adapter, number, srb)) CompleteAtOnce(srb, STATUS_CANCELLED);
}

// The last step of each data request of the capture, preview and VBI streams. The program is freed
// before the notification, since the request and its extension must not be touched afterwards; the
// capture must be done with the program by then.
void CompleteRequest(PHW_STREAM_REQUEST_BLOCK srb) {
  RequestExtension* extension = ExtensionOf(srb);
  delete static_cast<RiscProgram*>(extension->risc_program);
  extension->risc_program = nullptr;
  // Only delivered frames move last_completed; cancelled and refused requests leave it alone.
  if (srb->Status == STATUS_SUCCESS && srb->StreamObject != nullptr &&
      srb->StreamObject->HwStreamExtension != nullptr) {
    StreamOf(srb).last_completed = static_cast<LONG>(extension->sequence);
  }
  StreamClassStreamNotification(StreamRequestComplete, srb->StreamObject, srb);
}

void CancelQueuedRequests(AdapterExtension& adapter, int stream) {
  for (;;) {
    PHW_STREAM_REQUEST_BLOCK srb = nullptr;
    KIRQL old_irql;
    KeAcquireSpinLock(&adapter.data_locks[stream], &old_irql);
    if (!IsListEmpty(&adapter.data_queues[stream])) {
      // One request is taken per lock hold and completed after the lock is released, so completion
      // never runs under the data lock. The count follows the queue length under the same lock.
      srb = CONTAINING_RECORD(RemoveHeadList(&adapter.data_queues[stream]), RequestExtension, link)->request;
      --adapter.data_counts[stream];
    }
    KeReleaseSpinLock(&adapter.data_locks[stream], old_irql);
    if (srb == nullptr) return;
    CompleteAtOnce(srb, STATUS_CANCELLED);
  }
}

// The picture number rises for lost frames too, so a client can see the gap. After three delivered
// frames, one drop and one more delivered frame, the picture number is 5 and the drop count 1.
void CountDroppedFrame(StreamExtension& stream, bool discontinuity) {
  UCHAR* image = CounterImage(stream);
  Put<LONGLONG>(image, ks_frame_info::kDropCount, Get<LONGLONG>(image, ks_frame_info::kDropCount) + 1);
  Put<LONGLONG>(image, ks_frame_info::kPictureNumber, Get<LONGLONG>(image, ks_frame_info::kPictureNumber) + 1);
  if (discontinuity) stream.discontinuity = 1;
}

// Fills in the stream header and the frame information, then completes the read as successful. The
// stream must still have its channel, and the request must already be out of the data queue.
void CompleteFrame(StreamExtension& stream, PHW_STREAM_REQUEST_BLOCK srb, int field_flag) {
  AdapterExtension& adapter = *stream.adapter;
  VideoChannel& channel = *stream.channel;
  PKSSTREAM_HEADER header = srb->CommandData.DataBufferArray;
  // The frame information lies directly behind the stream header, in the room asked for when the
  // stream was opened.
  auto* info = reinterpret_cast<UCHAR*>(header + 1);
  const int number = NumberOf(stream);
  const bool vbi = number == kVbiStream;
  if (stream.master_clock != nullptr) {
    HW_TIME_CONTEXT context{};
    context.HwDeviceExtension = &adapter;
    context.HwStreamObject = stream.stream_object;
    context.Function = TIME_GET_STREAM_TIME;
    StreamClassQueryMasterClockSync(stream.master_clock, &context);
    stream.stream_time = static_cast<LONGLONG>(context.Time);
    stream.system_time = static_cast<LONGLONG>(context.SystemTime);
  }
  UCHAR* image = CounterImage(stream);
  Put<LONGLONG>(image, ks_frame_info::kPictureNumber, Get<LONGLONG>(image, ks_frame_info::kPictureNumber) + 1);
  // Alternating and VBI samples change field from one to the next, so the caller's flag counts.
  // The other kinds keep the channel's fixed flag: 1 or 2 for a single field, 0 for an interleaved
  // frame.
  const bool field_kind = channel.kind() == ChannelKind::kAlternating || channel.kind() == ChannelKind::kVbi;
  const ULONG frame_flags = static_cast<ULONG>(field_kind ? field_flag : channel.field_flag()) & 0x3;
  // Only the two low bits are replaced. With field 2, for example, they become binary 10 while the
  // higher flags stay.
  Put<ULONG>(image, ks_frame_info::kFrameFlags, (Get<ULONG>(image, ks_frame_info::kFrameFlags) & ~0x3u) | frame_flags);
  header->DataUsed = ExtensionOf(srb)->data_size;
  header->PresentationTime.Numerator = 1;
  header->PresentationTime.Denominator = 1;
  if (vbi) {
    Put<ULONG>(image, ks_frame_info::kExtendedHeaderSize, kVbiFrameInfoSize);
    const ULONG vbi_standard = channel.format().vbi_information[7];
    Put<ULONG>(image, ks_frame_info::kSamplingFrequency,
               (vbi_standard & kNtscFamily) != 0 ? kVbiSamplingNtsc : kVbiSamplingPal);
    // Both change flags are cleared first because the image is kept between frames; otherwise one
    // change would be announced again with every later frame.
    ULONG flags = Get<ULONG>(image, ks_frame_info::kFrameFlags) &
                  ~(KS_VBI_FLAG_TVTUNER_CHANGE | KS_VBI_FLAG_VBIINFOHEADER_CHANGE);
    if (channel.vbi_header_changed()) {
      channel.clear_vbi_header_changed();
      std::memcpy(image + ks_frame_info::kTvTunerChangeInfo, adapter.tuner_change, kTunerChangeSize);
      for (std::size_t i = 0; i < channel.format().vbi_information.size(); ++i) {
        Put<ULONG>(image, ks_frame_info::kVbiInfoHeader + 4 * static_cast<ULONG>(i),
                   channel.format().vbi_information[i]);
      }
      flags |= KS_VBI_FLAG_TVTUNER_CHANGE | KS_VBI_FLAG_VBIINFOHEADER_CHANGE;
    }
    Put<ULONG>(image, ks_frame_info::kFrameFlags, flags);
    std::memcpy(info, image, kVbiFrameInfoSize);
  } else {
    // The client's extended header size stays as it passed it.
    const ULONG client_size = Get<ULONG>(info, ks_frame_info::kExtendedHeaderSize);
    std::memcpy(info, image, kFrameInfoSize);
    Put<ULONG>(info, ks_frame_info::kExtendedHeaderSize, client_size);
    header->Duration = channel.format().frame_period;
    header->OptionsFlags = 0;
    // The mark is used up by the first frame delivered after the drop.
    if (stream.discontinuity != 0) {
      header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
      stream.discontinuity = 0;
    }
  }
  constexpr ULONG kTimeFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
  // The preview stream gets no time stamps even when it has a clock. Without a valid time the
  // flags are removed too, so the client does not read the 0 as a real time.
  if (stream.master_clock != nullptr && (vbi || number == kCaptureStream)) {
    header->OptionsFlags |= kTimeFlags;
    header->PresentationTime.Time = stream.stream_time;
  } else {
    header->OptionsFlags &= ~kTimeFlags;
    header->PresentationTime.Time = 0;
  }
  header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
  srb->Status = STATUS_SUCCESS;
  CompleteRequest(srb);
}

}  // namespace zun::driver
