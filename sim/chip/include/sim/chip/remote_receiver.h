// The card's infrared remote-control receiver. It presents a key code on GPIO pins 4..7
// (bits 0..3) and 16..19 (bits 4..7); bit 1 (pin 5) set tells that a code is there. The
// host takes the code by raising pin 2; the receiver then clears its pins, and presents
// the next queued key once the host has lowered pin 2 again.
#pragma once

#include <cstdint>
#include <deque>

#include "sim/chip/gpio_device.h"

namespace zun::sim {

class RemoteReceiver final : public GpioDevice {
 public:
  static constexpr std::uint32_t kCodePins = 0x000F00F0;
  static constexpr std::uint32_t kAcknowledgePin = 1u << 2;

  // Queues a key; shown at once when the receiver is idle. The chip must be told with
  // Bt878::ExternalPinsChanged afterwards.
  void Press(std::uint8_t code);
  // The pin levels that present `code`.
  static std::uint32_t PinsFor(std::uint8_t code);

  std::uint32_t DrivenMask() const override { return kCodePins; }
  std::uint32_t DrivenLevels() const override { return PinsFor(shown_); }
  void PinsChanged(std::uint32_t levels) override;

  std::uint8_t Shown() const { return shown_; }
  int Taken() const { return taken_; }

 private:
  void ShowNext();

  std::deque<std::uint8_t> queue_;
  std::uint8_t shown_ = 0;
  bool showing_ = false;
  bool acknowledge_high_ = false;
  int taken_ = 0;
};

}  // namespace zun::sim
