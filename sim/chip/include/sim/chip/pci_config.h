// The PCI configuration space of the chip's video function: identifiers, the memory
// window, the interrupt pin and a power-management capability whose control register
// at 0x50 moves the function between D0 and D3.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

#include "kernel/device.h"

namespace zun::sim {

class PciConfig final : public kernel::ConfigSpace {
 public:
  static constexpr std::uint16_t kVendorId = 0x109E;
  static constexpr std::uint16_t kDeviceId = 0x036E;
  static constexpr ULONG kPowerControl = 0x50;

  PciConfig(std::uint16_t subsystem_vendor, std::uint16_t subsystem_id);

  ULONG ReadConfig(ULONG offset, PVOID buffer, ULONG length) override;
  ULONG WriteConfig(ULONG offset, const void* buffer, ULONG length) override;

  // 0 for D0 .. 3 for D3.
  int PowerState() const;
  // Called with the new state whenever the power state field changes.
  void OnPowerChange(std::function<void(int state)> callback) { on_power_change_ = std::move(callback); }

 private:
  mutable std::mutex mutex_;
  std::array<std::uint8_t, 256> bytes_{};
  std::array<std::uint8_t, 256> writable_{};  // bit masks of what software may change
  std::function<void(int)> on_power_change_;
};

}  // namespace zun::sim
