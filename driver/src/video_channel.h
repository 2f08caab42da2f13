// A stream's channel: the chip fields a video or VBI stream fills, set up from the
// stream's format. It is open (1) after Open, prepared (2) after Prepare, running (3)
// after Start, stopping (4) after BeginStop, and back to open (1) after Stop. Operations
// return 0, or 1 when refused.
#pragma once

#include "chip_register.h"
#include "field_format.h"
#include "format_record.h"
#include "pool.h"

namespace zun::driver {

enum class ChannelKind {
  kSingleField1,  // one field per buffer, field 1 (the capture stream)
  kSingleField2,  // one field per buffer, field 2 (the preview stream)
  kInterleaved,   // both fields into one frame buffer
  kAlternating,   // each field a buffer of its own
  kVbi,           // the VBI lines of both fields
};

enum class ChannelState { kClosed = 0, kOpen = 1, kPrepared = 2, kRunning = 3, kStopping = 4 };

// State the channels of one adapter share.
struct ChannelSharing {
  // Set while a field-1 single-field channel exists; the preview channel then leaves
  // field 1 alone.
  bool field1_channel_exists = false;
};

class VideoChannel : public PoolObject {
 public:
  // Null when the pool is exhausted.
  static PoolPtr<VideoChannel> Create(PUCHAR base, ChannelSharing& sharing, ChannelKind kind,
                                      const FormatRecord& format, int stream_number, PVOID stream_extension,
                                      int decoder_format);
  ~VideoChannel();

  int Open();
  int Close();
  int Prepare(int decoder_format);
  int Start();
  int Stop();
  int BeginStop();
  // Alternating-field and VBI channels: the field (1 or 2) of the sample completed next.
  void CompleteField(int field_flag);

  ChannelKind kind() const { return kind_; }
  ChannelState state() const { return state_; }
  // 0 for a frame, 1 or 2 for a field.
  int field_flag() const { return field_flag_; }
  const FormatRecord& format() const { return format_; }
  int stream_number() const { return stream_number_; }
  PVOID stream_extension() const { return stream_extension_; }
  // Set by Start of a VBI channel; the next completed VBI sample carries the header.
  bool vbi_header_changed() const { return vbi_header_changed_; }
  void clear_vbi_header_changed() { vbi_header_changed_ = false; }
  // A tuner change written to the analog input marks the VBI header for the next sample.
  void mark_vbi_header_changed() { vbi_header_changed_ = true; }
  // Interleaved, alternating and VBI channels: which of the two slots finishes next.
  int field_toggle() const { return field_toggle_; }
  void set_field_toggle(int toggle) { field_toggle_ = toggle; }

  FieldFormat& primary() { return *primary_; }
  FieldFormat& secondary() { return *secondary_; }

  VideoChannel(PUCHAR base, ChannelSharing& sharing, ChannelKind kind, const FormatRecord& format, int stream_number,
               PVOID stream_extension);

 private:
  int PrepareField(FieldFormat& field, int decoder_format, const Rect& rect);
  void SetCapture(bool on);

  ChannelSharing& sharing_;
  ChannelKind kind_;
  FormatRecord format_;
  int stream_number_;
  PVOID stream_extension_;
  ChannelState state_ = ChannelState::kClosed;
  int field_flag_;
  bool vbi_header_changed_ = false;
  int field_toggle_ = 0;

  DwordRegister cap_ctl_;
  BitField capture_odd_, capture_even_, capture_vbi_odd_, capture_vbi_even_;
  PoolPtr<FieldFormat> primary_;
  PoolPtr<FieldFormat> secondary_;
};

}  // namespace zun::driver
