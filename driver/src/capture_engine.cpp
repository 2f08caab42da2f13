/*
 * Drives the capture chip through a DMA buffer holding a ring of small RISC programs, with
 * separate slots for each field. The programs carried by queued requests are copied into slots,
 * each slot ending in a jump to the next active one, so the chip keeps looping by itself.
 * Interrupting jumps advance a status counter, from which ServiceRing works out which slots
 * finished, completes their requests and refills them. Starting or stopping a stream halts the
 * chip, rebuilds the ring and restarts it. This runs under ring_lock_, and a stream's queue lock
 * is taken inside it.
 */
#include "capture_engine.h"

#include "kernel/physical_memory.h"
#include "kernel/registers.h"
#include "register_map.h"
#include "risc_program.h"
#include "stream_formats.h"
#include "streams.h"

namespace zun::driver {
namespace {

// The chip fetches the ring from the DMA buffer while it runs, also while a late DPC
// reloads a slot: every store into the buffer goes there as whole words, in order.
using zun::kernel::StoreDeviceWords;

// The DMA control fields are given the adapter's register lock because other chip objects change
// that register too; the remaining fields are made without a lock.
BitField Bits(ChipRegister& parent, reg::Field field, AccessMode mode = AccessMode::kReadWrite,
              RegisterLock* lock = nullptr) {
  return BitField(parent, field.position, field.width, mode, lock);
}

// DMA buffer layout: slot area offsets and sizes.
struct SlotArea {
  ULONG offset;
  ULONG size;
  // Selects the kind of jump that ends the slot. Only interrupting slots enter ring_, so the sync
  // slots pass without being counted.
  bool interrupting;
};
// The head is four words: a sync instruction of two words and a jump of two.
constexpr ULONG kHeadBytes = 16;
constexpr SlotArea kAreas[CaptureEngine::kSlotCount] = {
    {16, kVbiProgramBytes, true},   {320, kVideoProgramBytes, true},  {9320, 16, false},   // VBI_1, VIDEO_1, SYNC_ODD
    {9336, kVbiProgramBytes, true}, {9640, kVideoProgramBytes, true}, {18640, 16, false},  // VBI_2, VIDEO_2, SYNC_EVEN
};

constexpr ULONG kAllStatus = 0xFFFFFFFF;
// Bit 11 of the status register, written back by ServiceRing once the finished slots are handled.
constexpr ULONG kRiscInterrupt = 0x800;

// Frame masks by frames per second (bit 31 is position 0), as the card's documentation
// gives them. Counted over the positions a second uses (30 or 25), most keep exactly
// that many frames; these do not: the 60-Hz mask for 14 keeps 15, and the 50-Hz masks
// for 9, 11, 13, 16, 17, 19, 22, 23 and 24 keep one frame fewer (the 50-Hz entry 0 is
// the full rate, which a period of 0 or less stands for).
constexpr ULONG kMask60[31] = {0x00000000, 0x80000000, 0x80010000, 0x80200800, 0x80808080, 0x82082080, 0x84210840,
                               0x11111110, 0x88888888, 0x89122448, 0x24924924, 0x92492498, 0x98989898, 0x98C98998,
                               0x55555558, 0xAAAAAAA8, 0x9AAAAAAC, 0x95AD6B58, 0xB5AD6B58, 0xB6DB6DB0, 0xDB6DB6D8,
                               0xEDB6DB6C, 0xEEEEEEE8, 0xF7777774, 0xF7BDEF78, 0xFBEFBEF8, 0xFEFDFBF8, 0xFFBFEFF8,
                               0xBFFF7FFC, 0xFFFFFFF8, 0xFFFFFFFC};
constexpr ULONG kMask50[26] = {0xFFFFFFFC, 0x80000000, 0x80080000, 0x80404000, 0x82081000, 0x84210800, 0x88888800,
                               0x89122400, 0x92492400, 0x92492410, 0x8C98C900, 0x8C98C910, 0x99999900, 0xAAAAAA10,
                               0xCCECCE00, 0xCECECE00, 0xCECECE10, 0xECEEEC10, 0xEEEEEE00, 0xEEEEEE10, 0xEEFEEF00,
                               0xFEFEFE00, 0xFEFEFE10, 0xFFEFFE10, 0xFFF7FF10, 0xFFFFFF80};

constexpr LONGLONG kSecond = 10'000'000;
constexpr LONGLONG kFramePeriod60 = 333667;
constexpr LONGLONG kFramePeriod50 = 400000;
constexpr ULONG kStandards60 = 0x207;  // NTSC M, NTSC M J, NTSC 4.43 and PAL M
constexpr ULONG kFamilyNtsc = 0x7;     // bits 0-2
constexpr ULONG kFamily50 = 0x1FFFF0;

RequestExtension* ExtensionOf(PHW_STREAM_REQUEST_BLOCK srb) {
  return static_cast<RequestExtension*>(srb->SRBExtension);
}
RiscProgram* ProgramOf(PHW_STREAM_REQUEST_BLOCK srb) {
  return static_cast<RiscProgram*>(ExtensionOf(srb)->risc_program);
}

bool IsVbiSlot(int index) {
  return index == risc_slot::VBI_1 || index == risc_slot::VBI_2;
}

}  // namespace

// Turns a frame period in 100-ns units into a mask of the frames to keep in each second. The rate
// is rounded to the nearest whole number: a period of 666667 divides into a second 14 times with
// 666662 left over, more than half a period, so the mask for 15 is used.
ULONG DecimationMask(LONGLONG frame_period, ULONG standard) {
  const bool sixty = (standard & kStandards60) != 0;
  const LONGLONG full = sixty ? kFramePeriod60 : kFramePeriod50;
  const LONGLONG full_rate = sixty ? 30 : 25;
  LONGLONG period = frame_period <= 0 ? full : frame_period;
  LONGLONG rate = kSecond / period;
  // A period shorter than the standard's own is replaced by the full one, which also keeps the
  // index inside the table. With 333333 the quotient is 30 and the remainder 10, so 333667 is used
  // instead.
  if (rate > full_rate || (rate == full_rate && kSecond % period != 0)) period = full;
  // Periods longer than a second give a quotient of 0 and are served as one frame per second.
  if (rate == 0) period = kSecond;
  rate = kSecond / period;
  // The full 60-Hz period needs this step: 10000000 / 333667 is 29 with 323657 left over, which
  // rounds up to entry 30.
  if (kSecond % period > period / 2 && rate < 30) ++rate;
  return sixty ? kMask60[rate] : kMask50[rate];
}

// Leaves the chip idle and prepares the slots; nothing is fetched until StartLocked enables the
// RISC engine. Without a usable DMA buffer the object still exists, but BuildRing then leaves the
// ring empty and StartLocked returns before enabling anything.
CaptureEngine::CaptureEngine(AdapterExtension& adapter, PVOID hw_device_extension)
    : adapter_(adapter),
      dma_ctl_(adapter.register_base, reg::GPIO_DMA_CTL),
      fifo_enable_(Bits(dma_ctl_, reg::FIFO_ENABLE, AccessMode::kReadWrite, adapter.register_lock)),
      risc_enable_(Bits(dma_ctl_, reg::RISC_ENABLE, AccessMode::kReadWrite, adapter.register_lock)),
      packet_trigger_(Bits(dma_ctl_, reg::PKTP, AccessMode::kReadWrite, adapter.register_lock)),
      risc_start_(adapter.register_base, reg::RISC_STRT_ADD),
      color_ctl_(adapter.register_base, reg::COLOR_CTL),
      gamma_(Bits(color_ctl_, reg::GAMMA)),
      color_bars_(Bits(color_ctl_, reg::COLOR_BARS)),
      int_stat_(adapter.register_base, reg::INT_STAT),
      riscs_(Bits(int_stat_, reg::RISCS, AccessMode::kReadOnly)),
      int_mask_(adapter.register_base, reg::INT_MASK),
      risci_mask_(Bits(int_mask_, reg::RISCI)),
      scerr_mask_(Bits(int_mask_, reg::SCERR)) {
  KeInitializeSpinLock(&ring_lock_);
  int_stat_.Write(kAllStatus);
  int_stat_.Write(0);
  gamma_.Write(1);
  color_bars_.Write(0);
  packet_trigger_.Write(1);

  buffer_ = static_cast<PUCHAR>(StreamClassGetDmaBuffer(hw_device_extension));
  ULONG length = 0;
  const LARGE_INTEGER physical = buffer_ != nullptr
                                     ? StreamClassGetPhysicalAddress(hw_device_extension, nullptr, buffer_, 0, &length)
                                     : LARGE_INTEGER{};
  // The buffer must reach the end of the last slot: 18640 plus the 16 bytes of SYNC_EVEN, a size
  // equal to that of the head.
  if (buffer_ == nullptr || length < kHeadBytes + kAreas[risc_slot::SYNC_EVEN].offset) {
    buffer_ = nullptr;  // no main program: capture stays off
  } else {
    buffer_physical_ = static_cast<ULONG>(physical.QuadPart);
  }
  for (int i = 0; i < kSlotCount; ++i) {
    Slot& slot = slots_[i];
    slot.interrupting = kAreas[i].interrupting;
    if (buffer_ == nullptr) continue;
    slot.area = buffer_ + kAreas[i].offset;
    slot.area_physical = buffer_physical_ + kAreas[i].offset;
    slot.area_size = kAreas[i].size;
    // An empty slot consists of its jump alone, so the jump starts out at the beginning of the
    // area.
    slot.jump_location = reinterpret_cast<PULONG>(slot.area);
    // The sync slots hold a fixed two-word instruction written once here. Their jump follows at
    // byte 8 and fills the rest of the 16-byte area.
    if (i == risc_slot::SYNC_ODD || i == risc_slot::SYNC_EVEN) {
      const ULONG sync[2] = {i == risc_slot::SYNC_ODD ? risc::kSyncVro : risc::kSyncVre, 0};
      StoreDeviceWords(slot.area, sync, sizeof(sync));
      slot.jump_location = reinterpret_cast<PULONG>(slot.area + sizeof(sync));
    }
  }
}

CaptureEngine::~CaptureEngine() = default;

// A channel that captures both fields needs both slots of its kind. A single-field channel needs
// one, chosen by stream and not by field, so the capture stream and another stream can each run a
// single-field channel at the same time.
bool CaptureEngine::SlotsFree(int stream, ChannelKind kind) const {
  auto free = [this](int index) { return slots_[index].stream_number < 0; };
  switch (kind) {
    case ChannelKind::kVbi:
      return free(risc_slot::VBI_1) && free(risc_slot::VBI_2);
    case ChannelKind::kInterleaved:
    case ChannelKind::kAlternating:
      return free(risc_slot::VIDEO_1) && free(risc_slot::VIDEO_2);
    case ChannelKind::kSingleField1:
    case ChannelKind::kSingleField2:
      return stream == kCaptureStream ? free(risc_slot::VIDEO_1) : free(risc_slot::VIDEO_2);
  }
  return false;
}

// Records the owner without checking for an earlier one, so SlotsFree has to be asked first. The
// slots join the ring only after SetStreamActive marks them and the ring is rebuilt.
void CaptureEngine::RegisterChannel(int stream, ChannelKind kind, StreamExtension* extension) {
  auto take = [&](int index) {
    slots_[index].stream = extension;
    slots_[index].stream_number = stream;
  };
  switch (kind) {
    case ChannelKind::kVbi:
      take(risc_slot::VBI_1);
      take(risc_slot::VBI_2);
      break;
    case ChannelKind::kInterleaved:
    case ChannelKind::kAlternating:
      take(risc_slot::VIDEO_1);
      take(risc_slot::VIDEO_2);
      break;
    case ChannelKind::kSingleField1:
    case ChannelKind::kSingleField2:
      take(stream == kCaptureStream ? risc_slot::VIDEO_1 : risc_slot::VIDEO_2);
      break;
  }
}

// Forgets requests still in the slots without completing or requeueing them. StopCapture, which
// puts them back in the queue, therefore belongs before this call.
void CaptureEngine::UnregisterChannel(int stream) {
  for (Slot& slot : slots_) {
    if (slot.stream_number != stream) continue;
    slot.stream = nullptr;
    slot.stream_number = -1;
    slot.active = false;
    slot.request = nullptr;
  }
}

// Only changes the flags; a running ring keeps its jumps until StartCapture or StopCapture
// rebuilds it.
void CaptureEngine::SetStreamActive(int stream, bool active) {
  KIRQL old_irql;
  KeAcquireSpinLock(&ring_lock_, &old_irql);
  for (Slot& slot : slots_) {
    if (slot.stream_number == stream) slot.active = active;
  }
  KeReleaseSpinLock(&ring_lock_, old_irql);
}

// In mode 3 KeepCaptureFrame counts fields instead of frames. The position within the second is
// not reset here but when the ring starts.
void CaptureEngine::SetupDecimation(LONGLONG frame_period, ULONG standard, int mode) {
  decimation_.standard = standard;
  decimation_.mode = mode;
  decimation_.mask = DecimationMask(frame_period, standard);
}

// The caller holds ring_lock_. Program fetching is turned off before the FIFO, the reverse of the
// order in StartLocked.
void CaptureEngine::StopChipLocked() {
  risc_enable_.Write(0);
  fifo_enable_.Write(0);
  risci_mask_.Write(0);
  int_mask_.Write(0);
}

void CaptureEngine::Halt() {
  KIRQL old_irql;
  KeAcquireSpinLock(&ring_lock_, &old_irql);
  StopChipLocked();
  // An empty ring makes a DPC that arrives late return from ServiceRing without touching slots or
  // turning interrupts back on. Loaded requests stay in their slots for the next start.
  ring_length_ = 0;
  KeReleaseSpinLock(&ring_lock_, old_irql);
}

// Returns null when the queue is empty. Callers hold ring_lock_ and so already run at
// DISPATCH_LEVEL, which the DpcLevel lock calls require. The order is ring_lock_ first, then the
// queue's lock.
PHW_STREAM_REQUEST_BLOCK CaptureEngine::TakeNext(int stream) {
  PHW_STREAM_REQUEST_BLOCK request = nullptr;
  KeAcquireSpinLockAtDpcLevel(&adapter_.data_locks[stream]);
  if (!IsListEmpty(&adapter_.data_queues[stream])) {
    request = CONTAINING_RECORD(RemoveHeadList(&adapter_.data_queues[stream]), RequestExtension, link)->request;
    --adapter_.data_counts[stream];
  }
  KeReleaseSpinLockFromDpcLevel(&adapter_.data_locks[stream]);
  return request;
}

// Inserts at the head, so of several requests put back in a row the last one is taken first.
// Callers rely on this to restore capture order.
void CaptureEngine::PutBack(int stream, PHW_STREAM_REQUEST_BLOCK request) {
  KeAcquireSpinLockAtDpcLevel(&adapter_.data_locks[stream]);
  InsertHeadList(&adapter_.data_queues[stream], &ExtensionOf(request)->link);
  ++adapter_.data_counts[stream];
  KeReleaseSpinLockFromDpcLevel(&adapter_.data_locks[stream]);
}

// Must follow each load, because loading moves the place of the jump but does not write it.
// Without a DMA buffer the place is null and nothing is stored.
void CaptureEngine::WriteJump(int index) {
  Slot& slot = slots_[index];
  if (slot.jump_location == nullptr) return;
  const ULONG jump[2] = {slot.interrupting ? risc::kJumpInterrupt : risc::kJump, slot.jump_target};
  StoreDeviceWords(slot.jump_location, jump, sizeof(jump));
}

void CaptureEngine::LoadRequest(int index, PHW_STREAM_REQUEST_BLOCK request) {
  Slot& slot = slots_[index];
  RiscProgram* program = ProgramOf(request);
  // Slots of the second field take the request's second program if it has one; a request with a
  // single program uses it in either slot.
  const int which = index >= risc_slot::VBI_2 && program->two_programs() ? 1 : 0;
  const ULONG length = program->length(which);
  StoreDeviceWords(slot.area, program->program(which), length);
  slot.jump_location = reinterpret_cast<PULONG>(slot.area + length);
  slot.request = request;
}

// Moves the jump to the start of the area, so the chip passes through the slot without running a
// capture program, yet an interrupting slot is still counted.
void CaptureEngine::LoadEmpty(int index) {
  Slot& slot = slots_[index];
  slot.request = nullptr;
  slot.jump_location = reinterpret_cast<PULONG>(slot.area);
}

// Loads the stream's empty-line program in place of a request's. With no request recorded,
// FinishSlot completes nothing for this pass. A stream without such a program gets a plain empty
// slot.
void CaptureEngine::LoadVbiEmpty(int index) {
  Slot& slot = slots_[index];
  auto* program = slot.stream != nullptr ? static_cast<RiscProgram*>(slot.stream->empty_line_program) : nullptr;
  if (program == nullptr) {
    LoadEmpty(index);
    return;
  }
  StoreDeviceWords(slot.area, program->program(0), program->length(0));
  slot.jump_location = reinterpret_cast<PULONG>(slot.area + program->length(0));
  slot.request = nullptr;
}

// Links the active slots into a loop and fills those without a request. The chip must be stopped.
// With only VIDEO_2 active, the loop is SYNC_ODD, VIDEO_2, SYNC_EVEN and back, while ring_ holds
// just VIDEO_2.
void CaptureEngine::BuildRing() {
  ring_length_ = 0;
  bool any = false;
  for (int i : {risc_slot::VBI_1, risc_slot::VIDEO_1, risc_slot::VBI_2, risc_slot::VIDEO_2})
    any = any || slots_[i].active;
  // The sync slots belong to no stream and are in the loop whenever at least one data slot is.
  slots_[risc_slot::SYNC_ODD].active = slots_[risc_slot::SYNC_EVEN].active = any;
  if (!any || buffer_ == nullptr) return;
  int active[kSlotCount];
  int active_count = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    if (!slots_[i].active) continue;
    active[active_count++] = i;
    if (slots_[i].interrupting) ring_[ring_length_++] = i;
  }
  for (int k = 0; k < active_count; ++k) {
    slots_[active[k]].jump_target = slots_[active[(k + 1) % active_count]].area_physical;
  }
  // The head runs once per start: its jump resets the status counter and enters the loop, and the
  // last slot jumps back to the first slot, not to the head.
  const ULONG head[4] = {risc::kSyncVre, 0, risc::kJumpReset, slots_[active[0]].area_physical};
  StoreDeviceWords(buffer_, head, sizeof(head));
  for (int k = 0; k < active_count; ++k) {
    const int index = active[k];
    Slot& slot = slots_[index];
    // A slot that still holds a request keeps its program and only gets a new jump below. Sync
    // slots have no stream and skip this as well.
    if (slot.request == nullptr && slot.stream != nullptr && slot.stream_number != kAnalogVideoInStream) {
      if (slot.stream->channel != nullptr) slot.stream->channel->set_field_toggle(0);
      PHW_STREAM_REQUEST_BLOCK request = TakeNext(slot.stream_number);
      if (request != nullptr) {
        LoadRequest(index, request);
        VideoChannel* channel = slot.stream->channel;
        // An interleaved frame needs both fields in one buffer, so the same request goes into the
        // second field's slot too. The bound matters when the loop is at VIDEO_2 itself, whose
        // partner index would be 7.
        const int partner = index + risc_slot::FIELD_STRIDE;
        if (channel != nullptr && channel->kind() == ChannelKind::kInterleaved && partner < kSlotCount &&
            slots_[partner].request == nullptr) {
          LoadRequest(partner, request);
        }
      } else if (IsVbiSlot(index)) {
        LoadVbiEmpty(index);
      } else {
        LoadEmpty(index);
      }
    }
    WriteJump(index);
  }
}

// Puts the requests a stream holds in slots back at the head of its queue, in slot
// order: a frame half captured (its request in the later slot) ends up first.
void CaptureEngine::RequeueStream(int stream) {
  for (int index = 0; index < kSlotCount; ++index) {
    Slot& slot = slots_[index];
    if (slot.stream_number != stream || slot.request == nullptr) continue;
    PHW_STREAM_REQUEST_BLOCK request = slot.request;
    // An interleaved request can sit in two slots. Clearing both before the put-back keeps its
    // single list link from being inserted twice, which would corrupt the queue.
    for (Slot& other : slots_) {
      if (other.request == request) other.request = nullptr;
    }
    PutBack(stream, request);
  }
}

// Expects ring_lock_ held and the chip stopped. If no slot is active or there is no DMA buffer, it
// returns with the chip off and the channels not started.
void CaptureEngine::StartLocked() {
  for (int stream : {kCaptureStream, kPreviewStream}) {
    auto* extension = static_cast<StreamExtension*>(adapter_.streams[stream]);
    if (extension == nullptr || extension->channel == nullptr) continue;
    if (extension->channel->kind() == ChannelKind::kInterleaved) {
      // An interleaved channel must begin with the same request in both slots. After an
      // interruption they may hold two different frames, so both go back to the queue and
      // BuildRing loads a fresh pair.
      RequeueStream(stream);
      extension->channel->set_field_toggle(0);
    }
    break;  // the capture stream's channel, or else the preview stream's
  }
  BuildRing();
  if (ring_length_ == 0) return;
  // The start address and the status are written before the engine is enabled, and interrupts are
  // unmasked only after the ring position and counter have been reset to match the head's jump.
  risc_start_.Write(buffer_physical_);
  int_stat_.Write(kAllStatus);
  fifo_enable_.Write(1);
  risc_enable_.Write(1);
  ring_position_ = 0;
  // The head's jump resets the status counter to 0; each interrupting jump counts it up.
  last_riscs_ = 0;
  // KeepCaptureFrame increments before it looks, so -1 makes the first frame position 0.
  decimation_.counter = -1;
  decimation_.correction = 0;
  int_mask_.Write(kInterruptMaskCapture);
  for (VideoChannel* channel : adapter_.channels) {
    if (channel == nullptr) continue;
    auto* extension = static_cast<StreamExtension*>(channel->stream_extension());
    if (extension != nullptr && extension->state == KSSTATE_RUN) channel->Start();
  }
}

// Rebuilds the whole ring with the chip off, since the chip would otherwise fetch jumps while they
// change. Channels that are running are stopped here, and StartLocked starts those whose stream is
// in the run state.
void CaptureEngine::StartCapture() {
  KIRQL old_irql;
  KeAcquireSpinLock(&ring_lock_, &old_irql);
  StopChipLocked();
  ring_length_ = 0;
  for (VideoChannel* channel : adapter_.channels) {
    if (channel != nullptr && channel->state() >= ChannelState::kRunning) channel->Stop();
  }
  StartLocked();
  KeReleaseSpinLock(&ring_lock_, old_irql);
}

// Takes one stream out of the ring and returns its requests to its queue uncompleted, then
// restarts the chip for the streams that remain.
void CaptureEngine::StopCapture(int stream) {
  KIRQL old_irql;
  KeAcquireSpinLock(&ring_lock_, &old_irql);
  StopChipLocked();
  scerr_mask_.Write(0);
  int_stat_.Write(kAllStatus);
  ring_length_ = 0;
  for (VideoChannel* channel : adapter_.channels) {
    if (channel != nullptr && channel->state() >= ChannelState::kRunning) channel->Stop();
  }
  auto* extension = static_cast<StreamExtension*>(adapter_.streams[stream]);
  VideoChannel* channel = extension != nullptr ? extension->channel : nullptr;
  const bool paired =
      channel != nullptr && (channel->kind() == ChannelKind::kVbi || channel->kind() == ChannelKind::kAlternating);
  // In these kinds each slot has a request of its own, and field_toggle tells which one finishes
  // next: FinishSlot sets it to 1 after the first slot and to 0 after the second.
  if (paired) {
    const int first = channel->kind() == ChannelKind::kVbi ? risc_slot::VBI_1 : risc_slot::VIDEO_1;
    const int second = first + risc_slot::FIELD_STRIDE;
    // The slot that would have finished next ends up at the head.
    const int order[2] = {channel->field_toggle() == 0 ? second : first, channel->field_toggle() == 0 ? first : second};
    for (int index : order) {
      if (slots_[index].request != nullptr) PutBack(stream, slots_[index].request);
      slots_[index].request = nullptr;
      slots_[index].active = false;
    }
    channel->set_field_toggle(0);
  } else {
    RequeueStream(stream);
    for (Slot& slot : slots_) {
      if (slot.stream_number == stream) slot.active = false;
    }
  }
  StartLocked();
  // The SCERR bit is set again only if other streams keep a ring running.
  if (ring_length_ > 0) scerr_mask_.Write(1);
  KeReleaseSpinLock(&ring_lock_, old_irql);
}

// Advances the position within the second and tells whether the mask keeps it. The mask
// 0x80010000, for 2 frames per second, has bits 31 and 16 set and so keeps positions 0 and 15.
bool CaptureEngine::KeepCaptureFrame() {
  Decimation& d = decimation_;
  ++d.counter;
  const bool ntsc = (d.standard & kFamilyNtsc) != 0;
  const bool fifty = (d.standard & kFamily50) != 0;
  if (d.mode == 3) {
    if ((fifty && d.counter >= 50) || (ntsc && d.counter >= 60)) {
      d.counter = 0;
      d.correction = 0;
    }
  } else if ((fifty && d.counter >= 25) || (ntsc && d.counter >= 30)) {
    d.counter = 0;
  }
  LONG position = d.counter;
  if (d.mode == 3) {
    // Both fields of a frame share one mask bit: the correction grows on odd counts, so counts 0,
    // 1, 2, 3 give positions 0, 0, 1, 1.
    if ((d.counter & 1) != 0) ++d.correction;
    position = d.counter - d.correction;
  }
  // Keeps the shift below within the 32 bits of the mask.
  if (position < 0 || position > 31) return false;
  return (d.mask >> (31 - position) & 1) != 0;
}

void CaptureEngine::Drop(StreamExtension& stream, bool discontinuity) {
  CountDroppedFrame(stream, discontinuity);
}

// Completes what the slot captured and loads it for its next pass around the ring; ServiceRing
// writes the jump afterwards. An empty queue leaves the slot empty, and the queue is tried again
// the next time the slot finishes.
void CaptureEngine::FinishSlot(int index) {
  Slot& slot = slots_[index];
  if (slot.stream == nullptr) return;
  StreamExtension& stream = *slot.stream;
  VideoChannel* channel = stream.channel;
  const int number = slot.stream_number;
  if (channel == nullptr || number == kAnalogVideoInStream) return;
  const bool capture = number == kCaptureStream;
  switch (channel->kind()) {
    case ChannelKind::kSingleField1:
    case ChannelKind::kSingleField2: {
      // The answer applies to the coming pass, not to the frame just finished, which is completed
      // either way. A frame skipped by the mask is not counted as dropped.
      const bool keep = capture ? KeepCaptureFrame() : true;
      if (slot.request != nullptr) CompleteFrame(stream, slot.request, 0);
      slot.request = nullptr;
      if (!keep) {
        LoadEmpty(index);
        break;
      }
      channel->set_field_toggle(0);
      if (PHW_STREAM_REQUEST_BLOCK next = TakeNext(number)) {
        LoadRequest(index, next);
      } else {
        Drop(stream, true);
        LoadEmpty(index);
      }
      break;
    }
    case ChannelKind::kInterleaved:
      // Two requests overlap. With A in both slots, the end of field 1 loads B into slot 1 while A
      // stays in slot 4 for its second field. The end of field 2 completes A and copies B to slot
      // 4. The keep decision is made once per frame, at field 1, and slot 4 follows it.
      if (channel->field_toggle() == 0) {
        const bool keep = capture ? KeepCaptureFrame() : true;
        channel->set_field_toggle(1);
        if (!keep) {
          LoadEmpty(1);
        } else if (PHW_STREAM_REQUEST_BLOCK next = TakeNext(number)) {
          LoadRequest(1, next);
        } else {
          Drop(stream, true);
          LoadEmpty(1);
        }
      } else {
        if (slots_[4].request != nullptr) CompleteFrame(stream, slots_[4].request, 0);
        channel->set_field_toggle(0);
        if (slots_[1].request != nullptr) {
          LoadRequest(4, slots_[1].request);
        } else {
          LoadEmpty(4);
        }
      }
      break;
    case ChannelKind::kAlternating:
    case ChannelKind::kVbi: {
      const bool first = index < risc_slot::VBI_2;
      const bool vbi = channel->kind() == ChannelKind::kVbi;
      if (slot.request != nullptr) {
        channel->CompleteField(first ? 1 : 2);
        CompleteFrame(stream, slot.request, first ? 1 : 2);
      }
      slot.request = nullptr;
      channel->set_field_toggle(first ? 1 : 0);
      if (PHW_STREAM_REQUEST_BLOCK next = TakeNext(number)) {
        LoadRequest(index, next);
      } else {
        // Only the first slot counts a drop, so a pair that finds no requests is counted once.
        if (first) Drop(stream, false);
        if (vbi) {
          LoadVbiEmpty(index);
        } else {
          LoadEmpty(index);
        }
      }
      break;
    }
  }
}

// Handles the slots finished since the last call, in ring order. It does nothing while the ring is
// empty, so interrupts stay masked after a stop.
void CaptureEngine::ServiceRing() {
  KIRQL old_irql;
  KeAcquireSpinLock(&ring_lock_, &old_irql);
  if (ring_length_ > 0) {
    const auto riscs = static_cast<LONG>(riscs_.Read());
    // The counter has four bits, and the mask corrects its wrap: from 14 to 2 gives -12, and -12 &
    // 0xF is 4 finished slots. One call can tell apart at most 15.
    const LONG finished = (riscs - last_riscs_) & 0xF;
    last_riscs_ = riscs;
    for (LONG i = 0; i < finished; ++i) {
      const int index = ring_[ring_position_];
      FinishSlot(index);
      // Comes after FinishSlot because a program of another length moves the jump.
      WriteJump(index);
      ring_position_ = (ring_position_ + 1) % ring_length_;
    }
    int_stat_.Write(kRiscInterrupt);
    int_mask_.Write(kInterruptMaskCapture);
  }
  KeReleaseSpinLock(&ring_lock_, old_irql);
}

}  // namespace zun::driver
