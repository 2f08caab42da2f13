/*
 * Drives one stream's share of the capture hardware through two field objects, a primary and a
 * secondary, whose type and field depend on the channel kind. A channel goes from closed to open,
 * is prepared with its size and colour format, runs, and returns to open when stopped. Methods
 * that change the state return 0 on success and 1 when the current state forbids the call.
 * Channels share a mark that a field 1 channel exists, which keeps a field 2 channel from
 * reprogramming that field.
 */
#include "video_channel.h"

#include <cstdlib>

#include "register_map.h"

namespace zun::driver {
namespace {

BitField Bits(ChipRegister& parent, reg::Field field) {
  return BitField(parent, field.position, field.width);
}

int FieldFlagOf(ChannelKind kind) {
  switch (kind) {
    case ChannelKind::kSingleField1:
      return 1;
    case ChannelKind::kSingleField2:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

VideoChannel::VideoChannel(PUCHAR base, ChannelSharing& sharing, ChannelKind kind, const FormatRecord& format,
                           int stream_number, PVOID stream_extension)
    : sharing_(sharing),
      kind_(kind),
      format_(format),
      stream_number_(stream_number),
      stream_extension_(stream_extension),
      field_flag_(FieldFlagOf(kind)),
      cap_ctl_(base, reg::CAP_CTL),
      capture_odd_(Bits(cap_ctl_, reg::CAPTURE_ODD)),
      capture_even_(Bits(cap_ctl_, reg::CAPTURE_EVEN)),
      capture_vbi_odd_(Bits(cap_ctl_, reg::CAPTURE_VBI_ODD)),
      capture_vbi_even_(Bits(cap_ctl_, reg::CAPTURE_VBI_EVEN)) {}

// Returns null if any allocation fails, and the partly built channel is then freed on the way out.
// The shared mark is set only once both field objects exist.
PoolPtr<VideoChannel> VideoChannel::Create(PUCHAR base, ChannelSharing& sharing, ChannelKind kind,
                                           const FormatRecord& format, int stream_number, PVOID stream_extension,
                                           int decoder_format) {
  auto channel = MakePooled<VideoChannel>(base, sharing, kind, format, stream_number, stream_extension);
  if (!channel) return nullptr;
  switch (kind) {
    case ChannelKind::kSingleField1:
      channel->primary_ = MakePooled<FieldScaler>(base, 1);
      channel->secondary_ = MakePooled<FieldScaler>(base, 1);
      break;
    case ChannelKind::kSingleField2:
    case ChannelKind::kInterleaved:
    case ChannelKind::kAlternating:
      channel->primary_ = MakePooled<FieldScaler>(base, 2);
      channel->secondary_ = MakePooled<FieldScaler>(base, 1);
      break;
    case ChannelKind::kVbi:
      channel->primary_ = MakePooled<VbiFormat>(base, 2, decoder_format);
      channel->secondary_ = MakePooled<VbiFormat>(base, 1, decoder_format);
      break;
  }
  if (!channel->primary_ || !channel->secondary_) return nullptr;
  if (kind == ChannelKind::kSingleField1) sharing.field1_channel_exists = true;
  return channel;
}

VideoChannel::~VideoChannel() {
  // The test matches the one in Create: a channel that failed halfway never set the mark, so it
  // must not clear it either.
  if (kind_ == ChannelKind::kSingleField1 && primary_ && secondary_) sharing_.field1_channel_exists = false;
}

int VideoChannel::Open() {
  if (state_ != ChannelState::kClosed) return 1;
  state_ = ChannelState::kOpen;
  return 0;
}

int VideoChannel::Close() {
  if (state_ == ChannelState::kClosed) return 1;
  // Capture is switched off while the state still allows it, as Stop refuses a closed channel.
  Stop();
  state_ = ChannelState::kClosed;
  return 0;
}

// Stops at the first step that fails. The decoder format is set first, ahead of the crop and
// output size.
int VideoChannel::PrepareField(FieldFormat& field, int decoder_format, const Rect& rect) {
  field.SetDecoderFormat(decoder_format);
  if (field.SetCrop(rect) != 0 || field.ApplyOutput(rect) != 0) return 1;
  return field.SetColorFormat(format_.compression, format_.bit_count);
}

int VideoChannel::Prepare(int decoder_format) {
  if (state_ == ChannelState::kClosed) return 1;
  LONG height = std::abs(format_.height);
  LONG width = format_.pixel_width;
  // Each field supplies half of an interleaved frame, so 480 lines become 240 per field.
  if (kind_ == ChannelKind::kInterleaved) height /= 2;
  if (kind_ == ChannelKind::kVbi) width = static_cast<LONG>(format_.stride);
  const Rect rect{0, 0, width, height};

  if (PrepareField(*primary_, decoder_format, rect) != 0) return 1;
  // The secondary object of a field 2 channel works on field 1. It is programmed only while no
  // field 1 channel exists, because it would overwrite that channel's scaling. A field 1 channel
  // needs just its primary; the remaining kinds need both.
  const bool prepare_secondary =
      kind_ == ChannelKind::kSingleField2 ? !sharing_.field1_channel_exists : kind_ != ChannelKind::kSingleField1;
  if (prepare_secondary && PrepareField(*secondary_, decoder_format, rect) != 0) return 1;
  state_ = ChannelState::kPrepared;
  return 0;
}

// Single-field channels enable their own field and let the chip capture both fields
// (the RISC program keeps the one it wants); the others enable both field objects.
void VideoChannel::SetCapture(bool on) {
  switch (kind_) {
    case ChannelKind::kSingleField1:
    case ChannelKind::kSingleField2:
      primary_->Enable(on);
      capture_odd_.Write(on ? 1 : 0);
      capture_even_.Write(on ? 1 : 0);
      break;
    case ChannelKind::kInterleaved:
    case ChannelKind::kAlternating:
      primary_->Enable(on);
      secondary_->Enable(on);
      break;
    case ChannelKind::kVbi:
      primary_->Enable(on);
      secondary_->Enable(on);
      // The first VBI frame after each start thus carries the full header information.
      if (on) vbi_header_changed_ = true;
      break;
  }
}

// Does not check that Prepare has run; the caller has to see to that order.
int VideoChannel::Start() {
  if (state_ == ChannelState::kClosed) return 1;
  SetCapture(true);
  state_ = ChannelState::kRunning;
  return 0;
}

int VideoChannel::Stop() {
  if (state_ == ChannelState::kClosed) return 1;
  SetCapture(false);
  state_ = ChannelState::kOpen;
  return 0;
}

// Only marks the channel. The hardware is left alone until Stop switches the capture off.
int VideoChannel::BeginStop() {
  if (state_ == ChannelState::kClosed) return 1;
  state_ = ChannelState::kStopping;
  return 0;
}

void VideoChannel::CompleteField(int field_flag) {
  // Single-field and interleaved channels keep the flag given at construction.
  if (kind_ == ChannelKind::kAlternating || kind_ == ChannelKind::kVbi) field_flag_ = field_flag;
}

}  // namespace zun::driver
