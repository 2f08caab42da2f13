// Tuners as the I2C bus sees them. A PLL tuner takes a frame of four bytes after its
// address: the divider (two bytes), a control byte and a band byte. Its local
// oscillator runs at divider x reference / N, the wanted channel lies one PLL IF below
// it. A double-conversion tuner has two such synthesizers at two addresses; the channel
// lies at the first oscillator minus the second minus the final IF.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/chip/i2c_bus.h"

namespace zun::sim {

// What a demodulator model asks of the tuner in front of it.
class TunerModel {
 public:
  virtual ~TunerModel() = default;
  // The channel frequency the last complete programming selects, in kHz; empty before.
  virtual std::optional<int> FrequencyKhz() const = 0;
  // The IF at which the selected channel leaves the tuner, in kHz. The oscillators run
  // above the channel, so the spectrum leaves inverted: a signal above the channel
  // leaves below this IF.
  virtual int IfKhz() const = 0;
};

class PllTuner final : public I2cDevice, public TunerModel {
 public:
  struct Synthesizer {
    int pll_if_khz;     // the oscillator sits this far above the channel
    int divisor;        // N: reference steps per kHz unit
    int reference;      // R: so one divider step is R / N kHz
    bool wide_divider;  // bits 5 and 6 of the control byte carry divider bits 15 and 16
  };
  explicit PllTuner(Synthesizer synthesizer) : synthesizer_(synthesizer) {}

  bool Select(bool read) override;
  bool Write(std::uint8_t byte) override;
  std::uint8_t Read() override { return 0x40; }  // status: PLL locked
  void Stop() override;

  std::optional<int> FrequencyKhz() const override;
  int IfKhz() const override { return synthesizer_.pll_if_khz; }
  std::optional<std::uint32_t> Divider() const { return divider_; }
  // The last complete frame after the address (divider high, low, control, band).
  const std::array<std::uint8_t, 4>& Frame() const { return frame_; }
  int Programmings() const { return programmings_; }

 private:
  Synthesizer synthesizer_;
  std::vector<std::uint8_t> pending_;
  std::array<std::uint8_t, 4> frame_{};
  std::optional<std::uint32_t> divider_;
  int programmings_ = 0;
};

// The double-conversion tuner: first synthesizer at 0xC0 in steps of 4000 kHz (R = 24000,
// N = 6), second at 0xC6 in steps of 23000 / 6 kHz, final IF 36167 kHz.
class DoubleConversionTuner final : public TunerModel {
 public:
  static constexpr int kFinalIfKhz = 36167;
  DoubleConversionTuner() : first_({0, 6, 24000, false}), second_({0, 6, 23000, false}) {}

  PllTuner& First() { return first_; }
  PllTuner& Second() { return second_; }
  std::optional<int> FrequencyKhz() const override;
  int IfKhz() const override { return kFinalIfKhz; }

 private:
  PllTuner first_;
  PllTuner second_;
};

}  // namespace zun::sim
