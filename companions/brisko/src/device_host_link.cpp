/*
 * Takes the presence of the device host's socket file as the sign that the host runs, and polls
 * for it with a time limit.
 */
#include "device_host_link.h"

#include <filesystem>

#include "ks/device_host.h"
#include "win/clock.h"

namespace zun::brisko {
namespace {

constexpr DWORD kPollMs = 250;

}  // namespace

bool DeviceHostRuns() {
  std::error_code ignored;
  return std::filesystem::exists(zun::ks::DeviceHostSocketPath(), ignored);
}

bool WaitForDeviceHost(std::chrono::milliseconds bound, const std::function<void(const std::string&)>& notice) {
  if (DeviceHostRuns()) return true;
  if (notice) {
    notice("waiting up to " + std::to_string(bound.count() / 1000) + " s for the device host (" +
           zun::ks::DeviceHostSocketPath().string() + ")");
  }
  const DWORD start = GetTickCount();
  // The unsigned difference stays right when the tick count wraps to zero during the wait.
  while (GetTickCount() - start < static_cast<DWORD>(bound.count())) {
    Sleep(kPollMs);
    if (DeviceHostRuns()) return true;
  }
  return false;
}

}  // namespace zun::brisko
