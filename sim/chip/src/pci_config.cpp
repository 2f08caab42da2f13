/*
 * Holds the 256-byte PCI configuration space of the chip, with a mask beside it that says which
 * bits a write may change. The constructor fills in the identity, memory window and
 * power-management capability. Reads and writes are cut at the end of the space, and a write that
 * changes the power state is reported to the registered callback.
 */
#include "sim/chip/pci_config.h"

#include <algorithm>

namespace zun::sim {
namespace {

// Offsets in the PCI configuration header (type 0) and the chip's power-management
// capability behind it.
constexpr int kVendorIdOffset = 0x00, kDeviceIdOffset = 0x02, kCommandOffset = 0x04, kStatusOffset = 0x06;
constexpr int kRevisionOffset = 0x08, kClassOffset = 0x0B, kLatencyTimerOffset = 0x0D, kHeaderTypeOffset = 0x0E;
constexpr int kWindowBaseOffset = 0x10;
constexpr int kSubsystemVendorOffset = 0x2C, kSubsystemIdOffset = 0x2E, kCapabilitiesOffset = 0x34;
constexpr int kInterruptLineOffset = 0x3C, kInterruptPinOffset = 0x3D, kMinGrantOffset = 0x3E;
constexpr int kMaxLatencyOffset = 0x3F;
constexpr int kPowerCapabilityOffset = 0x4C;

// Low byte first, as configuration space is little-endian: 0x0290 is stored as 0x90, then 0x02.
void Put16(std::array<std::uint8_t, 256>& bytes, int offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

PciConfig::PciConfig(std::uint16_t subsystem_vendor, std::uint16_t subsystem_id) {
  Put16(bytes_, kVendorIdOffset, kVendorId);
  Put16(bytes_, kDeviceIdOffset, kDeviceId);
  Put16(bytes_, kStatusOffset, 0x0290);  // capability list, medium timing
  bytes_[kRevisionOffset] = 0x11;
  bytes_[kClassOffset] = 0x04;       // multimedia, subclass video
  bytes_[kHeaderTypeOffset] = 0x80;  // multi-function device (video and audio functions)
  bytes_[kWindowBaseOffset] = 0x08;  // memory window, prefetchable
  Put16(bytes_, kSubsystemVendorOffset, subsystem_vendor);
  Put16(bytes_, kSubsystemIdOffset, subsystem_id);
  bytes_[kCapabilitiesOffset] = kPowerCapabilityOffset;
  bytes_[kInterruptPinOffset] = 0x01;  // pin A
  bytes_[kMinGrantOffset] = 0x10;
  bytes_[kMaxLatencyOffset] = 0x28;
  bytes_[kPowerCapabilityOffset] = 0x01;      // power-management capability
  bytes_[kPowerCapabilityOffset + 1] = 0x00;  // the last capability
  Put16(bytes_, kPowerCapabilityOffset + 2, 0x0002);

  writable_[kCommandOffset] = 0x07;  // I/O, memory, bus master
  writable_[kLatencyTimerOffset] = 0xFF;
  // The low twelve bits stay fixed, which is how software finds the window's size: writing all
  // ones to the base reads back 0xFFFFF008, so the window is 0x1000 bytes.
  writable_[kWindowBaseOffset + 1] = 0xF0;  // a 4 KB window
  writable_[kWindowBaseOffset + 2] = 0xFF;
  writable_[kWindowBaseOffset + 3] = 0xFF;
  writable_[kInterruptLineOffset] = 0xFF;
  writable_[kPowerControl] = 0x03;
}

ULONG PciConfig::ReadConfig(ULONG offset, PVOID buffer, ULONG length) {
  std::lock_guard lock(mutex_);
  if (offset >= bytes_.size()) return 0;
  // Eight bytes asked for at 0xFC give four, and the return value says so.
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
      // Bits outside the mask keep their value without an error, and the returned count includes
      // such read-only bytes.
      bytes_[offset + i] = static_cast<std::uint8_t>((bytes_[offset + i] & ~mask) | (source[i] & mask));
    }
    new_state = bytes_[kPowerControl] & 3;
  }
  // Called with mutex_ released, so the callback can use this object again. Comparing the state
  // before and after the whole write means it runs once, and only for a real change.
  if (new_state != old_state && on_power_change_) on_power_change_(new_state);
  return count;
}

int PciConfig::PowerState() const {
  std::lock_guard lock(mutex_);
  return bytes_[kPowerControl] & 3;
}

}  // namespace zun::sim
