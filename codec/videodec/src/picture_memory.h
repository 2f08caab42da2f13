// The memory of the decoder's picture stores, on huge pages where the system gives them.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace zun::videodec {

// The allocator of the picture stores. Motion compensation reads 16 or 17 rows of a
// reference per macroblock; at 1920 samples a row each row lies on another 4 KB page, and
// the address translation misses cost about 5 % of the decoding of such pictures. So an
// allocation of a megabyte or more is rounded up to whole 2 MB pages, aligned to them and
// offered to the kernel for transparent huge pages (where the system does not give them,
// it is an ordinary allocation). Smaller allocations are plain ones.
template <typename T>
class PictureAllocator {
 public:
  using value_type = T;

  PictureAllocator() = default;
  template <typename U>
  explicit PictureAllocator(const PictureAllocator<U>&) {}

  T* allocate(size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < kLargeBytes) return static_cast<T*>(::operator new(bytes));
    const size_t rounded = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    void* memory = std::aligned_alloc(kHugePageBytes, rounded);
    if (memory == nullptr) throw std::bad_alloc();
    madvise(memory, rounded, MADV_HUGEPAGE);  // advice only: without huge pages it still works
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, size_t count) {
    if (count * sizeof(T) < kLargeBytes) {
      ::operator delete(memory);
    } else {
      std::free(memory);
    }
  }
  bool operator==(const PictureAllocator&) const { return true; }

 private:
  static constexpr size_t kHugePageBytes = size_t{2} << 20;
  static constexpr size_t kLargeBytes = size_t{1} << 20;
};

}  // namespace zun::videodec
