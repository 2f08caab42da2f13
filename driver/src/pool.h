// The driver's memory: non-paged pool tagged "Kinp". Chip objects derive from
// PoolObject, so they can only be made with `new (std::nothrow)` from the pool, and a
// failed allocation is a null pointer the caller handles.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "kernel/pool.h"

namespace zun::driver {

inline constexpr ULONG kPoolTag = zun::kernel::PoolTag("Kinp");

// Null when the pool is exhausted.
PVOID PoolAlloc(SIZE_T size);
// Freeing null does nothing.
void PoolFree(PVOID block);

class PoolObject {
 public:
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return PoolAlloc(size); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, const std::nothrow_t&) noexcept { PoolFree(block); }
  static void* operator new(std::size_t) = delete;
  static void* operator new[](std::size_t) = delete;
};

template <typename T>
using PoolPtr = std::unique_ptr<T>;

// Makes a T in the pool; null when the pool is exhausted.
template <typename T, typename... Args>
PoolPtr<T> MakePooled(Args&&... args) {
  return PoolPtr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

}  // namespace zun::driver
