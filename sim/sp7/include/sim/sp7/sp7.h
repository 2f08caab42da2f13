// The SP7 COFDM demodulator of card type 1.
//
// On the bus: a write frame is the register number (two bytes, high first) followed by
// 16-bit values, high byte first; bit 14 of the register number keeps the register fixed
// for every value, otherwise the register number runs on. A read returns the register
// addressed by the last write, high byte first, and runs on the same way.
//
// Registers with behaviour:
//   0x200  pending interrupt flags, cleared by reading; a mailbox answer raises 0x11
//   0x206  tuner repeater (1 = the bus reaches the tuner behind the demodulator)
//   0x8F08 program memory: 0x1FFF opens an upload; the first word then written to 0x8F0A
//          is the load address, every further word is a program word
//   0xF00  acquisition (1 = run); 0xF14 bandwidth code in bits 3-4 (0 = 8, 2 = 6, 3 = 7 MHz)
//   0xF10  mailbox state and command; 0xF11 mailbox status; 0xF12 mailbox data
//   0xF17  acquisition state; low four bits 2 = locked
//
// The channel measurement (mailbox command 0x71) reports what the chip finds on air: the
// IF word of the received signal (the tuner's IF moved by how far the multiplex lies from
// the tuned frequency, inverted as the tuner in front inverts it) and the sampling-rate
// word of its own 61000 kHz sampling clock for the programmed bandwidth.
//
// The mailbox: the host writes 5 to take it, data words to 0xF12, then the command to
// 0xF10. The microcode answers at once: status 1 (done) or 3 (unknown command), state
// 1 or 3, interrupt flags 0x11, answer words readable one by one from 0xF12. Without a
// running microcode nothing answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/chip/gpio_device.h"
#include "sim/chip/i2c_bus.h"
#include "sim/transmitter/transmitter.h"
#include "sim/tuners/pll_tuner.h"

namespace zun::sim {

class Sp7 final : public I2cDevice, public GpioDevice {
 public:
  static constexpr std::uint8_t kAddress = 0xE0;
  static constexpr std::uint32_t kResetPin = 1u << 3;
  static constexpr int kSamplingClockKhz = 61000;

  // `tuner` may be null for the direct-IF configurations; then `direct_frequency_khz`
  // stands for the frequency received.
  Sp7(const Transmitter& transmitter, const TunerModel* tuner) : transmitter_(transmitter), tuner_(tuner) { PowerOn(); }

  // I2cDevice.
  bool Select(bool read) override;
  bool Write(std::uint8_t byte) override;
  std::uint8_t Read() override;
  void Stop() override;

  // GpioDevice: the reset line. Low holds the chip in reset; it does not answer then.
  std::uint32_t DrivenMask() const override { return 0; }
  std::uint32_t DrivenLevels() const override { return 0; }
  void PinsChanged(std::uint32_t levels) override;

  // The program words the microcode file holds; an upload equal to them runs.
  void ExpectMicrocode(std::vector<std::uint16_t> words) { expected_microcode_ = std::move(words); }
  bool MicrocodeRunning() const;
  const std::vector<std::uint16_t>& UploadedWords() const { return uploaded_; }
  int Uploads() const { return uploads_; }

  // Acquisition polls (reads of 0xF17) a locking multiplex needs before lock shows; lock
  // also shows once kAcquisitionTime has passed since acquisition started, as a real
  // demodulator locks in time whether or not anyone polls it.
  void SetPollsToLock(int polls) { polls_to_lock_ = polls; }
  static constexpr std::chrono::milliseconds kAcquisitionTime{300};
  void SetDirectFrequency(int khz) { direct_frequency_khz_ = khz; }
  // Puts the mailbox into a state value of the test's choosing (2: busy).
  void ForceMailboxState(std::uint16_t state) { registers_[kMailboxState] = state; }

  bool RepeaterOpen() const { return !in_reset_ && registers_[kRepeater] == 1; }
  bool InReset() const { return in_reset_; }
  bool Locked() const;
  // The multiplex acquisition runs on, or null.
  const Multiplex* Acquired() const;
  std::uint16_t Register(std::uint16_t reg) const { return registers_[reg]; }
  void SetRegister(std::uint16_t reg, std::uint16_t value) { registers_[reg] = value; }
  // Every command the mailbox took, in order.
  const std::vector<std::uint16_t>& Commands() const { return commands_; }
  // Register writes in order (register, value), for traces.
  struct RegisterWrite {
    std::uint16_t reg;
    std::uint16_t value;
    bool operator==(const RegisterWrite&) const = default;
  };
  const std::vector<RegisterWrite>& Writes() const { return writes_; }
  void ClearWrites() { writes_.clear(); }

 private:
  // The registers the model gives behaviour to.
  static constexpr std::uint16_t kInterrupts = 0x200;
  static constexpr std::uint16_t kRepeater = 0x206;
  static constexpr std::uint16_t kIfWordHigh = 0x309;
  static constexpr std::uint16_t kIfWordLow = 0x30A;
  static constexpr std::uint16_t kProgramControl = 0x8F08;
  static constexpr std::uint16_t kProgramData = 0x8F0A;
  static constexpr std::uint16_t kAcquisition = 0xF00;
  static constexpr std::uint16_t kMailboxState = 0xF10;
  static constexpr std::uint16_t kMailboxStatus = 0xF11;
  static constexpr std::uint16_t kMailboxData = 0xF12;
  static constexpr std::uint16_t kBandwidth = 0xF14;
  static constexpr std::uint16_t kLockState = 0xF17;

  void PowerOn();
  void WriteRegister(std::uint16_t reg, std::uint16_t value);
  std::uint16_t ReadRegister(std::uint16_t reg);
  void RunCommand(std::uint16_t command);
  std::optional<std::vector<std::uint16_t>> Answer(std::uint16_t command);
  int BandwidthMhz() const;
  std::optional<int> ReceivedFrequency() const;
  std::vector<std::uint16_t> MeasuredChannel() const;

  const Transmitter& transmitter_;
  const TunerModel* tuner_;
  std::optional<int> direct_frequency_khz_;
  std::vector<std::uint16_t> registers_;
  bool in_reset_ = false;

  // Bus frame state.
  int frame_bytes_ = 0;
  std::uint16_t pointer_ = 0;
  bool pointer_fixed_ = false;
  std::uint8_t high_byte_ = 0;
  bool read_low_next_ = false;
  std::uint16_t read_value_ = 0;

  // Program memory.
  bool upload_open_ = false;
  bool upload_address_pending_ = false;
  std::vector<std::uint16_t> uploaded_;
  std::vector<std::uint16_t> expected_microcode_;
  int uploads_ = 0;

  std::deque<std::uint16_t> mailbox_in_;
  std::deque<std::uint16_t> mailbox_out_;
  std::vector<std::uint16_t> commands_;
  std::vector<RegisterWrite> writes_;

  void RestartAcquisition();

  bool running_ = false;
  int lock_polls_ = 0;
  std::chrono::steady_clock::time_point acquisition_start_ = std::chrono::steady_clock::now();
  int polls_to_lock_ = 3;
};

// The tuner behind the SP7: it answers on the bus only while the repeater is open.
class RepeatedDevice final : public I2cDevice {
 public:
  RepeatedDevice(const Sp7& sp7, I2cDevice& device) : sp7_(sp7), device_(device) {}
  bool Select(bool read) override { return sp7_.RepeaterOpen() && device_.Select(read); }
  bool Write(std::uint8_t byte) override { return device_.Write(byte); }
  std::uint8_t Read() override { return device_.Read(); }
  void MasterAcknowledged(bool ack) override { device_.MasterAcknowledged(ack); }
  void Stop() override { device_.Stop(); }

 private:
  const Sp7& sp7_;
  I2cDevice& device_;
};

}  // namespace zun::sim
