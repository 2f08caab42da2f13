/*
 * Simulates an I2C bus with one master and its attached devices, recording starts, stops and bytes
 * as events. The master can work in whole bytes with Start, WriteByte, ReadByte and Stop, or drive
 * SCL and SDA through DriveMaster. In the second case UpdateLines turns the edges into the same
 * byte calls. The first byte after a start selects a device, which then serves the transfer until
 * a stop or another start.
 */
#include "sim/chip/i2c_bus.h"

#include <cstdio>

namespace zun::sim {

std::string ToString(const I2cEvent& event) {
  char text[32];
  switch (event.kind) {
    case I2cEvent::kStart:
      return "S";
    case I2cEvent::kStop:
      return "P";
    case I2cEvent::kWrite:
      std::snprintf(text, sizeof text, "W%02X%s", event.byte, event.ack ? "+" : "-");
      return text;
    case I2cEvent::kRead:
      std::snprintf(text, sizeof text, "R%02X%s", event.byte, event.ack ? "+" : "-");
      return text;
  }
  return "?";
}

void I2cBus::Attach(std::uint8_t address, I2cDevice& device) {
  // Bit 0 of an address byte is the read flag and is masked off, so 0xA0 and 0xA1 name the same
  // device. Attaching at a used address replaces the earlier entry.
  devices_[address & 0xFE] = &device;
}

void I2cBus::Detach(std::uint8_t address) {
  auto it = devices_.find(address & 0xFE);
  if (it == devices_.end()) return;
  // Otherwise a transaction in progress would go on using the detached device.
  if (selected_ == it->second) selected_ = nullptr;
  devices_.erase(it);
}

void I2cBus::Start() {
  events_.push_back({I2cEvent::kStart});
  selected_ = nullptr;
  expecting_address_ = true;
}

bool I2cBus::WriteByte(std::uint8_t byte) {
  bool ack = false;
  if (expecting_address_) {
    expecting_address_ = false;
    auto it = devices_.find(byte & 0xFE);
    reading_ = (byte & 1) != 0;
    if (it != devices_.end() && it->second->Select(reading_)) {
      selected_ = it->second;
      ack = true;
    }
  } else if (selected_ != nullptr && !reading_) {
    ack = selected_->Write(byte);
  }
  events_.push_back({I2cEvent::kWrite, byte, ack});
  return ack;
}

std::uint8_t I2cBus::ReadByte() {
  // Nobody drives SDA: the line reads high.
  const std::uint8_t byte = (selected_ != nullptr && reading_) ? selected_->Read() : 0xFF;
  // Logged as not acknowledged; MasterAcknowledge corrects the entry, provided no other event
  // comes between.
  events_.push_back({I2cEvent::kRead, byte, false});
  return byte;
}

void I2cBus::MasterAcknowledge(bool ack) {
  if (!events_.empty() && events_.back().kind == I2cEvent::kRead) events_.back().ack = ack;
  if (selected_ != nullptr && reading_) selected_->MasterAcknowledged(ack);
}

void I2cBus::Stop() {
  events_.push_back({I2cEvent::kStop});
  if (selected_ != nullptr) selected_->Stop();
  selected_ = nullptr;
  expecting_address_ = false;
}

void I2cBus::DriveMaster(bool scl, bool sda) {
  master_scl_ = scl;
  master_sda_ = sda;
  UpdateLines();
}

void I2cBus::HoldClockLow(bool hold) {
  clock_held_ = hold;
  UpdateLines();
}

// Recomputes the wired-AND lines and decodes what changed. A slave changes SDA only
// while SCL is low, so a change of SDA with SCL high is always the master's condition.
void I2cBus::UpdateLines() {
  const bool old_scl = scl_line_;
  const bool old_sda = sda_line_;
  scl_line_ = master_scl_ && !clock_held_;
  sda_line_ = master_sda_ && slave_sda_;
  if (old_scl && scl_line_) {
    if (old_sda && !sda_line_) OnStart();
    if (!old_sda && sda_line_) OnStop();
  } else if (!old_scl && scl_line_) {
    OnClockRise();
  } else if (old_scl && !scl_line_) {
    OnClockFall();
    // The slave may have changed SDA on the falling edge.
    sda_line_ = master_sda_ && slave_sda_;
  }
}

void I2cBus::OnStart() {
  Start();
  phase_ = Phase::kReceive;
  bits_ = 0;
  shift_ = 0;
  slave_sda_ = true;
}

void I2cBus::OnStop() {
  slave_sda_ = true;
  phase_ = Phase::kIdle;
  Stop();
}

void I2cBus::OnClockRise() {
  switch (phase_) {
    case Phase::kReceive:
      if (bits_ < 8) {
        shift_ = static_cast<std::uint8_t>(shift_ << 1 | (sda_line_ ? 1 : 0));
        ++bits_;
      }
      break;
    case Phase::kAckIn:
      last_ack_ = !sda_line_;
      MasterAcknowledge(last_ack_);
      break;
    default:
      break;
  }
}

void I2cBus::OnClockFall() {
  switch (phase_) {
    case Phase::kReceive:
      // Eight bits are in: the byte is handed over on this falling edge, and SDA is held low
      // through the ninth clock if it was accepted. After a refusal, clocks are ignored until a
      // start or stop.
      if (bits_ == 8) {
        const bool ack = WriteByte(shift_);
        slave_sda_ = !ack;
        phase_ = ack ? Phase::kAckOut : Phase::kIgnore;
      }
      break;
    case Phase::kAckOut:
      // The ninth clock is over. For a read, the first data bit must go out now while SCL is low,
      // ready for the next rise.
      slave_sda_ = true;
      bits_ = 0;
      shift_ = 0;
      if (reading_) {
        shift_ = ReadByte();
        phase_ = Phase::kSend;
        DriveNextBit();
      } else {
        phase_ = Phase::kReceive;
      }
      break;
    case Phase::kSend:
      if (bits_ < 8) {
        DriveNextBit();
      } else {
        slave_sda_ = true;
        phase_ = Phase::kAckIn;
      }
      break;
    case Phase::kAckIn:
      // An acknowledge asks for another byte. After a refusal SDA stays released, so the master
      // can form its stop.
      if (last_ack_) {
        bits_ = 0;
        shift_ = ReadByte();
        phase_ = Phase::kSend;
        DriveNextBit();
      } else {
        phase_ = Phase::kIgnore;
      }
      break;
    default:
      break;
  }
}

// Puts the next bit of the byte being sent on SDA, most significant first.
void I2cBus::DriveNextBit() {
  // For 0xA0 the first three calls put out 1, 0, 1. Once bits_ is 8, OnClockFall releases the line
  // for the master's acknowledge.
  slave_sda_ = ((shift_ >> (7 - bits_)) & 1) != 0;
  ++bits_;
}

}  // namespace zun::sim
