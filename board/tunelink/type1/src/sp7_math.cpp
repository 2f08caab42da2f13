/*
 * Turns frequencies in kHz into fixed-point words for the demodulator, and words read back from it
 * into offsets, error figures and OFDM parameters. DivideToRatio serves both directions: rate and
 * IF words are 24-bit fractions of one, and DecodeChannel rebuilds the sampling rate from such a
 * word before it compares IF words. No function keeps state.
 */
#include "tunelink/type1/sp7_math.h"

namespace zun::tunelink::type1 {

// Long division in base 16, one hex digit a round, after a % b has dropped the whole part: 427000
// / 288000 loses its 1 and gives 0x7B8E39. b must not be zero, and the closing increment can carry
// to 0x1000000.
std::uint32_t DivideToRatio(std::uint32_t a, std::uint32_t b) {
  std::uint64_t remainder = a % b;
  std::uint32_t fraction = 0;
  for (int digit = 0; digit < 6; ++digit) {
    remainder *= 16;
    fraction = (fraction << 4) | static_cast<std::uint32_t>(remainder / b);
    remainder %= b;
  }
  if (32 * remainder >= b) ++fraction;
  return fraction;
}

std::uint32_t RateWord(std::uint32_t sampling_khz, std::uint32_t bandwidth_khz) {
  return DivideToRatio(7 * sampling_khz, 48 * bandwidth_khz);
}

std::uint32_t IfWord(std::uint32_t if_khz, std::uint32_t sampling_khz, bool inverted) {
  const std::uint32_t word = DivideToRatio(3 * if_khz, sampling_khz);
  // A mirrored spectrum is the negative frequency, hence the complement to 2^24; a word of 0
  // becomes 0x1000000, one bit wider than 24.
  return inverted ? (1u << 24) - word : word;
}

std::int32_t AdjustedIf(std::int32_t if_khz, std::int32_t sampling_khz, std::int32_t if_offset_khz) {
  // An odd number of half turns puts the IF word in its upper half, where the offset counts
  // backwards: 6 * 36000 / 61000 is 3, so the offset is subtracted.
  return (6 * if_khz / sampling_khz) % 2 != 0 ? if_khz - if_offset_khz : if_khz + if_offset_khz;
}

std::uint16_t RateRange(std::uint32_t rate_word) {
  if (rate_word <= 0x111111) return 0;
  if (rate_word <= 0x249249) return 1;
  return 2;
}

// These codes differ from bandwidth_code in DecodeChannel, where 7 MHz is 1 and not 3.
std::uint16_t BandwidthCode(std::uint32_t bandwidth_khz) {
  if (bandwidth_khz == 6000) return 2;
  if (bandwidth_khz == 7000) return 3;
  return 0;
}

std::uint16_t TenthsRounded(std::uint16_t word) {
  return static_cast<std::uint16_t>(word / 10 + (word % 10 >= 5 ? 1 : 0));
}

namespace {
// value x scale / divisor, formed so that the product stays small, then divided by
// `unit` rounding half up.
std::uint32_t ScaledFigure(std::uint64_t value, std::uint16_t divisor_word, std::uint64_t scale, std::uint64_t unit) {
  const std::uint64_t divisor = divisor_word == 0 ? 1 : divisor_word;
  const std::uint64_t product = (value % divisor) * scale / divisor + (value / divisor) * scale;
  return static_cast<std::uint32_t>(product / unit + ((product % unit) * 2 >= unit ? 1 : 0));
}
}  // namespace

std::array<std::uint32_t, 3> ErrorFigures(const std::array<std::uint16_t, 8>& w) {
  const std::uint64_t a = static_cast<std::uint64_t>(w[1]) * 4096 + w[0];
  const std::uint64_t b = static_cast<std::uint64_t>(w[3]) * 4096 + w[2];
  return {ScaledFigure(a, w[6], 15625, 4096), ScaledFigure(b, w[7], 31250, 16371),
          static_cast<std::uint32_t>(static_cast<std::uint64_t>(w[5]) * 4096 + w[4])};
}

MeasuredChannel DecodeChannel(const std::array<std::uint16_t, 4>& w, std::uint32_t sampling_khz, std::uint32_t if_khz) {
  // 0x1000 restores the whole 1 that DivideToRatio dropped from the rate word. It also keeps r32
  // at 2^19 or more, so neither r32 nor fm is zero as a divisor.
  const std::uint64_t r = (static_cast<std::uint64_t>(w[3] | 0x1000) << 12) | w[2];
  const std::uint64_t r32 = r >> 5;
  const std::uint64_t estimate = (7 * static_cast<std::uint64_t>(sampling_khz) * 4096 / (3 * r32)) * 8;
  const std::uint32_t bandwidth = estimate >= 7500 ? 8000 : estimate >= 6500 ? 7000 : 6000;
  const std::uint64_t t = static_cast<std::uint64_t>(bandwidth / 8) * r32 * 3 / 7;
  const std::int64_t fm = static_cast<std::int64_t>(t / 4096 + ((t >> 11) & 1));

  const std::int64_t h = DivideToRatio(3 * if_khz, static_cast<std::uint32_t>(fm));
  const std::int64_t m = static_cast<std::int64_t>(w[1]) * 4096 + w[0];
  const std::uint32_t bit = static_cast<std::uint32_t>(((h ^ m) >> 23) & 1);
  std::int64_t d = bit ? (std::int64_t{1} << 24) - h - m : m - h;
  if ((h >> 23) & 1) d = -d;
  // This is d * fm / 3 without its low 8 bits, formed in two parts. With d = 4096 and fm = 61000,
  // v is 325333, which rounds to 5 kHz below.
  const std::int64_t v = ((d >> 8) * fm) / 3 + ((((d & 0xFF) * fm) / 3) >> 8);

  MeasuredChannel channel;
  channel.sampling_offset_khz = static_cast<std::int16_t>(fm - static_cast<std::int64_t>(sampling_khz));
  channel.if_offset_khz = static_cast<std::int16_t>((v >> 16) + ((v >> 15) & 1));
  channel.bandwidth_code = bandwidth == 8000 ? 0 : bandwidth == 7000 ? 1 : 2;
  channel.inverted = bit;
  return channel;
}

std::optional<TransmissionParams> DecodeTransmissionParams(const std::array<std::uint16_t, 3>& w) {
  struct SymbolLength {
    std::uint16_t samples_minus_one;
    std::uint32_t mode;
    std::uint32_t guard;
  };
  static constexpr SymbolLength kLengths[] = {{0x083F, 0, 0}, {0x087F, 0, 1}, {0x08FF, 0, 2}, {0x09FF, 0, 3},
                                              {0x20FF, 1, 0}, {0x21FF, 1, 1}, {0x23FF, 1, 2}, {0x27FF, 1, 3}};
  // Only the low four bits of w[1] survive. 0x23FF is 9215, one less than 8192 + 1024, so it means
  // 8k with a 1/8 guard.
  const std::uint16_t k = static_cast<std::uint16_t>(((static_cast<std::uint32_t>(w[1]) * 4096) & 0xFFFF) | w[0]);
  const SymbolLength* length = nullptr;
  for (const SymbolLength& candidate : kLengths) {
    if (candidate.samples_minus_one == k) length = &candidate;
  }
  if (length == nullptr) return std::nullopt;
  TransmissionParams params{length->mode,     length->guard,    (w[2] >> 10) & 3u,
                            (w[2] >> 7) & 7u, (w[2] >> 6) & 1u, (w[2] >> 3) & 7u};
  if (params.constellation > 2 || params.hierarchy > 3 || params.code_rate > 4) return std::nullopt;
  return params;
}

OfdmSetting BuildOfdmSetting(int mode_flag, int constellation, int hierarchy, int priority, int code_rate) {
  int word = 0;
  if (constellation == 1) word += 0x400;
  if (constellation == 2) word += 0x800;
  if (hierarchy >= 1 && hierarchy <= 3) {
    word += hierarchy * 0x80;
    if (priority == 1) word += 0x40;
  }
  if (code_rate >= 1 && code_rate <= 4) word += code_rate * 8;
  // A 9 leaves its own field at zero and turns the low bits from 4 to 2.
  word += (constellation == 9 || hierarchy == 9 || code_rate == 9) ? 2 : 4;
  return {mode_flag == 0, static_cast<std::uint16_t>(word)};
}

}  // namespace zun::tunelink::type1
