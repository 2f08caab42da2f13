// The words the card-type-2 back end programs into its demodulator for a tune: the
// tuner's PLL bytes, the bandwidth and input-frequency words, and the clock tables of the
// board configuration. Pure functions; products that can pass 32 bits use 64 bits.
#pragma once

#include <cstdint>

namespace zun::tunelink::type2 {

// The board configuration.
inline constexpr std::uint8_t kDemodulatorAddress = 0x1E;
inline constexpr std::uint8_t kTunerControl = 0xC2;  // register 0x58
inline constexpr std::uint32_t kConfigFlags = 0x01;
inline constexpr std::int64_t kTunerIfKhz = 36167;
inline constexpr std::uint8_t kConfigBlock[10] = {0x10, 0x23, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x40, 0x40};
inline constexpr std::uint8_t kRegister7D = 0x0F;
inline constexpr std::uint32_t kModeFlags = 0x820;
// Frequencies from here on lie beyond the tuner's band table.
inline constexpr std::uint32_t kBandTableEndKhz = 864000;

// The ADC clock (kHz) and the register 0x89 setting of the clock table entry for these
// mode flags and configuration.
std::uint32_t AdcClockKhz(std::uint32_t mode_flags, std::uint32_t config_flags, std::int64_t tuner_if_khz);
std::uint32_t ClockSetting(std::uint32_t mode_flags, std::uint32_t config_flags, std::int64_t tuner_if_khz);

// Register 0x8A and 0x89 values of the demodulator set-up.
std::uint8_t Register8A(std::uint32_t mode_flags);
std::uint8_t Register89(std::uint32_t mode_flags, std::uint32_t clock_setting);

// The input-frequency word of registers 0x56-0x57 and whether register 0x53 bit 2 is set.
struct InputFrequency {
  std::uint16_t word;
  bool bit2;
};
InputFrequency InputFrequencyWord(std::uint32_t adc_khz, std::uint32_t config_flags, std::int64_t tuner_if_khz);

// The tuner's control byte and band byte for `frequency_khz`; `in_table` false when the
// frequency lies beyond the respective table (the caller reports it).
struct TunerByte {
  std::uint8_t value;
  bool in_table;
};
TunerByte ControlByte(std::uint32_t frequency_khz);
TunerByte BandByte(std::uint32_t frequency_khz);
// The PLL divider in steps of 166.67 kHz.
std::uint16_t TunerDivider(std::uint32_t frequency_khz, std::uint32_t config_flags, std::int64_t tuner_if_khz);

// The bandwidth word of registers 0x54-0x55.
std::uint16_t BandwidthWord(std::uint32_t bandwidth_mhz, std::uint32_t adc_khz);

// The error figures from the raw counters: errors x 250 / count when counting is on and
// the count is non-zero, else -1; (packets x 240 / period + 2) / 4, or -1 for period 0.
std::uint32_t ErrorRate(std::uint32_t errors, std::uint32_t count, bool counting);
std::uint32_t PacketErrorRate(std::uint32_t packets, std::uint32_t period);

}  // namespace zun::tunelink::type2
