/*
 * Collects the bytes of an I2C frame, turns them into a divider at the stop condition and computes
 * the channel frequency from it on request.
 */
#include "sim/tuners/pll_tuner.h"

#include <algorithm>
#include <cmath>

namespace zun::sim {

bool PllTuner::Select(bool read) {
  pending_.clear();
  (void)read;
  return true;
}

bool PllTuner::Write(std::uint8_t byte) {
  // Bytes after the fourth are acknowledged but dropped.
  if (pending_.size() < 4) pending_.push_back(byte);
  return true;
}

// A frame takes effect at the stop condition once all four bytes have arrived.
void PllTuner::Stop() {
  if (pending_.size() != 4) {
    pending_.clear();
    return;
  }
  std::copy(pending_.begin(), pending_.end(), frame_.begin());
  std::uint32_t divider = (static_cast<std::uint32_t>(frame_[0] & 0x7F) << 8) | frame_[1];
  // Moves bits 5 and 6 to 15 and 16: control byte 0xE5 gives 0x60 << 10 = 0x18000.
  if (synthesizer_.wide_divider) divider |= static_cast<std::uint32_t>(frame_[2] & 0x60) << 10;
  divider_ = divider;
  ++programmings_;
  pending_.clear();
}

std::optional<int> PllTuner::FrequencyKhz() const {
  if (!divider_) return std::nullopt;
  // Computed in double because divider times reference can exceed an int, as 0x18000 * 779939
  // does.
  const double oscillator = static_cast<double>(*divider_) * synthesizer_.reference / synthesizer_.divisor;
  return static_cast<int>(std::lround(oscillator)) - synthesizer_.pll_if_khz;
}

std::optional<int> DoubleConversionTuner::FrequencyKhz() const {
  const auto first = first_.FrequencyKhz();
  const auto second = second_.FrequencyKhz();
  if (!first || !second) return std::nullopt;
  return *first - *second - kFinalIfKhz;
}

}  // namespace zun::sim
