/*
 * Drives the chip's video decoder through register and bit-field objects built over one mapped
 * base address. Setting a standard picks a decoder format, which also sets the delays and the
 * chroma comb and recomputes saturation, and then picks the sampling clock. Colour controls are
 * mapped from a common range onto register units and remembered once written, while the status
 * queries read the chip. Where a setting has an odd and an even register, both get the same value
 * and the getter reads the even one. Nothing here takes a lock, so callers must serialise calls
 * that touch the same register.
 */
#include "decoder_scaler.h"

#include <algorithm>

#include "register_map.h"

namespace zun::driver {
namespace {

// Registers cannot be copied, so this depends on guaranteed copy elision building the field
// directly in the member it initialises. The field keeps a reference to `parent`, which therefore
// has to outlive it.
BitField Bits(ChipRegister& parent, reg::Field field) {
  return BitField(parent, field.position, field.width);
}

ULONG Flag(bool on) {
  return on ? 1 : 0;
}

// The decoder format of a KS_AnalogVideoStandard, or -1 for one the decoder refuses.
int FormatOfStandard(ULONG standard) {
  // Each case matches one single standard, so a mask of several standards falls through to -1.
  // format::kPalNc is not produced here; it can be reached only by calling SetFormat directly.
  switch (standard) {
    case standard::kNtscM:
      return format::kNtsc;
    case standard::kNtscMJ:
      return format::kNtscJ;
    case standard::kPalB:
    case standard::kPalD:
    case standard::kPalG:
    case standard::kPalH:
    case standard::kPalI:
      return format::kPal;
    case standard::kPalM:
      return format::kPalM;
    case standard::kPalN:
      return format::kPalN;
    case standard::kSecamB:
    case standard::kSecamD:
    case standard::kSecamG:
    case standard::kSecamH:
    case standard::kSecamK:
    case standard::kSecamK1:
    case standard::kSecamL:
    case standard::kSecamL1:
      return format::kSecam;
    default:
      return -1;
  }
}

bool InControlRange(LONG value) {
  return value >= kControlMin && value <= kControlMax;
}

}  // namespace

// Members are built in declaration order, and each bit field binds to its parent register, so a
// parent must stay declared ahead of its fields. The body already touches the chip, so `base` has
// to be mapped by then. It writes neither FORMAT nor the clock selection; the stored standard
// simply starts as NTSC M.
DecoderScaler::DecoderScaler(PUCHAR base, ULONG crystal0_mhz, ULONG crystal1_mhz)
    : crystal0_(crystal0_mhz),
      crystal1_(crystal1_mhz),
      dstatus_(base, reg::DSTATUS),
      pres_(Bits(dstatus_, reg::PRES)),
      hloc_(Bits(dstatus_, reg::HLOC)),
      field_(Bits(dstatus_, reg::FIELD)),
      numl_(Bits(dstatus_, reg::NUML)),
      csel_(Bits(dstatus_, reg::CSEL)),
      lof_(Bits(dstatus_, reg::LOF)),
      cof_(Bits(dstatus_, reg::COF)),
      iform_(base, reg::IFORM),
      iform_bit7_(Bits(iform_, reg::IFORM_BIT7)),
      muxsel_(Bits(iform_, reg::MUXSEL)),
      xtsel_(Bits(iform_, reg::XTSEL)),
      format_(Bits(iform_, reg::FORMAT)),
      tdec_(base, reg::TDEC),
      dec_field_(Bits(tdec_, reg::DEC_FIELD)),
      fldalign_(Bits(tdec_, reg::FLDALIGN)),
      dec_rat_(Bits(tdec_, reg::DEC_RAT)),
      bright_(base, reg::BRIGHT),
      e_control_(base, reg::E_CONTROL),
      o_control_(base, reg::O_CONTROL),
      e_lnotch_(Bits(e_control_, reg::LNOTCH)),
      o_lnotch_(Bits(o_control_, reg::LNOTCH)),
      e_comp_(Bits(e_control_, reg::COMP)),
      o_comp_(Bits(o_control_, reg::COMP)),
      e_ldec_(Bits(e_control_, reg::LDEC)),
      o_ldec_(Bits(o_control_, reg::LDEC)),
      e_cbsense_(Bits(e_control_, reg::CBSENSE)),
      o_cbsense_(Bits(o_control_, reg::CBSENSE)),
      e_con_msb_(Bits(e_control_, reg::CON_MSB)),
      o_con_msb_(Bits(o_control_, reg::CON_MSB)),
      e_sat_u_msb_(Bits(e_control_, reg::SAT_U_MSB)),
      o_sat_u_msb_(Bits(o_control_, reg::SAT_U_MSB)),
      e_sat_v_msb_(Bits(e_control_, reg::SAT_V_MSB)),
      o_sat_v_msb_(Bits(o_control_, reg::SAT_V_MSB)),
      contrast_lo_(base, reg::CONTRAST_LO),
      sat_u_lo_(base, reg::SAT_U_LO),
      sat_v_lo_(base, reg::SAT_V_LO),
      hue_reg_(base, reg::HUE),
      e_scloop_(base, reg::E_SCLOOP),
      o_scloop_(base, reg::O_SCLOOP),
      e_cagc_(Bits(e_scloop_, reg::CAGC)),
      o_cagc_(Bits(o_scloop_, reg::CAGC)),
      e_ckill_(Bits(e_scloop_, reg::CKILL)),
      o_ckill_(Bits(o_scloop_, reg::CKILL)),
      e_hfilt_(Bits(e_scloop_, reg::HFILT)),
      o_hfilt_(Bits(o_scloop_, reg::HFILT)),
      wc_up_(base, reg::WC_UP),
      oform_(base, reg::OFORM),
      range_(Bits(oform_, reg::RANGE)),
      core_(Bits(oform_, reg::CORE)),
      e_vscale_hi_(base, reg::E_VSCALE_HI),
      comb_(Bits(e_vscale_hi_, reg::COMB)),
      adelay_(base, reg::ADELAY),
      bdelay_(base, reg::BDELAY),
      adc_(base, reg::ADC),
      sync_t_(Bits(adc_, reg::SYNC_T)),
      agc_en_(Bits(adc_, reg::AGC_EN)),
      clk_sleep_(Bits(adc_, reg::CLK_SLEEP)),
      y_sleep_(Bits(adc_, reg::Y_SLEEP)),
      c_sleep_(Bits(adc_, reg::C_SLEEP)),
      crush_(Bits(adc_, reg::CRUSH)),
      e_vtc_(base, reg::E_VTC),
      o_vtc_(base, reg::O_VTC),
      e_hsfmt_(Bits(e_vtc_, reg::HSFMT)),
      o_hsfmt_(Bits(o_vtc_, reg::HSFMT)),
      wc_down_(base, reg::WC_DOWN),
      sreset_(base, reg::SRESET, AccessMode::kWriteOnly),
      tgctrl_(base, reg::TGCTRL),
      tgcki_(Bits(tgctrl_, reg::TGCKI)),
      pll_f_lo_(base, reg::PLL_F_LO),
      pll_f_hi_(base, reg::PLL_F_HI),
      pll_xci_(base, reg::PLL_XCI),
      pll_x_(Bits(pll_xci_, reg::PLL_X)),
      pll_c_(Bits(pll_xci_, reg::PLL_C)),
      pll_i_(Bits(pll_xci_, reg::PLL_I)) {
  wc_up_.Write(0x4F);
  wc_down_.Write(0x7F);
  iform_bit7_.Write(0);
  o_hsfmt_.Write(0);
  e_hsfmt_.Write(0);
  SetLumaDecimation(1);  // decimation on: LDEC 0
  SetChromaAgc(true);
  SetChromaKill(true);
  crush_.Write(0);
}

ULONG DecoderScaler::ReadAndClearStatus() {
  // The read must come before the write of 0, or the status handed back would be what is left
  // after clearing.
  const ULONG status = dstatus_.Read();
  dstatus_.Write(0);
  return status;
}

bool DecoderScaler::IsVideoPresent() {
  return pres_.Read() == 1;
}
bool DecoderScaler::IsHorizontalLocked() {
  return hloc_.Read() == 1;
}
bool DecoderScaler::IsOddField() {
  return field_.Read() == 1;
}
bool DecoderScaler::Is525Line() {
  return numl_.Read() == 0;
}
bool DecoderScaler::IsNoColorDetected() {
  return csel_.Read() == 0;
}
bool DecoderScaler::IsLumaOverflow() {
  return lof_.Read() == 1;
}
void DecoderScaler::ClearLumaOverflow() {
  lof_.Write(0);
}
bool DecoderScaler::IsChromaOverflow() {
  return cof_.Read() == 1;
}
void DecoderScaler::ClearChromaOverflow() {
  cof_.Write(0);
}

int DecoderScaler::SelectInput(LONG input) {
  if (input < 1 || input > 3) return 1;
  if (input == 1) {
    muxsel_.Write(1);
    // Besides the COMP bits this wakes the chroma ADC and turns the luma notch off; the composite
    // branch does the reverse.
    SetComposite(0);
  } else {
    muxsel_.Write(3);
    SetComposite(1);
  }
  return 0;
}

ULONG DecoderScaler::GetInput() {
  return muxsel_.Read();
}

int DecoderScaler::SetCrystal(LONG crystal) {
  if (crystal < 1 || crystal > 3) return 1;
  xtsel_.Write(static_cast<ULONG>(crystal));
  return 0;
}

ULONG DecoderScaler::GetCrystal() {
  return xtsel_.Read();
}

int DecoderScaler::SetFormat(LONG decoder_format) {
  switch (decoder_format) {
    case format::kAutomatic:
      // Automatic is resolved here from the line count and never written to FORMAT. The inner call
      // gets an explicit format, so the recursion goes one level deep.
      return SetFormat(Is525Line() ? format::kNtsc : format::kPal);
    case format::kNtsc:
    case format::kNtscJ:
    case format::kPalM:
      format_.Write(static_cast<ULONG>(decoder_format));
      adelay_.Write(0x68);
      bdelay_.Write(0x5D);
      SetChromaComb(true);
      break;
    case format::kPal:
    case format::kPalN:
    case format::kPalNc:
      format_.Write(static_cast<ULONG>(decoder_format));
      adelay_.Write(0x7F);
      bdelay_.Write(0x72);
      SetChromaComb(true);
      break;
    case format::kSecam:
      format_.Write(format::kSecam);
      adelay_.Write(0x7F);
      bdelay_.Write(0xA0);
      SetChromaComb(false);
      break;
    default:
      return 1;
  }
  // SECAM takes other saturation references.
  SetSaturation(saturation_);
  return 0;
}

// FORMAT 0 (automatic, as the chip comes up) reports the family of the signal: NTSC for
// 525 lines and PAL for 625 lines.
int DecoderScaler::GetFormat() {
  const auto value = static_cast<int>(format_.Read());
  if (value != format::kAutomatic) return value;
  return Is525Line() ? format::kNtsc : format::kPal;
}

// The standard is stored last, once the format has been accepted and the clock selected, so a
// refused standard leaves GetStandard unchanged.
int DecoderScaler::SetStandard(ULONG new_standard) {
  const int decoder_format = FormatOfStandard(new_standard);
  if (decoder_format < 0) return 1;
  if (SetFormat(decoder_format) != 0) return 1;
  SelectClock(new_standard);
  standard_ = new_standard;
  return 0;
}

// NTSC and PAL M sample at the crystal's 28.636363 MHz; the other standards use the PLL
// to make 35.468950 MHz from it.
void DecoderScaler::SelectClock(ULONG clock_standard) {
  if (clock_standard == standard::kNtscM || clock_standard == standard::kNtscMJ || clock_standard == standard::kPalM) {
    tgcki_.Write(0);
    return;
  }
  // The PLL factors are written before TGCKI, so that a switch away from the crystal finds the PLL
  // already programmed.
  pll_x_.Write(1);
  pll_i_.Write(0x0E);
  pll_f_hi_.Write(0xDC);
  pll_f_lo_.Write(0xF9);
  pll_c_.Write(0);
  tgcki_.Write(1);
}

// `count` is what remains per second and DEC_RAT takes what is dropped. The limit is 30 or 25 with
// a nonzero `flag`, and twice that with 0. For 525 lines, flag 1 and count 20 give 2 * (30 - 20) =
// 20, and flag 0 and count 40 give 60 - 40 = 20. A count equal to the limit writes 0, dropping
// nothing.
int DecoderScaler::SetTemporalDecimation(LONG flag, LONG alignment, LONG count) {
  LONG limit = Is525Line() ? 30 : 25;
  if (flag == 0) limit *= 2;
  if (count < 0 || count > limit) return 1;
  dec_field_.Write(Flag(flag != 0));
  fldalign_.Write(Flag(alignment == 2));
  dec_rat_.Write(static_cast<ULONG>(flag == 0 ? limit - count : 2 * (limit - count)));
  return 0;
}

// Two straight lines meet at the default, so `mid` is hit exactly even when `lo` and `hi` lie at
// unequal distances. Division truncates toward zero and the range is not checked here. For
// contrast (0, 100, 236), 7500 gives 100 + 2500 * 136 / 5000 = 168.
LONG DecoderScaler::MapControl(LONG value, LONG lo, LONG mid, LONG hi) {
  if (value <= kControlDefault) return lo + (mid - lo) * value / kControlDefault;
  return mid + (value - kControlDefault) * (hi - mid) / kControlDefault;
}

int DecoderScaler::SetBrightness(LONG value) {
  if (!InControlRange(value)) return 1;
  const LONG mapped = MapControl(value, -50, 0, 50);
  // The register takes a signed byte, and the top of the range would reach 128, hence the cap.
  // Control value 0 gives -128 (0x80), 2500 gives -64 (0xC0), 5000 gives 0 and 10000 gives 127.
  const LONG level = std::min<LONG>(mapped * 128 / 50, 127);
  bright_.Write(static_cast<ULONG>(level) & 0xFF);
  brightness_ = value;
  return 0;
}

int DecoderScaler::SetContrast(LONG value) {
  if (!InControlRange(value)) return 1;
  // The gain has nine bits: eight go to CONTRAST_LO and the ninth to CON_MSB of both fields. The
  // default gives 100 * 511 / 236 = 216, which fits the low byte; 7500 gives 363 (0x16B), so 0x6B
  // and a ninth bit of 1.
  const LONG gain = std::min<LONG>(MapControl(value, 0, 100, 236) * 511 / 236, 511);
  contrast_lo_.Write(static_cast<ULONG>(gain) & 0xFF);
  o_con_msb_.Write(static_cast<ULONG>(gain) >> 8);
  e_con_msb_.Write(static_cast<ULONG>(gain) >> 8);
  contrast_ = value;
  return 0;
}

int DecoderScaler::SetSaturation(LONG value) {
  if (!InControlRange(value)) return 1;
  // The format is read back from the chip, so SetFormat must write FORMAT before it calls this
  // method, or the references of the previous format would be used.
  const bool secam = GetFormat() == format::kSecam;
  const LONG u_reference = secam ? 135 : 254;
  const LONG v_reference = secam ? 133 : 180;
  const LONG mapped = MapControl(value, 0, u_reference, 511);
  const LONG larger = std::max(u_reference, v_reference);
  // Both gains are scaled by the same factor to keep the U to V ratio. Outside SECAM the default
  // yields exactly 254 and 180, and 10000 yields 511 and 180 * 511 / 254 = 362. Neither exceeds
  // nine bits, because the larger reference is the divisor.
  const auto u = static_cast<ULONG>(u_reference * mapped / larger);
  const auto v = static_cast<ULONG>(v_reference * mapped / larger);
  sat_u_lo_.Write(u & 0xFF);
  o_sat_u_msb_.Write(u >> 8);
  e_sat_u_msb_.Write(u >> 8);
  sat_v_lo_.Write(v & 0xFF);
  o_sat_v_msb_.Write(v >> 8);
  e_sat_v_msb_.Write(v >> 8);
  saturation_ = value;
  return 0;
}

int DecoderScaler::SetHue(LONG value) {
  if (!InControlRange(value)) return 1;
  // The sign is inverted: control value 0 maps to -90 degrees and +128, which is clamped to 127,
  // while 10000 maps to +90 and -128 (0x80).
  const LONG angle = std::clamp<LONG>(MapControl(value, -90, 0, 90) * -128 / 90, -128, 127);
  hue_reg_.Write(static_cast<ULONG>(angle) & 0xFF);
  hue_ = value;
  return 0;
}

// The LNOTCH bit is inverted: 0 turns the notch on.
void DecoderScaler::SetLumaNotch(bool on) {
  o_lnotch_.Write(Flag(!on));
  e_lnotch_.Write(Flag(!on));
}
bool DecoderScaler::IsLumaNotch() {
  return e_lnotch_.Read() == 0;
}

// Only the value 1 means composite; anything else selects separate luma and chroma. This
// overwrites whatever SetChromaAdc and SetLumaNotch set before, so adjustments through those have
// to follow it.
void DecoderScaler::SetComposite(LONG composite) {
  if (composite == 1) {
    o_comp_.Write(0);
    e_comp_.Write(0);
    c_sleep_.Write(1);
    SetLumaNotch(true);
  } else {
    o_comp_.Write(1);
    e_comp_.Write(1);
    c_sleep_.Write(0);
    SetLumaNotch(false);
  }
}
bool DecoderScaler::IsComposite() {
  return e_comp_.Read() == 0;
}

// Only exactly 1 turns decimation on, by clearing LDEC; other nonzero values turn it off, unlike
// SetAgc and the ADC setters, which accept any nonzero value as on.
void DecoderScaler::SetLumaDecimation(LONG on) {
  o_ldec_.Write(Flag(on != 1));
  e_ldec_.Write(Flag(on != 1));
}
bool DecoderScaler::IsLumaDecimation() {
  return e_ldec_.Read() == 0;
}

void DecoderScaler::SetChromaBandSense(LONG value) {
  o_cbsense_.Write(Flag(value == 0));
  e_cbsense_.Write(Flag(value == 0));
}
bool DecoderScaler::IsChromaBandSense() {
  return e_cbsense_.Read() == 0;
}

void DecoderScaler::SetChromaAgc(bool on) {
  o_cagc_.Write(Flag(on));
  e_cagc_.Write(Flag(on));
}
bool DecoderScaler::IsChromaAgc() {
  return e_cagc_.Read() == 1;
}

void DecoderScaler::SetChromaKill(bool on) {
  o_ckill_.Write(Flag(on));
  e_ckill_.Write(Flag(on));
}
bool DecoderScaler::IsChromaKill() {
  return e_ckill_.Read() == 1;
}

int DecoderScaler::SetHorizontalFilter(LONG filter) {
  // Checked before either write, so a refused filter cannot leave the two fields with different
  // settings.
  if (filter < 0 || filter > 3) return 1;
  o_hfilt_.Write(static_cast<ULONG>(filter));
  e_hfilt_.Write(static_cast<ULONG>(filter));
  return 0;
}
ULONG DecoderScaler::GetHorizontalFilter() {
  return e_hfilt_.Read();
}

void DecoderScaler::SetFullOutputRange(bool on) {
  range_.Write(Flag(on));
}
bool DecoderScaler::IsFullOutputRange() {
  return range_.Read() == 1;
}

int DecoderScaler::SetCoring(LONG coring) {
  if (coring < 0 || coring > 3) return 1;
  core_.Write(static_cast<ULONG>(coring));
  return 0;
}
ULONG DecoderScaler::GetCoring() {
  return core_.Read();
}

// SetFormat sets this too, on for NTSC and PAL formats and off for SECAM, so a caller's choice
// lasts only until the next accepted format or standard change.
void DecoderScaler::SetChromaComb(bool on) {
  comb_.Write(Flag(on));
}
bool DecoderScaler::IsChromaComb() {
  return comb_.Read() == 1;
}

// Likewise replaced by SetFormat, which writes its own pair of delays for the format.
void DecoderScaler::SetADelay(ULONG delay) {
  adelay_.Write(delay & 0xFF);
}
ULONG DecoderScaler::GetADelay() {
  return adelay_.Read();
}
void DecoderScaler::SetBDelay(ULONG delay) {
  bdelay_.Write(delay & 0xFF);
}
ULONG DecoderScaler::GetBDelay() {
  return bdelay_.Read();
}

void DecoderScaler::SetSyncThreshold(LONG flag) {
  sync_t_.Write(Flag(flag != 0));
}
bool DecoderScaler::IsSyncThreshold() {
  return sync_t_.Read() == 1;
}
// AGC_EN works inverted here: 1 switches the gain control off, which is why IsAgc tests for 0.
void DecoderScaler::SetAgc(LONG on) {
  agc_en_.Write(Flag(on == 0));
}
bool DecoderScaler::IsAgc() {
  return agc_en_.Read() == 0;
}
void DecoderScaler::SetClockSleep(LONG flag) {
  clk_sleep_.Write(Flag(flag != 0));
}
bool DecoderScaler::IsClockSleep() {
  return clk_sleep_.Read() == 1;
}
void DecoderScaler::SetLumaAdc(LONG on) {
  y_sleep_.Write(Flag(on == 0));
}
bool DecoderScaler::IsLumaAdc() {
  return y_sleep_.Read() == 0;
}
// Shares C_SLEEP with SetComposite, so the later of the two calls decides whether the chroma ADC
// runs.
void DecoderScaler::SetChromaAdc(LONG on) {
  c_sleep_.Write(Flag(on == 0));
}
bool DecoderScaler::IsChromaAdc() {
  return c_sleep_.Read() == 0;
}
void DecoderScaler::SetCrush(LONG flag) {
  crush_.Write(Flag(flag != 0));
}
bool DecoderScaler::IsCrush() {
  return crush_.Read() == 1;
}

// The stored standard returns to its initial NTSC M without going through SetStandard, so no
// format or clock is written here. The remembered colour controls keep their values.
void DecoderScaler::SoftwareReset() {
  sreset_.Write(0);
  standard_ = standard::kNtscM;
}

ULONG DecoderScaler::SupportedStandards() const {
  ULONG supported = 0;
  // The contributions are combined, so crystals of 28 and 35 offer both sets, two equal crystals
  // offer no more than one, and any other frequency adds nothing.
  for (ULONG crystal : {crystal0_, crystal1_}) {
    if (crystal == 28) supported |= standard::kNtscM;
    if (crystal == 35) supported |= 0x7F7B0;
  }
  return supported;
}

}  // namespace zun::driver
