// Module helpers shared by the sources of this library.
#pragma once

#include "win/types.h"

namespace zun::win {

// The module handle of a handle returned by dlopen.
HMODULE ModuleOfHandle(void* dl_handle);

}  // namespace zun::win
