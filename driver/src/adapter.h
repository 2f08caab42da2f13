// The device-wide state of the capture driver: the stream class's per-device extension
// (AdapterExtension), its per-request and per-stream extensions, and what the driver
// keeps for all adapters (the most recently initialised adapter, the stored board-I/O
// blocks, the adapter instance counter).
#pragma once

#include "chip_register.h"
#include "kernel/dpc.h"
#include "kernel/ks.h"
#include "kernel/list.h"
#include "kernel/spinlock.h"
#include "kernel/stream_class.h"
#include "ks/board_io.h"
#include "pool.h"
#include "video_channel.h"

namespace zun::driver {

class I2cEngine;
class GpioPort;
class DecoderScaler;
class VideoChannel;
class CaptureEngine;

inline constexpr int kStreamCount = 4;

// A lent interface's holder: the token of the driver that holds it, when it last
// touched it (100-ns system time) and how long it may hold it.
struct LendingState {
  ULONG holder;
  LONGLONG last_access;
  ULONG hold_limit;
};

// The register lock of one adapter, made in the driver's pool.
class PooledRegisterLock : public PoolObject, public RegisterLock {};

struct AdapterExtension {
  PUCHAR register_base;
  USHORT interrupt_level;
  UCHAR interrupt_ready;
  PVOID streams[kStreamCount];
  ULONG open_counts[kStreamCount];
  PDEVICE_OBJECT physical_device;
  PDEVICE_OBJECT real_physical_device;
  ULONG device_power_state;
  // The adapter request queue.
  ULONG queue_initialized;
  KSPIN_LOCK queue_lock;
  LIST_ENTRY queue;
  ULONG queue_busy;
  // Per stream: queued data requests under their own locks, control requests under the
  // adapter queue's lock.
  LIST_ENTRY data_queues[kStreamCount];
  KSPIN_LOCK data_locks[kStreamCount];
  ULONG data_counts[kStreamCount];
  LIST_ENTRY control_queues[kStreamCount];
  ULONG control_busy[kStreamCount];
  KSPIN_MEDIUM analog_video_in_medium;
  ULONG instance;
  LendingState i2c_lending;
  LendingState gpio_lending;
  ULONG tv_audio_mode;
  UCHAR tuner_change[16];
  I2cEngine* i2c;
  GpioPort* gpio;
  DecoderScaler* decoder;
  CaptureEngine* capture;
  VideoChannel* channels[kStreamCount];
  KDPC dpc;
  ULONG dpc_pending;
  LONGLONG last_dpc_time;
  LONGLONG capture_frame_period;
  UCHAR bob_mode;
  // The size of the register window, which bounds the register block's offsets, and the
  // lock of the registers several chip objects change.
  ULONG register_length;
  PooledRegisterLock* register_lock;
  // What the channels of this adapter share (whether a field-1 channel exists).
  ChannelSharing channel_sharing;
};

struct RequestExtension {
  LIST_ENTRY link;
  LIST_ENTRY second_link;
  PHW_STREAM_REQUEST_BLOCK request;
  ULONG sequence;
  PVOID risc_program;
  // The bytes a frame of the format the request was queued with fills: its programs write
  // that format whatever the stream's format is when the request completes.
  ULONG data_size;
};

struct StreamExtension {
  AdapterExtension* adapter;
  PHW_STREAM_OBJECT stream_object;
  UCHAR frame_info[64];
  UCHAR vbi_frame_info[88];
  ULONG discontinuity;
  ULONG state;
  ULONG sequence_counter;
  LONG last_completed;
  HANDLE master_clock;
  LONGLONG system_time;
  LONGLONG stream_time;
  VideoChannel* channel;
  PVOID empty_line_program;
};

// What the driver keeps for all adapters, from load to unload.
struct DriverState {
  // The most recently initialised adapter, set once its initialisation succeeded and
  // cleared when it is uninitialised; only the interfaces lent to other drivers use it.
  AdapterExtension* adapter;
  ULONG next_instance;
  // The mediums of the TV-audio pins, with the instance of the adapter initialised last.
  KSPIN_MEDIUM tv_audio_in_medium;
  KSPIN_MEDIUM tv_audio_out_medium;
  // The PCI identifiers read at initialisation.
  USHORT vendor_id;
  USHORT device_id;
  USHORT subsystem_vendor_id;
  USHORT subsystem_id;
  // The last board-I/O blocks, shared by every caller.
  BOARDIO_GPIO_BLOCK gpio_block;
  BOARDIO_I2C_BLOCK i2c_block;
  BOARDIO_REGISTER_BLOCK register_block;
  // The registers saved before D3 (in the save order of power.h) and whether a
  // saved set waits to be written back.
  ULONG power_save[61];
  ULONG power_saved;
};

DriverState& Driver();
// The adapter that the lent interfaces reach, or null when no adapter is initialised.
AdapterExtension* CurrentAdapter();

}  // namespace zun::driver
