// Window handles: the owning process id in the high 32 bits and the window's number within
// that process in the low 32 bits, so a handle names the same window in every process.
#pragma once

#include <cstdint>

#include "ui/messages.h"

namespace zun::ui::detail {

static_assert(sizeof(HWND) >= 8, "window handles carry the process id and the window number");

inline HWND MakeHandle(std::uint32_t process, std::uint32_t number) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>((static_cast<std::uint64_t>(process) << 32) | number));
}
inline std::uint32_t HandleProcess(HWND hwnd) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hwnd) >> 32);
}
inline std::uint32_t HandleNumber(HWND hwnd) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hwnd) & 0xFFFFFFFFu);
}

}  // namespace zun::ui::detail
