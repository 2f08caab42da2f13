// The capture engine: one looping RISC program in the adapter's DMA buffer, divided
// into six slots (VBI and video of the field after the even-field end, a sync slot,
// the same for the field after the odd-field end, and a second sync slot). A stream's
// buffers pass through its slots: each buffer's program is copied into a slot when it is
// that buffer's turn, and the DPC (ServiceRing) completes the slots that finished, loads
// the next buffers, drops frames nobody gave a buffer for and decimates the capture
// stream's frame rate. One ring lock serialises the DPC against start and stop.
#pragma once

#include "adapter.h"
#include "chip_register.h"
#include "kernel/spinlock.h"
#include "kernel/stream_class.h"
#include "pool.h"
#include "video_channel.h"

namespace zun::driver {

class RiscProgram;

inline constexpr ULONG kInterruptMaskCapture = 0x8F0800;  // RISCI, RIPERR, PABORT, OCERR, SCERR, bit 23
inline constexpr ULONG kDecimationMaskInitial = 0xFFFFFFFC;

// The decimation state of the capture stream.
struct Decimation {
  ULONG standard = 0;
  int mode = 1;  // 1 single field, 3 interleaved frame
  LONG counter = 0;
  LONG correction = 0;
  ULONG mask = kDecimationMaskInitial;
};

// The frame mask for a frame period (100-ns units) under a standard. A period of 0 or
// less stands for the standard's full rate.
ULONG DecimationMask(LONGLONG frame_period, ULONG standard);

// The ring's slots by name, in ring order: the VBI and video slots of the field captured
// after the even-field end, the sync slot that waits for the odd-field end, the VBI and
// video slots of the field after it, and the sync slot that waits for the even-field end.
namespace risc_slot {
inline constexpr int VBI_1 = 0, VIDEO_1 = 1, SYNC_ODD = 2;
inline constexpr int VBI_2 = 3, VIDEO_2 = 4, SYNC_EVEN = 5;
// A field's slot and the same slot of the other field lie this far apart.
inline constexpr int FIELD_STRIDE = VBI_2 - VBI_1;
}  // namespace risc_slot

class CaptureEngine : public PoolObject {
 public:
  static constexpr int kSlotCount = risc_slot::SYNC_EVEN + 1;

  struct Slot {
    bool active = false;
    bool interrupting = false;
    StreamExtension* stream = nullptr;
    int stream_number = -1;
    PHW_STREAM_REQUEST_BLOCK request = nullptr;
    PUCHAR area = nullptr;
    ULONG area_physical = 0;
    ULONG area_size = 0;
    ULONG jump_target = 0;
    PULONG jump_location = nullptr;
  };

  CaptureEngine(AdapterExtension& adapter, PVOID hw_device_extension);
  ~CaptureEngine();

  bool has_buffer() const { return buffer_ != nullptr; }
  // Whether the slots a channel of `kind` on `stream` needs are free.
  bool SlotsFree(int stream, ChannelKind kind) const;
  void RegisterChannel(int stream, ChannelKind kind, StreamExtension* extension);
  void UnregisterChannel(int stream);
  void SetStreamActive(int stream, bool active);

  // Rebuilds the ring for the active streams and starts the chip (capture stays off
  // without active slots or without a DMA buffer).
  void StartCapture();
  // Takes stream `stream` out: its requests go back to the head of its data queue, and
  // capture restarts for the others.
  void StopCapture(int stream);
  // Stops DMA and masks interrupts without touching the ring (power down).
  void Halt();
  bool running() const { return ring_length_ > 0; }

  void SetupDecimation(LONGLONG frame_period, ULONG standard, int mode);
  const Decimation& decimation() const { return decimation_; }

  // The DPC's work: the slots finished since the last pass, by the RISC status counter.
  void ServiceRing();

  const Slot& slot(int index) const { return slots_[index]; }
  int ring_length() const { return ring_length_; }
  ULONG buffer_physical() const { return buffer_physical_; }

 private:
  void StopChipLocked();
  void StartLocked();
  void BuildRing();
  void WriteJump(int index);
  void LoadRequest(int index, PHW_STREAM_REQUEST_BLOCK request);
  void LoadEmpty(int index);
  void LoadVbiEmpty(int index);
  PHW_STREAM_REQUEST_BLOCK TakeNext(int stream);
  void PutBack(int stream, PHW_STREAM_REQUEST_BLOCK request);
  void RequeueStream(int stream);
  bool KeepCaptureFrame();
  void FinishSlot(int index);
  void Drop(StreamExtension& stream, bool discontinuity);

  AdapterExtension& adapter_;
  KSPIN_LOCK ring_lock_;
  PUCHAR buffer_ = nullptr;
  ULONG buffer_physical_ = 0;
  Slot slots_[kSlotCount];
  int ring_[kSlotCount] = {};
  int ring_length_ = 0;
  int ring_position_ = 0;
  LONG last_riscs_ = 0;
  Decimation decimation_;

  DwordRegister dma_ctl_;
  BitField fifo_enable_, risc_enable_, packet_trigger_;
  DwordRegister risc_start_;
  DwordRegister color_ctl_;
  BitField gamma_, color_bars_;
  DwordRegister int_stat_;
  BitField riscs_;
  DwordRegister int_mask_;
  BitField risci_mask_, scerr_mask_;
};

}  // namespace zun::driver
