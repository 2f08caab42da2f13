#include "sim/demod2/demod2.h"

#include <cmath>

namespace zun::sim {

namespace {
void Put(std::array<std::uint8_t, 256>& registers, int first, int count, std::uint32_t value) {
  for (int i = count - 1; i >= 0; --i) {
    registers[static_cast<std::size_t>(first + i)] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
}
}  // namespace

bool Demod2::Select(bool read) {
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
    Store(pointer_++, byte);
  }
  return true;
}

std::uint8_t Demod2::Read() { return registers_[pointer_++]; }

void Demod2::Stop() { expecting_pointer_ = false; }

int Demod2::BandwidthMhz() const {
  const double word = registers_[0x54] << 8 | registers_[0x55];
  return static_cast<int>(std::lround(word * kAdcClockKhz / 224694857.0));
}

void Demod2::Store(std::uint8_t reg, std::uint8_t value) {
  writes_.push_back({reg, value});
  registers_[reg] = value;
  if (reg == 0x50) {
    locked_ = nullptr;
    registers_[0] = 0;
    registers_[1] = 0;
  } else if (reg == 0x5D && value == 1) {
    ProgramTuner();
  }
}

void Demod2::ProgramTuner() {
  ++tunes_;
  const int divider = registers_[0x59] << 8 | registers_[0x5A];
  tuned_khz_ = static_cast<int>(std::lround(divider * 166.67)) - kTunerIfKhz;
  locked_ = transmitter_.Lockable(*tuned_khz_, BandwidthMhz());
  if (locked_ == nullptr) {
    registers_[0] = 0x40;  // searching
    registers_[1] = 0;
    return;
  }
  registers_[0] = 0xFB;
  registers_[1] = 0x06;
  ShowMeasurements();
}

void Demod2::ShowMeasurements() {
  registers_[9] = static_cast<std::uint8_t>(locked_->quality_tenths[0] / 10);
  Put(registers_, 0x0A, 3, locked_->pre_errors);
  Put(registers_, 0xB2, 3, locked_->pre_period);
  Put(registers_, 0x0D, 3, locked_->uncorrected);
  registers_[0x7C] = static_cast<std::uint8_t>(locked_->post_period >> 8);
}

}  // namespace zun::sim
