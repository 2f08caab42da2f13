/*
 * Maps module handles onto the dynamic loader. A handle is the base address of a loaded image, so
 * each call that needs the loader's own handle derives it again from that address and closes it
 * when done. LoadLibrary keeps one loader reference open on behalf of its caller, and FreeLibrary
 * gives it back. Failures return null or zero and leave the reason in SetLastError.
 */
#include "win/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "win/paths.h"

namespace fs = std::filesystem;

namespace zun::win {

// Any address inside a loaded image gives the same base, so code, data or a header of a library
// all lead to one handle.
HMODULE ModuleOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

namespace {

// Loads a library file after checking that it is whole; null when it is not or does not load.
void* OpenLibraryFile(const fs::path& file) {
  if (!IsWholeLibraryFile(file)) {
    std::error_code ec;
    // A file that exists but fails the check is reported as damaged, a missing one as not found.
    SetLastError(fs::exists(file, ec) ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_NOW resolves every symbol here, so an unresolved function fails the load instead of a
  // later call.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) SetLastError(ERROR_BAD_EXE_FORMAT);
  return handle;
}

// The module handle of a handle returned by dlopen: the library's dynamic section lies in
// its image, and the image's base is the module handle.
HMODULE ModuleOfHandle(void* dl_handle) {
  link_map* map = nullptr;
  if (dl_handle == nullptr || dlinfo(dl_handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  return ModuleOf(map->l_ld);
}

// The kernel passes the address of the program's own headers in AT_PHDR. They lie in the program's
// image, so their base is its handle.
HMODULE ProgramModule() {
  return ModuleOf(reinterpret_cast<const void*>(getauxval(AT_PHDR)));
}

// The file of a module, as the dynamic loader knows it.
std::string ModuleFile(HMODULE module) {
  if (module == nullptr || module == ProgramModule()) {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).string();
  }
  Dl_info info{};
  // The base must equal `module`: an address in the middle of a library is not accepted as a
  // handle.
  if (dladdr(module, &info) == 0 || info.dli_fname == nullptr || info.dli_fbase != module) return {};
  return info.dli_fname;
}

// A dlopen handle for a loaded module (one more reference; close it with dlclose).
void* ReferenceOf(HMODULE module) {
  if (module == nullptr || module == ProgramModule()) return dlopen(nullptr, RTLD_LAZY);
  const std::string file = ModuleFile(module);
  if (file.empty()) return nullptr;
  // RTLD_NOLOAD only finds a library that is already loaded, so asking about a module never loads
  // it.
  return dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
}

}  // namespace
}  // namespace zun::win

HMODULE GetModuleHandle(LPCTSTR name) {
  if (name == nullptr) return zun::win::ProgramModule();
  void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  HMODULE module = zun::win::ModuleOfHandle(handle);
  // The caller gets no reference: the handle is good only while something else keeps the library
  // loaded.
  dlclose(handle);
  if (module == nullptr) SetLastError(ERROR_MOD_NOT_FOUND);
  return module;
}

HMODULE LoadLibrary(LPCTSTR file_name) {
  if (file_name == nullptr || *file_name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string_view name(file_name);
  void* handle = nullptr;
  // A separator or drive prefix makes it a path, as in "plugins\a.so" or "D:a.so". A bare "a.so"
  // is sought beside the program first, then by the loader's own search.
  if (name.find_first_of("\\/") != std::string_view::npos || (name.size() >= 2 && name[1] == ':')) {
    handle = zun::win::OpenLibraryFile(zun::win::HostPath(name));
  } else {
    std::error_code ec;
    const fs::path beside = zun::win::HostPathUnder(fs::read_symlink("/proc/self/exe", ec).parent_path(), name);
    if (!ec && fs::is_regular_file(beside, ec)) {
      handle = zun::win::OpenLibraryFile(beside);
    } else {
      handle = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) SetLastError(ERROR_MOD_NOT_FOUND);
    }
  }
  if (handle == nullptr) return nullptr;
  // The reference taken here is dropped by FreeLibrary.
  return zun::win::ModuleOfHandle(handle);
}

BOOL FreeLibrary(HMODULE module) {
  void* handle = zun::win::ReferenceOf(module);
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  dlclose(handle);                                                                // the reference just taken
  if (module != nullptr && module != zun::win::ProgramModule()) dlclose(handle);  // LoadLibrary's reference
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  void* handle = zun::win::ReferenceOf(module);
  if (handle == nullptr || name == nullptr) {
    if (handle != nullptr) dlclose(handle);
    SetLastError(handle == nullptr ? ERROR_MOD_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The search also covers the libraries this one depends on.
  void* symbol = dlsym(handle, name);
  dlclose(handle);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

DWORD GetModuleFileName(HMODULE module, LPTSTR file_name, DWORD size) {
  const std::string host = zun::win::ModuleFile(module);
  if (host.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (file_name == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A name of 7 characters needs `size` 8 and returns 7. With `size` 7, 6 characters and the
  // terminator are stored and 7 is returned, so a result equal to `size` means the name was cut.
  const std::string name = zun::win::WindowsPath(host);
  if (name.size() < size) {
    std::memcpy(file_name, name.c_str(), name.size() + 1);
    return static_cast<DWORD>(name.size());
  }
  std::memcpy(file_name, name.data(), size - 1);
  file_name[size - 1] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}
