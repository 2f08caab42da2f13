// The card's I2C bus: open-drain SCL and SDA lines with devices attached by address.
// Two masters reach it: the chip's hardware master, which works a byte at a time, and
// the bit-banged lines, whose level changes are decoded here into start and stop
// conditions, bytes and acknowledges. Both reach the same devices the same way.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zun::sim {

// A device on the bus. Demodulators, tuners and the EEPROM implement it.
class I2cDevice {
 public:
  virtual ~I2cDevice() = default;
  // Addressed after a start condition, for reading or writing. Returns the acknowledge.
  virtual bool Select(bool read) = 0;
  // A byte from the master; returns the acknowledge.
  virtual bool Write(std::uint8_t byte) = 0;
  // The next byte for the master.
  virtual std::uint8_t Read() = 0;
  // The master's acknowledge after a byte it read (false: it wants no more).
  virtual void MasterAcknowledged(bool) {}
  virtual void Stop() {}
};

// What happened on the bus, in order; for tests that look at the transfers.
struct I2cEvent {
  enum Kind { kStart, kWrite, kRead, kStop } kind;
  std::uint8_t byte = 0;
  bool ack = false;  // kWrite: the device's acknowledge; kRead: the master's
  bool operator==(const I2cEvent&) const = default;
};
std::string ToString(const I2cEvent& event);

class I2cBus {
 public:
  // `address` is the 8-bit write address (0xA0 for the EEPROM). An address with no
  // device never acknowledges.
  void Attach(std::uint8_t address, I2cDevice& device);
  void Detach(std::uint8_t address);

  // The hardware master, a byte at a time.
  void Start();
  bool WriteByte(std::uint8_t byte);
  std::uint8_t ReadByte();
  void MasterAcknowledge(bool ack);
  void Stop();

  // The bit-banged master: true releases a line (it floats high), false pulls it low.
  void DriveMaster(bool scl, bool sda);
  // A device holding SCL low (clock stretching, or a stuck bus).
  void HoldClockLow(bool hold);
  bool ClockHeld() const { return clock_held_; }
  bool Scl() const { return scl_line_; }
  bool Sda() const { return sda_line_; }

  const std::vector<I2cEvent>& Events() const { return events_; }
  void ClearEvents() { events_.clear(); }

 private:
  enum class Phase { kIdle, kReceive, kAckOut, kSend, kAckIn, kIgnore };

  void UpdateLines();
  void OnStart();
  void OnStop();
  void OnClockRise();
  void OnClockFall();
  void DriveNextBit();

  std::map<std::uint8_t, I2cDevice*> devices_;
  I2cDevice* selected_ = nullptr;
  bool expecting_address_ = false;
  bool reading_ = false;
  std::vector<I2cEvent> events_;

  // Bit level.
  bool master_scl_ = true;
  bool master_sda_ = true;
  bool slave_sda_ = true;
  bool clock_held_ = false;
  bool scl_line_ = true;
  bool sda_line_ = true;
  Phase phase_ = Phase::kIdle;
  int bits_ = 0;
  std::uint8_t shift_ = 0;
  bool last_ack_ = false;
};

}  // namespace zun::sim
