// The TV program's own icon, resource 128 of its module: a television set with its aerial,
// drawn when the module's resources are first asked for.
#pragma once

#include <cstdint>

#include "ui/resources.h"

namespace zun::tvwindow {

inline constexpr int kProgramIconId = 128;
// The colours of the set's screen and frame, which a look at the icon finds.
inline constexpr std::uint32_t kProgramIconScreen = 0xFF2878D8;
inline constexpr std::uint32_t kProgramIconFrame = 0xFF303030;

// The module holding icon 128 (its resources registered on the first call).
HMODULE ProgramIconModule();

}  // namespace zun::tvwindow
