// One chip field as a channel drives it. FieldFormat owns the field's capture enable,
// colour format and byte swap; FieldScaler adds the scaler of a video field (crop,
// output size, delays, filters); VbiFormat the VBI packet size and delays of a VBI field.
// Field 1 is the chip's odd field, field 2 its even field.
#pragma once

#include "chip_register.h"
#include "format_record.h"
#include "pool.h"

namespace zun::driver {

// Scaler timing of a decoder format: NTSC for formats 1, 2 and 4, PAL for the others.
struct ScalerTiming {
  ULONG t[14];
};
const ScalerTiming& TimingForFormat(int decoder_format);
bool IsNtscTimingFormat(int decoder_format);

// The chip's colour-format index of a stream format (-1 for an unknown compression).
LONG ColorFormatIndex(ULONG compression, ULONG bit_count);

class FieldFormat : public PoolObject {
 public:
  enum class Kind { kVideo, kVbi };
  FieldFormat(PUCHAR base, int field, Kind kind = Kind::kVideo);
  virtual ~FieldFormat() = default;
  FieldFormat(const FieldFormat&) = delete;
  FieldFormat& operator=(const FieldFormat&) = delete;

  // Rectangle operations; the base class accepts and ignores them. 0 or 1 (refused).
  virtual int SetCrop(const Rect&) { return 0; }
  virtual Rect GetCrop() const { return {}; }
  virtual int ApplyOutput(const Rect&) { return 0; }
  virtual Rect GetOutput() const { return {}; }
  virtual void SetDecoderFormat(int) {}
  virtual int SetColorFormat(ULONG compression, ULONG bit_count);
  LONG GetFormatIndex() const { return format_index_; }

  // The field's capture-enable bit in CAP_CTL.
  void Enable(bool on);
  bool IsEnabled() const { return enabled_; }
  int field() const { return field_; }

 protected:
  int field_;
  LONG format_index_ = -1;
  bool enabled_ = false;
  DwordRegister cap_ctl_;
  DwordRegister color_fmt_;
  DwordRegister color_ctl_;
  BitField capture_;
  BitField color_;
  BitField byte_swap_;
  BitField word_swap_;
};

class FieldScaler final : public FieldFormat {
 public:
  FieldScaler(PUCHAR base, int field);

  int SetCrop(const Rect& crop) override;
  Rect GetCrop() const override { return crop_; }
  int ApplyOutput(const Rect& output) override;
  Rect GetOutput() const override { return output_; }
  void SetDecoderFormat(int decoder_format) override { decoder_format_ = decoder_format; }

 private:
  Rect crop_;
  Rect output_;
  int decoder_format_ = 1;
  bool vertical_filter_ = true;

  ByteRegister vdelay_crop_, vdelay_lo_;
  BitField vdelay_msb_;
  MultiRegisterField vdelay_;
  ByteRegister crop_reg_, vactive_lo_, hdelay_lo_, hactive_lo_;
  BitField vactive_msb_, hdelay_msb_, hactive_msb_;
  MultiRegisterField vactive_, hdelay_, hactive_;
  ByteRegister hscale_hi_, hscale_lo_;
  MultiRegisterField hscale_;
  ByteRegister scloop_;
  BitField hfilt_;
  ByteRegister vscale_hi_reg_, vscale_lo_;
  BitField vscale_hi_;
  MultiRegisterField vscale_;
  ByteRegister vtc_;
  BitField vfilt_;
};

class VbiFormat final : public FieldFormat {
 public:
  // `field` 1 drives the odd VBI capture bit, 2 the even one.
  VbiFormat(PUCHAR base, int field, int decoder_format);

  int ApplyOutput(const Rect& rect) override;
  Rect GetOutput() const override { return output_; }
  int SetColorFormat(ULONG, ULONG) override { return 0; }

 private:
  Rect output_;
  DwordRegister pack_size_, pack_delay_;
  BitField packet_lo_, packet_hi_, hdelay_;
  ByteRegister e_crop_, e_vdelay_lo_, o_crop_, o_vdelay_lo_;
  BitField e_vdelay_msb_, o_vdelay_msb_;
  MultiRegisterField e_vdelay_, o_vdelay_;
};

}  // namespace zun::driver
