// A 256-byte serial EEPROM of the 24C02 kind: the first byte written after its address
// sets the word address, further bytes are stored from there (wrapping inside an
// 8-byte page), and reads run on from the word address.
#pragma once

#include <array>
#include <cstdint>

#include "sim/chip/i2c_bus.h"

namespace zun::sim {

class Eeprom final : public I2cDevice {
 public:
  static constexpr std::uint8_t kAddress = 0xA0;
  static constexpr int kPageSize = 8;

  Eeprom() { bytes_.fill(0xFF); }

  bool Select(bool read) override;
  bool Write(std::uint8_t byte) override;
  std::uint8_t Read() override;

  std::uint8_t At(std::uint8_t address) const { return bytes_[address]; }
  void Set(std::uint8_t address, std::uint8_t value) { bytes_[address] = value; }

 private:
  std::array<std::uint8_t, 256> bytes_{};
  std::uint8_t pointer_ = 0;
  bool awaiting_word_address_ = false;
};

}  // namespace zun::sim
