// Module handles, dynamic loading and module file names.
//
// A module handle (HMODULE, HINSTANCE) is the address at which the module's image is
// loaded, as on Windows: the program's own image or a shared library's.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

#include "win/types.h"

using FARPROC = void (*)();

// The handle of a loaded module by file name, or of the program when `name` is null.
HMODULE GetModuleHandle(LPCTSTR name);

// Loads a shared library (dlopen) named by a Windows or host path (win/paths.h) or by a
// bare name, looked for in the calling program's folder and then where the dynamic
// loader looks. Each load is matched by one FreeLibrary. Null with ERROR_MOD_NOT_FOUND, or
// ERROR_BAD_EXE_FORMAT for a file that is not a whole library (IsWholeLibraryFile) or does
// not load.
HMODULE LoadLibrary(LPCTSTR file_name);
BOOL FreeLibrary(HMODULE module);
// An exported function or variable of the module; null with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// The module's file (the program's when `module` is null), in Windows form when it lies
// on a drive (win/paths.h WindowsPath), else as a host path. Copies at most size - 1
// bytes and a zero; returns the bytes copied, or `size` with ERROR_INSUFFICIENT_BUFFER
// when the name was cut.
DWORD GetModuleFileName(HMODULE module, LPTSTR file_name, DWORD size);

namespace zun::win {

// Whether `file` is a shared library of this machine's kind that the dynamic loader can
// map and relocate without reaching outside it: its program headers and segments lie
// within the file, its dynamic section ends within it, and each relocation's place lies in
// the image, its symbol in the symbol table (the name in the string table) and a relative
// one's addend in the image. A cut or damaged library is so refused before the loader maps
// it, where it would fault on the missing pages or write to memory that is not there.
// Damage these numbers cannot show (an addend moved within the image, damaged code) is
// left to the caller (the TV program loads its skins in a child process first).
bool IsWholeLibraryFile(const std::filesystem::path& file);
// The same check of a library's bytes in memory.
bool IsWholeLibraryImage(std::span<const std::byte> image);

// The module whose image holds `address`; null when no module does.
HMODULE ModuleOf(const void* address);

// The module of the code that calls it. Hidden so every module gets its own copy.
[[gnu::visibility("hidden")]] inline HMODULE ThisModule() {
  static const char marker = 0;
  return ModuleOf(&marker);
}

}  // namespace zun::win
