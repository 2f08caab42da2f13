/*
 * Takes non-paged pool under the driver's tag and gives it back.
 */
#include "pool.h"

namespace zun::driver {

PVOID PoolAlloc(SIZE_T size) {
  return ExAllocatePoolWithTag(NonPagedPool, size, kPoolTag);
}

void PoolFree(PVOID block) {
  if (block != nullptr) ExFreePoolWithTag(block, kPoolTag);
}

}  // namespace zun::driver
