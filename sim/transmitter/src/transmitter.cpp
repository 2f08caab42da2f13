#include "sim/transmitter/transmitter.h"

#include <cstdlib>

namespace zun::sim {

namespace {
constexpr int kUhfChannel21Khz = 474000;
constexpr int kUhfChannel27Khz = 522000;
}  // namespace

std::vector<Multiplex> ShippedMultiplexes() {
  std::vector<Multiplex> multiplexes(2);
  multiplexes[0].frequency_khz = kUhfChannel21Khz;
  multiplexes[1].frequency_khz = kUhfChannel27Khz;
  return multiplexes;
}

const Multiplex* Transmitter::At(int frequency_khz) const {
  for (const Multiplex& multiplex : multiplexes_) {
    if (std::abs(multiplex.frequency_khz - frequency_khz) <= kCaptureRangeKhz) return &multiplex;
  }
  return nullptr;
}

const Multiplex* Transmitter::Lockable(int frequency_khz, int bandwidth_mhz) const {
  const Multiplex* multiplex = At(frequency_khz);
  return multiplex != nullptr && multiplex->bandwidth_mhz == bandwidth_mhz ? multiplex : nullptr;
}

}  // namespace zun::sim
