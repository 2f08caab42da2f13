#include "win/module.h"

#include "module_internal.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>

HMODULE GetModuleHandle(LPCTSTR name) {
  if (name == nullptr) {
    // The program's own image holds its program headers.
    return zun::win::ModuleOf(reinterpret_cast<const void*>(getauxval(AT_PHDR)));
  }
  void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  HMODULE module = zun::win::ModuleOfHandle(handle);
  dlclose(handle);
  if (module == nullptr) SetLastError(ERROR_MOD_NOT_FOUND);
  return module;
}

namespace zun::win {

HMODULE ModuleOfHandle(void* dl_handle) {
  // The library's dynamic section lies in its image; the image's base is the handle.
  link_map* map = nullptr;
  if (dl_handle == nullptr || dlinfo(dl_handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  return ModuleOf(map->l_ld);
}

HMODULE ModuleOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

}  // namespace zun::win
