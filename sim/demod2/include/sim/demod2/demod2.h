// The COFDM demodulator of card type 2: 256 byte-wide registers at I2C address 0x1E.
// A write sets the register pointer with its first byte and stores the following bytes
// from there on; a read carries no register address and always starts at register 0,
// running on from there.
//
// Writing 1 to register 0x5D programs the tuner from the PLL bytes in 0x58-0x5C: the
// divider in 0x59-0x5A counts steps of 166.67 kHz above the channel plus the 36167 kHz
// IF. The bandwidth comes from the rate word in 0x54-0x55 (bandwidth in MHz times
// 224694857 over the 61440 kHz ADC clock). On a multiplex of that bandwidth the chip
// locks: register 0 reads 0xFB, register 1 reads 0x06, and the measurement registers
// (9 signal quality; 0x0A-0x0C errors, 0xB2-0xB4 their count period, 0x0D-0x0F
// uncorrected packets, 0x7C-0x7D the packet period) describe the multiplex. Measurements
// are read-only views: a register the host writes keeps the value written (0x7D is also
// a set-up register the host writes at each tune), and reads of a measurement register
// show the measurement while the chip is locked. Writing 0x50 restarts acquisition and
// drops the lock.
//
// The reset line of the front end is GPIO pin 3: held low, the chip is in reset, answers
// nothing on the bus and loses its registers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/chip/gpio_device.h"
#include "sim/chip/i2c_bus.h"
#include "sim/transmitter/transmitter.h"

namespace zun::sim {

class Demod2 final : public I2cDevice, public GpioDevice {
 public:
  static constexpr std::uint8_t kAddress = 0x1E;
  static constexpr int kTunerIfKhz = 36167;
  static constexpr int kAdcClockKhz = 61440;
  static constexpr std::uint32_t kResetPin = 1u << 3;

  explicit Demod2(const Transmitter& transmitter) : transmitter_(transmitter) { PowerOn(); }

  bool Select(bool read) override;
  bool Write(std::uint8_t byte) override;
  std::uint8_t Read() override;
  void Stop() override;

  // GpioDevice: the reset line.
  std::uint32_t DrivenMask() const override { return 0; }
  std::uint32_t DrivenLevels() const override { return 0; }
  void PinsChanged(std::uint32_t levels) override;
  bool InReset() const { return in_reset_; }

  // The value the host last wrote to `reg` (measurements are not stored there).
  std::uint8_t Register(std::uint8_t reg) const { return registers_[reg]; }
  void SetRegister(std::uint8_t reg, std::uint8_t value) { registers_[reg] = value; }
  std::optional<int> TunedKhz() const { return tuned_khz_; }
  int BandwidthMhz() const;
  bool Locked() const { return locked_ != nullptr; }
  // The multiplex the chip is locked on, or null.
  const Multiplex* LockedMultiplex() const { return locked_; }
  int Tunes() const { return tunes_; }

  struct RegisterWrite {
    std::uint8_t reg;
    std::uint8_t value;
    bool operator==(const RegisterWrite&) const = default;
  };
  const std::vector<RegisterWrite>& Writes() const { return writes_; }
  void ClearWrites() { writes_.clear(); }

 private:
  void PowerOn();
  void Store(std::uint8_t reg, std::uint8_t value);
  void ProgramTuner();
  std::uint8_t ReadRegister(std::uint8_t reg) const;

  const Transmitter& transmitter_;
  std::array<std::uint8_t, 256> registers_{};
  bool in_reset_ = false;
  bool expecting_pointer_ = false;
  std::uint8_t pointer_ = 0;
  std::optional<int> tuned_khz_;
  const Multiplex* locked_ = nullptr;
  int tunes_ = 0;
  std::vector<RegisterWrite> writes_;
};

}  // namespace zun::sim
