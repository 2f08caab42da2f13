/*
 * Models the demodulator as 256 stored bytes with side effects. Select and Write keep the register
 * pointer, and Store records each byte and acts on two registers, one dropping the lock and one
 * tuning. Tuning reads its parameters back from the stored registers and asks the transmitter for
 * a multiplex; while one is held in locked_, ReadRegister lays its measurements over the stored
 * bytes.
 */
#include "sim/demod2/demod2.h"

#include <cmath>

namespace zun::sim {

namespace {

constexpr std::uint8_t kState0 = 0x00;
constexpr std::uint8_t kState1 = 0x01;
constexpr std::uint8_t kSignalQuality = 0x09;
constexpr std::uint8_t kErrors = 0x0A;        // 3 registers
constexpr std::uint8_t kUncorrected = 0x0D;   // 3 registers
constexpr std::uint8_t kPacketPeriod = 0x7C;  // 2 registers
constexpr std::uint8_t kErrorPeriod = 0xB2;   // 3 registers
constexpr std::uint8_t kRestart = 0x50;
constexpr std::uint8_t kProgramTuner = 0x5D;
constexpr std::uint8_t kLockedState0 = 0xFB;
constexpr std::uint8_t kLockedState1 = 0x06;
constexpr std::uint8_t kSearchingState0 = 0x40;

// Byte `reg - first` of `value` seen as `count` registers, most significant first; or
// nothing when `reg` lies outside them.
std::optional<std::uint8_t> ByteOf(std::uint8_t reg, std::uint8_t first, int count, std::uint32_t value) {
  if (reg < first || reg >= first + count) return std::nullopt;
  // With first 0x0A and count 3, register 0x0B shifts by 8 and returns the middle byte.
  const int shift = 8 * (count - 1 - (reg - first));
  return static_cast<std::uint8_t>((value >> shift) & 0xFF);
}

}  // namespace

// The tune count and the write log are not cleared, so they run on across a reset.
void Demod2::PowerOn() {
  registers_.fill(0);
  expecting_pointer_ = false;
  pointer_ = 0;
  tuned_khz_.reset();
  locked_ = nullptr;
}

void Demod2::PinsChanged(std::uint32_t levels) {
  const bool reset = (levels & kResetPin) == 0;
  // Registers are cleared only as the pin goes low, not on each later call while it stays low.
  if (reset && !in_reset_) PowerOn();
  in_reset_ = reset;
}

bool Demod2::Select(bool read) {
  if (in_reset_) return false;
  if (read) {
    pointer_ = 0;
  } else {
    expecting_pointer_ = true;
  }
  return true;
}

bool Demod2::Write(std::uint8_t byte) {
  if (expecting_pointer_) {
    pointer_ = byte;
    expecting_pointer_ = false;
  } else {
    // The pointer is eight bits wide, so it wraps from 0xFF to 0 and stays inside the array.
    Store(pointer_++, byte);
  }
  return true;
}

std::uint8_t Demod2::Read() {
  return ReadRegister(pointer_++);
}

void Demod2::Stop() {
  expecting_pointer_ = false;
}

int Demod2::BandwidthMhz() const {
  const double word = registers_[0x54] << 8 | registers_[0x55];
  // Word 0x7249 is 29257, which works out just under 8 and rounds to 8.
  return static_cast<int>(std::lround(word * kAdcClockKhz / 224694857.0));
}

void Demod2::Store(std::uint8_t reg, std::uint8_t value) {
  writes_.push_back({reg, value});
  // Stored before the side effects, so the state registers they set have the last word.
  registers_[reg] = value;
  if (reg == kRestart) {
    locked_ = nullptr;
    registers_[kState0] = 0;
    registers_[kState1] = 0;
  } else if (reg == kProgramTuner && value == 1) {
    ProgramTuner();
  }
}

void Demod2::ProgramTuner() {
  ++tunes_;
  const int divider = registers_[0x59] << 8 | registers_[0x5A];
  // Divider 3061 gives 510177 kHz, less the IF 474010 kHz.
  tuned_khz_ = static_cast<int>(std::lround(divider * 166.67)) - kTunerIfKhz;
  locked_ = transmitter_.Lockable(*tuned_khz_, BandwidthMhz());
  if (locked_ == nullptr) {
    registers_[kState0] = kSearchingState0;
    registers_[kState1] = 0;
    return;
  }
  registers_[kState0] = kLockedState0;
  registers_[kState1] = kLockedState1;
}

std::uint8_t Demod2::ReadRegister(std::uint8_t reg) const {
  if (locked_ != nullptr) {
    const Multiplex& m = *locked_;
    // The multiplex holds tenths, so 730 reads as 73.
    if (reg == kSignalQuality) return static_cast<std::uint8_t>(m.quality_tenths[0] / 10);
    for (const auto& byte :
         {ByteOf(reg, kErrors, 3, m.pre_errors), ByteOf(reg, kErrorPeriod, 3, m.pre_period),
          ByteOf(reg, kUncorrected, 3, m.uncorrected), ByteOf(reg, kPacketPeriod, 2, m.post_period)}) {
      if (byte) return *byte;
    }
  }
  return registers_[reg];
}

}  // namespace zun::sim
