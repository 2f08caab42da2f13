/*
 * Programs the chip's capture registers for one field of the picture: pixel format, cropping,
 * scaling, filters and the layout of VBI data. FieldFormat holds what picture and VBI capture
 * share, and the two classes built on it add their own geometry. Sizes are turned into register
 * values with a timing table chosen by the decoder format. For scaling, the crop rectangle and the
 * decoder format must be set before the output is applied, because they are only read at that
 * point. The two fields share some registers, so each object changes just its own bits there.
 */
#include "field_format.h"

#include <algorithm>

#include "register_map.h"

namespace zun::driver {
namespace {

BitField Bits(ChipRegister& parent, reg::Field field) {
  return BitField(parent, field.position, field.width);
}

// ApplyOutput reads these by index: 0 and 1 for horizontal scale and delay, 2 and 5 as width
// limits, 3 for vertical scale, 4 as the narrow-width threshold, 6 and 7 as height limits, 8 to 10
// and 11 to 13 as width and line limits of the vertical filters.
constexpr ScalerTiming kNtscTiming{{730, 148, 44, 240, 144, 724, 32, 240, 352, 176, 176, 240, 120, 96}};
constexpr ScalerTiming kPalTiming{{914, 190, 48, 284, 148, 768, 36, 284, 384, 221, 221, 284, 142, 113}};

// Rounds up for numerators of zero or more: 7 / 2 gives 4.
LONG CeilDiv(LONG numerator, LONG denominator) {
  return (numerator + denominator - 1) / denominator;
}

// The odd (field 1) or even (field 2) variant of a per-field register.
ULONG ForField(int field, ULONG even_offset) {
  return field == 1 ? even_offset + reg::kOddOffset : even_offset;
}

}  // namespace

bool IsNtscTimingFormat(int decoder_format) {
  return decoder_format == 1 || decoder_format == 2 || decoder_format == 4;
}

const ScalerTiming& TimingForFormat(int decoder_format) {
  return IsNtscTimingFormat(decoder_format) ? kNtscTiming : kPalTiming;
}

// Returns the driver's own index for a format, which is not yet the register code; SetColorFormat
// translates it. RGB is told apart by depth, with 7 for other depths, and an unknown compression
// gives -1.
LONG ColorFormatIndex(ULONG compression, ULONG bit_count) {
  if (compression == kCompressionRgb || compression == kCompressionBitFields) {
    switch (bit_count) {
      case 32:
        return 0;
      case 24:
        return 1;
      case 16:
        return 3;
      default:
        return 7;
    }
  }
  struct Entry {
    ULONG compression;
    LONG index;
  };
  static constexpr Entry kFourCcs[] = {
      {FourCc("YUY2"), 4},  {FourCc("Y41P"), 5},  {FourCc("Y8  "), 6},  {FourCc("422 "), 8},
      {FourCc("411 "), 9},  {FourCc("YVU9"), 10}, {FourCc("YV12"), 11}, {kCompressionVbi, 12},
      {FourCc("UYVY"), 13}, {FourCc("RAW "), 14}, {FourCc("I420"), 15},
  };
  for (const Entry& entry : kFourCcs) {
    if (entry.compression == compression) return entry.index;
  }
  return -1;
}

// Both fields use the same three registers, so the field number selects the bits. The bit fields
// refer to the register members, which must therefore be constructed first.
FieldFormat::FieldFormat(PUCHAR base, int field, Kind kind)
    : field_(field),
      cap_ctl_(base, reg::CAP_CTL),
      color_fmt_(base, reg::COLOR_FMT),
      color_ctl_(base, reg::COLOR_CTL),
      capture_(Bits(cap_ctl_, kind == Kind::kVbi ? (field == 1 ? reg::CAPTURE_VBI_ODD : reg::CAPTURE_VBI_EVEN)
                                                 : (field == 1 ? reg::CAPTURE_ODD : reg::CAPTURE_EVEN))),
      color_(Bits(color_fmt_, field == 1 ? reg::COLOR_ODD : reg::COLOR_EVEN)),
      byte_swap_(Bits(color_ctl_, field == 1 ? reg::BSWAP_ODD : reg::BSWAP_EVEN)),
      word_swap_(Bits(color_ctl_, field == 1 ? reg::WSWAP_ODD : reg::WSWAP_EVEN)) {}

int FieldFormat::SetColorFormat(ULONG compression, ULONG bit_count) {
  const LONG index = ColorFormatIndex(compression, bit_count);
  format_index_ = index;
  // Cleared for every format, so that switching from UYVY to another one does not leave the bytes
  // swapped.
  byte_swap_.Write(0);
  ULONG code;
  switch (index) {
    case 10:
      code = 9;
      break;
    case 11:
    case 15:
      code = 8;
      break;
    case 13:
      code = 4;  // UYVY is YUY2 with the bytes of each word swapped
      byte_swap_.Write(1);
      break;
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 14:
      code = static_cast<ULONG>(index);
      break;
    default:
      // Reached by the VBI index 12 and by -1 for an unknown format.
      code = 7;
      break;
  }
  color_.Write(code);
  return 0;
}

void FieldFormat::Enable(bool on) {
  capture_.Write(on ? 1 : 0);
  enabled_ = on;
}

// Field 2 (even) keeps its vertical delay in the odd register pair and everything else
// in the even registers; field 1 the other way round.
FieldScaler::FieldScaler(PUCHAR base, int field)
    : FieldFormat(base, field),
      vdelay_crop_(base, field == 2 ? reg::O_CROP : reg::E_CROP),
      vdelay_lo_(base, field == 2 ? reg::O_VDELAY_LO : reg::E_VDELAY_LO),
      vdelay_msb_(Bits(vdelay_crop_, reg::E_VDELAY_MSB)),
      vdelay_(vdelay_lo_, vdelay_msb_, 8),
      crop_reg_(base, ForField(field, reg::E_CROP)),
      vactive_lo_(base, ForField(field, reg::E_VACTIVE_LO)),
      hdelay_lo_(base, ForField(field, reg::E_HDELAY_LO)),
      hactive_lo_(base, ForField(field, reg::E_HACTIVE_LO)),
      vactive_msb_(Bits(crop_reg_, reg::E_VACTIVE_MSB)),
      hdelay_msb_(Bits(crop_reg_, reg::E_HDELAY_MSB)),
      hactive_msb_(Bits(crop_reg_, reg::E_HACTIVE_MSB)),
      vactive_(vactive_lo_, vactive_msb_, 8),
      hdelay_(hdelay_lo_, hdelay_msb_, 8),
      hactive_(hactive_lo_, hactive_msb_, 8),
      hscale_hi_(base, ForField(field, reg::E_HSCALE_HI)),
      hscale_lo_(base, ForField(field, reg::E_HSCALE_LO)),
      hscale_(hscale_lo_, hscale_hi_, 8),
      scloop_(base, ForField(field, reg::E_SCLOOP)),
      hfilt_(Bits(scloop_, reg::HFILT)),
      vscale_hi_reg_(base, ForField(field, reg::E_VSCALE_HI)),
      vscale_lo_(base, ForField(field, reg::E_VSCALE_LO)),
      vscale_hi_(Bits(vscale_hi_reg_, reg::VSCALE_HI)),
      vscale_(vscale_lo_, vscale_hi_, 8),
      vtc_(base, ForField(field, reg::E_VTC)),
      vfilt_(Bits(vtc_, reg::VFILT)) {}

// Only remembers the rectangle; the registers change at the next ApplyOutput.
int FieldScaler::SetCrop(const Rect& crop) {
  crop_ = crop;
  return 0;
}

int FieldScaler::ApplyOutput(const Rect& output) {
  // The scaler can only shrink. A larger output is refused before any register is written.
  if (output.Width() > crop_.Width() || output.Height() > crop_.Height()) return 1;
  const ULONG* t = TimingForFormat(decoder_format_).t;
  const bool ntsc = IsNtscTimingFormat(decoder_format_);
  const auto T = [t](int i) { return static_cast<LONG>(t[i]); };
  const LONG xoff = crop_.left;
  const LONG yoff = crop_.top;

  const LONG w = std::clamp(output.Width(), T(2), T(5));
  hactive_.Write(static_cast<ULONG>(w));
  vactive_.Write(ntsc ? 500 : 576);

  const LONG h = std::clamp(output.Height(), T(6), T(7));
  // In both tables entry 7 equals entry 3, so h never exceeds T(3), c is 1 and d equals h.
  const LONG c = (h - 1) / T(3) + 1;
  const LONG d = (h + c - 1) / c;
  // Full height gives 0. For NTSC at 120 lines it is 512 - 240 * 512 / 120 = -512, which the
  // 13-bit mask turns into 0x1E00.
  vscale_.Write(static_cast<ULONG>(512 - T(3) * 512 / d) & 0x1FFF);

  ULONG filter = 0;
  if (vertical_filter_) {
    // The strictest limits are tested first. In NTSC, 176 by 96 gets filter 3, 176 by 120 gets 2,
    // 352 by 240 gets 1 and 640 by 240 gets 0.
    if (w <= T(10) && d <= T(13)) {
      filter = 3;
    } else if (w <= T(9) && d <= T(12)) {
      filter = 2;
    } else if (w <= T(8) && d <= T(11)) {
      filter = 1;
    }
    vfilt_.Write(filter);
  }
  const LONG filter_base = filter == 2 ? 2 : filter == 3 ? 4 : 0;
  // The crop's top is scaled back to source lines and doubled. NTSC with yoff 10, d 120 and filter
  // 2 gives 2 + 20 * 2 + 26 = 68.
  const LONG vdelay = ((filter_base + CeilDiv(T(7) * yoff, d) * 2) & 0xFFFE) + (ntsc ? 26 : 32);
  vdelay_.Write(static_cast<ULONG>(vdelay));

  // Narrow outputs are scaled a little wider, by a tenth of the shortfall rounded up: NTSC at 44
  // becomes 44 + 10 = 54.
  const LONG scaled_width = w < T(4) ? w + (T(4) - w + 9) / 10 : w;
  // Masking keeps the delay even. NTSC at 640 with no left offset gives 65 * 2 = 130.
  const LONG hdelay = (CeilDiv(scaled_width * T(1), 2 * T(0)) * 2 + xoff) & 0xFFFE;
  hdelay_.Write(static_cast<ULONG>(hdelay));
  // Replaces the width written above, now shortened by the crop's left offset.
  hactive_.Write(static_cast<ULONG>(w - xoff));

  // For NTSC at 640 this is 730 * 4096 / 640 - 4096 = 576.
  hscale_.Write(static_cast<ULONG>(T(0) * 4096 / scaled_width - 4096) & 0xFFFF);
  ULONG horizontal_filter = 0;
  // Format 6 uses the PAL table, so the limit is 914 / 7 = 130: widths below it get 3, others 2.
  if (decoder_format_ == 6) horizontal_filter = scaled_width < T(0) / 7 ? 3 : 2;
  hfilt_.Write(horizontal_filter);
  output_ = output;
  return 0;
}

VbiFormat::VbiFormat(PUCHAR base, int field, int decoder_format)
    : FieldFormat(base, field, Kind::kVbi),
      pack_size_(base, reg::VBI_PACK_SIZE),
      pack_delay_(base, reg::VBI_PACK_DEL),
      packet_lo_(Bits(pack_size_, reg::VBI_PKT_LO)),
      packet_hi_(Bits(pack_delay_, reg::VBI_PKT_HI)),
      hdelay_(Bits(pack_delay_, reg::VBI_HDELAY)),
      e_crop_(base, reg::E_CROP),
      e_vdelay_lo_(base, reg::E_VDELAY_LO),
      o_crop_(base, reg::O_CROP),
      o_vdelay_lo_(base, reg::O_VDELAY_LO),
      e_vdelay_msb_(Bits(e_crop_, reg::E_VDELAY_MSB)),
      o_vdelay_msb_(Bits(o_crop_, reg::E_VDELAY_MSB)),
      e_vdelay_(e_vdelay_lo_, e_vdelay_msb_, 8),
      o_vdelay_(o_vdelay_lo_, o_vdelay_msb_, 8) {
  // The vertical delay of both fields is set, whichever field this object serves. The values equal
  // the base that FieldScaler uses without crop or filter, and both classes write the same
  // registers, so the last writer wins.
  const ULONG vdelay = IsNtscTimingFormat(decoder_format) ? 26 : 32;
  e_vdelay_.Write(vdelay);
  o_vdelay_.Write(vdelay);
}

int VbiFormat::ApplyOutput(const Rect& rect) {
  // The packet size counts units of four and is split over two registers: a width of 1600 gives
  // 400, stored as 144 with the high bit set. That single bit limits the size to 511.
  const auto packet = static_cast<ULONG>(rect.Width() / 4);
  packet_lo_.Write(packet & 0xFF);
  packet_hi_.Write(packet > 255 ? 1 : 0);
  hdelay_.Write(static_cast<ULONG>(rect.left));
  output_ = rect;
  return 0;
}

}  // namespace zun::driver
