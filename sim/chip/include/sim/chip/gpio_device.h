// Something outside the chip wired to its GPIO pins.
#pragma once

#include <cstdint>

namespace zun::sim {

class GpioDevice {
 public:
  virtual ~GpioDevice() = default;
  // The pins (bits 0..23) this device drives, and the levels it drives them to.
  virtual std::uint32_t DrivenMask() const = 0;
  virtual std::uint32_t DrivenLevels() const = 0;
  // The levels of all pins after anything on them changed.
  virtual void PinsChanged(std::uint32_t levels) = 0;
};

}  // namespace zun::sim
