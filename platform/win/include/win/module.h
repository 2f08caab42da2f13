// Module handles, dynamic loading and module file names.
//
// A module handle (HMODULE, HINSTANCE) is the address at which the module's image is
// loaded, as on Windows: the program's own image or a shared library's.
#pragma once

#include "win/types.h"

using FARPROC = void (*)();

// The handle of a loaded module by file name, or of the program when `name` is null.
HMODULE GetModuleHandle(LPCTSTR name);

namespace zun::win {

// The module whose image holds `address`; null when no module does.
HMODULE ModuleOf(const void* address);

// The module of the code that calls it. Hidden so every module gets its own copy.
[[gnu::visibility("hidden")]] inline HMODULE ThisModule() {
  static const char marker = 0;
  return ModuleOf(&marker);
}

}  // namespace zun::win
