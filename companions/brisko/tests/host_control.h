// A control line sent to the device host, for the tests (kept apart from the window
// layer's headers, whose types the kernel's headers name otherwise).
#pragma once

#include <string>

namespace zun::brisko::testing {

// The host's answer ("ok", "error ..."), empty when it does not answer.
std::string HostControl(const std::string& line);

}  // namespace zun::brisko::testing
