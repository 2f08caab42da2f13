#include "sim/chip/pci_config.h"

#include <algorithm>

namespace zun::sim {
namespace {

void Put16(std::array<std::uint8_t, 256>& bytes, int offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

PciConfig::PciConfig(std::uint16_t subsystem_vendor, std::uint16_t subsystem_id) {
  Put16(bytes_, 0x00, kVendorId);
  Put16(bytes_, 0x02, kDeviceId);
  Put16(bytes_, 0x06, 0x0290);  // status: capability list, medium timing
  bytes_[0x08] = 0x11;          // revision
  bytes_[0x0B] = 0x04;          // class: multimedia, subclass video
  bytes_[0x0E] = 0x80;          // multi-function device (video and audio functions)
  bytes_[0x10] = 0x08;          // memory window, prefetchable
  Put16(bytes_, 0x2C, subsystem_vendor);
  Put16(bytes_, 0x2E, subsystem_id);
  bytes_[0x34] = 0x4C;  // capability list
  bytes_[0x3D] = 0x01;  // interrupt pin A
  bytes_[0x3E] = 0x10;  // minimum grant
  bytes_[0x3F] = 0x28;  // maximum latency
  bytes_[0x4C] = 0x01;  // power-management capability
  bytes_[0x4D] = 0x00;  // last capability
  Put16(bytes_, 0x4E, 0x0002);

  writable_[0x04] = 0x07;  // command: I/O, memory, bus master
  writable_[0x0D] = 0xFF;  // latency timer
  writable_[0x11] = 0xF0;  // window base (4 KB)
  writable_[0x12] = 0xFF;
  writable_[0x13] = 0xFF;
  writable_[0x3C] = 0xFF;  // interrupt line
  writable_[kPowerControl] = 0x03;
}

ULONG PciConfig::ReadConfig(ULONG offset, PVOID buffer, ULONG length) {
  std::lock_guard lock(mutex_);
  if (offset >= bytes_.size()) return 0;
  const ULONG count = std::min<ULONG>(length, static_cast<ULONG>(bytes_.size() - offset));
  std::copy_n(bytes_.begin() + offset, count, static_cast<std::uint8_t*>(buffer));
  return count;
}

ULONG PciConfig::WriteConfig(ULONG offset, const void* buffer, ULONG length) {
  int old_state;
  int new_state;
  ULONG count;
  {
    std::lock_guard lock(mutex_);
    if (offset >= bytes_.size()) return 0;
    count = std::min<ULONG>(length, static_cast<ULONG>(bytes_.size() - offset));
    old_state = bytes_[kPowerControl] & 3;
    const auto* source = static_cast<const std::uint8_t*>(buffer);
    for (ULONG i = 0; i < count; ++i) {
      const std::uint8_t mask = writable_[offset + i];
      bytes_[offset + i] = static_cast<std::uint8_t>((bytes_[offset + i] & ~mask) | (source[i] & mask));
    }
    new_state = bytes_[kPowerControl] & 3;
  }
  if (new_state != old_state && on_power_change_) on_power_change_(new_state);
  return count;
}

int PciConfig::PowerState() const {
  std::lock_guard lock(mutex_);
  return bytes_[kPowerControl] & 3;
}

}  // namespace zun::sim
