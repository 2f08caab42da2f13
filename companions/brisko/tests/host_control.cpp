/*
 * Passes control lines on to the device host.
 */
#include "host_control.h"

#include "ks/device_host.h"

namespace zun::brisko::testing {

// No answer and an empty one look alike.
std::string HostControl(const std::string& line) {
  return zun::ks::ControlHost(line).value_or("");
}

}  // namespace zun::brisko::testing
