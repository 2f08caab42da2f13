/*
 * Computes the register values for a tune from the frequency, the bandwidth and the board's flags,
 * and scales the error counts. The functions keep no state and touch no hardware. The clock from
 * AdcClockKhz is the divisor for the input frequency and bandwidth words, so both have to be given
 * the clock that the chosen setting stands for.
 */
#include "tunelink/type2/tuning_words.h"

namespace zun::tunelink::type2 {
namespace {

std::uint32_t ClockIndex(std::uint32_t mode_flags, std::uint32_t config_flags, std::int64_t tuner_if_khz) {
  const std::uint32_t high_if = (tuner_if_khz > 40000 && (config_flags & 1) != 0) ? 1 : 0;
  // Gives 0 to 15: the two low mode flags on top, then the high IF bit, then mode flag bit 2. Mode
  // flags 5 with a high IF give 4 + 2 + 1 = 7.
  return (mode_flags & 3) << 2 | high_if << 1 | ((mode_flags >> 2) & 1);
}

}  // namespace

std::uint32_t AdcClockKhz(std::uint32_t mode_flags, std::uint32_t config_flags, std::int64_t tuner_if_khz) {
  static constexpr std::uint32_t kClocks[16] = {61440, 61440, 58880, 58880, 58500, 58500, 58500, 58500,
                                                60750, 57857, 60750, 57857, 61000, 59000, 61000, 59000};
  return kClocks[ClockIndex(mode_flags, config_flags, tuner_if_khz)];
}

std::uint32_t ClockSetting(std::uint32_t mode_flags, std::uint32_t config_flags, std::int64_t tuner_if_khz) {
  // Shares its index with the clock table, so an entry changed in one has to be matched in the
  // other.
  static constexpr std::uint32_t kSettings[16] = {0, 1, 10, 10, 8, 9, 8, 9, 11, 12, 11, 12, 13, 14, 13, 14};
  return kSettings[ClockIndex(mode_flags, config_flags, tuner_if_khz)];
}

std::uint8_t Register8A(std::uint32_t mode_flags) {
  std::uint32_t value = (mode_flags & 0x08) ? 0x6F : 0x2F;
  if (mode_flags & 0x80) value |= 0x10;
  if (mode_flags & 0x10) value &= ~0x08u;
  if (mode_flags & 0x40) value &= ~0x04u;
  if (mode_flags & 0x20) value &= ~0x02u;
  if (mode_flags & 0x100) value &= ~0x01u;
  return static_cast<std::uint8_t>(value);
}

std::uint8_t Register89(std::uint32_t mode_flags, std::uint32_t clock_setting) {
  if (clock_setting + ((mode_flags >> 10) & 1) != 0) return 0x40;
  return (mode_flags & 0x200) ? 0x00 : 0x30;
}

InputFrequency InputFrequencyWord(std::uint32_t adc_khz, std::uint32_t config_flags, std::int64_t tuner_if_khz) {
  const std::int64_t x = (config_flags & 1) ? 2 * static_cast<std::int64_t>(adc_khz) / 3 - tuner_if_khz : 4571;
  std::int64_t v = (x * 49152 + adc_khz / 2) / adc_khz;
  int parity = 1;
  // The word is never positive, and parity records whether the sign was turned. At 61440 kHz an x
  // of 4793 gives 3834, stored as -3834, which is 0xF106. Config bits 1 and 2 each flip the parity
  // once more.
  if (v > 0) {
    v = -v;
    parity = 0;
  }
  if (config_flags & 2) ++parity;
  if (config_flags & 4) ++parity;
  return {static_cast<std::uint16_t>(v & 0xFFFF), (parity & 1) != 0};
}

TunerByte ControlByte(std::uint32_t f) {
  struct Limit {
    std::uint32_t up_to;
    std::uint8_t control;
  };
  static constexpr Limit kLimits[] = {{150000, 0xB4}, {173000, 0xBC}, {250000, 0xB4}, {400000, 0xBC}, {420000, 0xF4},
                                      {470000, 0xFC}, {600000, 0xBC}, {730000, 0xF4}, {864000, 0xFC}};
  // The first limit that is not below f wins, so the table has to stay in rising order. 474000
  // passes 470000 and stops at 600000, giving 0xBC.
  for (const Limit& limit : kLimits) {
    if (f <= limit.up_to) return {limit.control, true};
  }
  return {0xBC, false};
}

TunerByte BandByte(std::uint32_t f) {
  if (f < 173251) return {1, true};
  if (f < 470251) return {2, true};
  if (f < kBandTableEndKhz) return {8, true};
  return {8, false};  // the UHF band is the nearest the tuner has
}

std::uint16_t TunerDivider(std::uint32_t f, std::uint32_t config_flags, std::int64_t tuner_if_khz) {
  const std::int64_t oscillator = (config_flags & 2) ? f - tuner_if_khz : f + tuner_if_khz;
  // The first division gives tenths of a 166.67 kHz step, and adding 5 rounds to whole steps:
  // 30609 tenths become 3061. The signed 64-bit IF makes the whole sum 64 bits wide.
  return static_cast<std::uint16_t>((oscillator * 1000 / 16667 + 5) / 10);
}

std::uint16_t BandwidthWord(std::uint32_t bandwidth_mhz, std::uint32_t adc_khz) {
  return static_cast<std::uint16_t>((std::uint64_t{bandwidth_mhz} * 224694857 + adc_khz / 2) / adc_khz);
}

std::uint32_t ErrorRate(std::uint32_t errors, std::uint32_t count, bool counting) {
  // All ones means that there is no rate, which keeps it apart from a true rate of 0.
  if (!counting || count == 0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(std::uint64_t{errors} * 250 / count);
}

std::uint32_t PacketErrorRate(std::uint32_t packets, std::uint32_t period) {
  if (period == 0) return 0xFFFFFFFFu;
  // This is packets x 60 / period, worked out in quarters so that adding 2 rounds it: 100 packets
  // over 4111 give 5 quarters, then 7 / 4 = 1.
  return static_cast<std::uint32_t>((std::uint64_t{packets} * 240 / period + 2) / 4);
}

}  // namespace zun::tunelink::type2
