#include "device_host_link.h"

#include <filesystem>

#include "ks/device_host.h"

namespace zun::brisko {

bool DeviceHostRuns() {
  std::error_code ignored;
  return std::filesystem::exists(zun::ks::DeviceHostSocketPath(), ignored);
}

}  // namespace zun::brisko
