// The chip's video decoder as the driver drives it: video standard and format, crystal
// and PLL clocking, input selection, the colour controls and the decoder's status bits.
// Setters return 0, or 1 when they refuse an argument (and then change nothing).
#pragma once

#include <atomic>

#include "chip_register.h"
#include "kinoport/media_formats.h"
#include "pool.h"

namespace zun::driver {

// Decoder formats (the FORMAT field).
namespace format {
inline constexpr int kAutomatic = 0;
inline constexpr int kNtsc = 1;
inline constexpr int kNtscJ = 2;
inline constexpr int kPal = 3;
inline constexpr int kPalM = 4;
inline constexpr int kPalN = 5;
inline constexpr int kSecam = 6;
inline constexpr int kPalNc = 7;
}  // namespace format

// The range every colour control takes; 5000 is the default and the picture's neutral.
inline constexpr LONG kControlMin = 0;
inline constexpr LONG kControlMax = 10000;
inline constexpr LONG kControlDefault = 5000;

class DecoderScaler : public PoolObject {
 public:
  DecoderScaler(PUCHAR base, ULONG crystal0_mhz, ULONG crystal1_mhz);

  // Status (DSTATUS).
  ULONG ReadAndClearStatus();
  bool IsVideoPresent();
  bool IsHorizontalLocked();
  bool IsOddField();
  bool Is525Line();
  bool IsNoColorDetected();
  bool IsLumaOverflow();
  void ClearLumaOverflow();
  bool IsChromaOverflow();
  void ClearChromaOverflow();

  int SelectInput(LONG input);  // 1..3
  ULONG GetInput();
  int SetCrystal(LONG crystal);  // 1..3, the XTSEL field
  ULONG GetCrystal();
  int SetFormat(LONG format);  // 0..7
  int GetFormat();
  ULONG GetStandard() const { return standard_.load(std::memory_order_relaxed); }
  int SetStandard(ULONG standard);
  void SelectClock(ULONG standard);
  int SetTemporalDecimation(LONG flag, LONG alignment, LONG count);

  int SetBrightness(LONG value);
  LONG GetBrightness() const { return brightness_; }
  int SetContrast(LONG value);
  LONG GetContrast() const { return contrast_; }
  int SetSaturation(LONG value);
  LONG GetSaturation() const { return saturation_; }
  int SetHue(LONG value);
  LONG GetHue() const { return hue_; }

  void SetLumaNotch(bool on);
  bool IsLumaNotch();
  void SetComposite(LONG composite);
  bool IsComposite();
  void SetLumaDecimation(LONG on);
  bool IsLumaDecimation();
  void SetChromaBandSense(LONG value);
  bool IsChromaBandSense();
  void SetChromaAgc(bool on);
  bool IsChromaAgc();
  void SetChromaKill(bool on);
  bool IsChromaKill();
  int SetHorizontalFilter(LONG filter);  // 0..3
  ULONG GetHorizontalFilter();
  void SetFullOutputRange(bool on);
  bool IsFullOutputRange();
  int SetCoring(LONG coring);  // 0..3
  ULONG GetCoring();
  void SetChromaComb(bool on);
  bool IsChromaComb();
  void SetADelay(ULONG delay);
  ULONG GetADelay();
  void SetBDelay(ULONG delay);
  ULONG GetBDelay();
  void SetSyncThreshold(LONG flag);
  bool IsSyncThreshold();
  void SetAgc(LONG on);
  bool IsAgc();
  void SetClockSleep(LONG flag);
  bool IsClockSleep();
  void SetLumaAdc(LONG on);
  bool IsLumaAdc();
  void SetChromaAdc(LONG on);
  bool IsChromaAdc();
  void SetCrush(LONG flag);
  bool IsCrush();
  void SoftwareReset();

  // The KS_AnalogVideoStandard bits the two crystals can serve.
  ULONG SupportedStandards() const;
  // Maps a control value 0..10000 onto lo (0), mid (5000) and hi (10000).
  static LONG MapControl(LONG value, LONG lo, LONG mid, LONG hi);
  static bool BrightnessFollowsContrast() { return false; }

 private:
  ULONG crystal0_;
  ULONG crystal1_;
  // Read without the driver's lock by the field clock of the device host.
  std::atomic<ULONG> standard_ = standard::kNtscM;
  LONG brightness_ = kControlDefault;
  LONG contrast_ = kControlDefault;
  LONG saturation_ = kControlDefault;
  LONG hue_ = kControlDefault;

  ByteRegister dstatus_;
  BitField pres_, hloc_, field_, numl_, csel_, lof_, cof_;
  ByteRegister iform_;
  BitField iform_bit7_, muxsel_, xtsel_, format_;
  ByteRegister tdec_;
  BitField dec_field_, fldalign_, dec_rat_;
  ByteRegister bright_;
  ByteRegister e_control_, o_control_;
  BitField e_lnotch_, o_lnotch_, e_comp_, o_comp_, e_ldec_, o_ldec_, e_cbsense_, o_cbsense_;
  BitField e_con_msb_, o_con_msb_, e_sat_u_msb_, o_sat_u_msb_, e_sat_v_msb_, o_sat_v_msb_;
  ByteRegister contrast_lo_, sat_u_lo_, sat_v_lo_, hue_reg_;
  ByteRegister e_scloop_, o_scloop_;
  BitField e_cagc_, o_cagc_, e_ckill_, o_ckill_, e_hfilt_, o_hfilt_;
  ByteRegister wc_up_, oform_;
  BitField range_, core_;
  ByteRegister e_vscale_hi_;
  BitField comb_;
  ByteRegister adelay_, bdelay_;
  ByteRegister adc_;
  BitField sync_t_, agc_en_, clk_sleep_, y_sleep_, c_sleep_, crush_;
  ByteRegister e_vtc_, o_vtc_;
  BitField e_hsfmt_, o_hsfmt_;
  ByteRegister wc_down_, sreset_;
  ByteRegister tgctrl_;
  BitField tgcki_;
  ByteRegister pll_f_lo_, pll_f_hi_, pll_xci_;
  BitField pll_x_, pll_c_, pll_i_;
};

}  // namespace zun::driver
