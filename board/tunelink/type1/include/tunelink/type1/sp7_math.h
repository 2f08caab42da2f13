// The arithmetic of the SP7 demodulator: the 24-bit ratio words it is programmed with,
// and the decoding of the words its mailbox answers with. Pure functions; products that
// can pass 32 bits are formed in 64 bits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace zun::tunelink::type1 {

// The 24-bit fraction of a / b: six hexadecimal digits of the remainder by long division,
// rounded up by one when 32 x the last remainder is at least b.
std::uint32_t DivideToRatio(std::uint32_t a, std::uint32_t b);

// The sampling-rate word for the adjusted sampling clock and bandwidth (kHz).
std::uint32_t RateWord(std::uint32_t sampling_khz, std::uint32_t bandwidth_khz);
// The IF word: ratio of 3 x IF to the sampling clock, mirrored when the spectrum is inverted.
std::uint32_t IfWord(std::uint32_t if_khz, std::uint32_t sampling_khz, bool inverted);
// The IF after the IF offset: subtracted when 6 x IF / sampling clock is odd, else added.
std::int32_t AdjustedIf(std::int32_t if_khz, std::int32_t sampling_khz, std::int32_t if_offset_khz);
// Register 0x311: the decimation range of the rate word.
std::uint16_t RateRange(std::uint32_t rate_word);
// The bandwidth code of register 0xF14: 2 for 6000, 3 for 7000, 0 for 8000 kHz.
std::uint16_t BandwidthCode(std::uint32_t bandwidth_khz);

// A signal-quality word in tenths turned into units, rounded half up.
std::uint16_t TenthsRounded(std::uint16_t word);

// The three error figures of mailbox command 0x80 from its eight answer words.
std::array<std::uint32_t, 3> ErrorFigures(const std::array<std::uint16_t, 8>& words);

// The channel as measured (mailbox command 0x71) against the programmed clock and IF.
struct MeasuredChannel {
  std::int16_t sampling_offset_khz;
  std::int16_t if_offset_khz;
  std::uint32_t bandwidth_code;  // 0 = 8, 1 = 7, 2 = 6 MHz
  std::uint32_t inverted;
};
MeasuredChannel DecodeChannel(const std::array<std::uint16_t, 4>& words, std::uint32_t sampling_khz,
                              std::uint32_t if_khz);

// The transmission parameters of mailbox command 0x73, or none for an undefined code.
struct TransmissionParams {
  std::uint32_t mode;           // 0 = 2k, 1 = 8k
  std::uint32_t guard;          // 0 = 1/32, 1 = 1/16, 2 = 1/8, 3 = 1/4
  std::uint32_t constellation;  // 0 QPSK, 1 16-QAM, 2 64-QAM
  std::uint32_t hierarchy;      // 0 none, 1, 2, 3 for alpha 1, 2, 4
  std::uint32_t priority;
  std::uint32_t code_rate;  // 0 1/2, 1 2/3, 2 3/4, 3 5/6, 4 7/8
  bool operator==(const TransmissionParams&) const = default;
};
std::optional<TransmissionParams> DecodeTransmissionParams(const std::array<std::uint16_t, 3>& words);

// The transmission-parameter word the next start programs (register 0xC05), and whether
// the parameters are set by hand (register 0x338). A value of 9 means "automatic".
struct OfdmSetting {
  bool manual;
  std::uint16_t word;
};
OfdmSetting BuildOfdmSetting(int mode_flag, int constellation, int hierarchy, int priority, int code_rate);

}  // namespace zun::tunelink::type1
