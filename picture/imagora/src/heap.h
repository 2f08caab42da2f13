// Where Imagora's blocks and records come from.
//
// Every block handed out remembers its size, so the library can tell how much a block it
// is given really holds (a header block may be shorter than its bit count suggests).
#pragma once

#include <cstddef>

namespace zun::imagora {

class Heap {
 public:
  virtual ~Heap() = default;
  // A zero-filled block of `size` bytes, or null when memory is exhausted.
  virtual void* Allocate(std::size_t size) = 0;
  // Frees a block of this heap; null is ignored.
  virtual void Free(void* block) = 0;
};

// The heap behind the exports.
Heap& LibraryHeap();

// The size a block of the library heap was allocated with.
std::size_t BlockSize(const void* block);

}  // namespace zun::imagora
