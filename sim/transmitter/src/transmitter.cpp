#include "sim/transmitter/transmitter.h"

#include <cstdlib>

namespace zun::sim {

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
