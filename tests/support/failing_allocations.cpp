/*
 * Replaces the global operator new and delete with malloc and free, where new throws on a thread
 * whose flag a FailingAllocations has set.
 */
#include "zun/testing/failing_allocations.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool failing = false;
thread_local int refused_count = 0;

void* Allocate(std::size_t size) {
  if (failing) {
    ++refused_count;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would pass for exhausted memory here, so an empty request
  // takes one byte.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

namespace zun::testing {

FailingAllocations::FailingAllocations() : refused_at_start_(refused_count) {
  failing = true;
}
FailingAllocations::~FailingAllocations() {
  failing = false;
}
int FailingAllocations::refused() const {
  // The thread's count is never reset, so 5 at construction and 7 now give 2.
  return refused_count - refused_at_start_;
}

}  // namespace zun::testing

// The replaced global forms; the aligned forms keep the library's own pair.
void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
