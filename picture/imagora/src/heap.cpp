#include "heap.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace zun::imagora {
namespace {

// Each block is preceded by a prefix holding its size; the prefix keeps the block aligned
// as malloc's own blocks are.
constexpr std::size_t kPrefix = alignof(std::max_align_t);

class CallocHeap final : public Heap {
 public:
  void* Allocate(std::size_t size) override {
    if (size > std::numeric_limits<std::size_t>::max() - kPrefix) return nullptr;
    auto* raw = static_cast<unsigned char*>(std::calloc(1, kPrefix + size));
    if (raw == nullptr) return nullptr;
    std::memcpy(raw, &size, sizeof size);
    return raw + kPrefix;
  }
  void Free(void* block) override {
    if (block != nullptr) std::free(static_cast<unsigned char*>(block) - kPrefix);
  }
};

}  // namespace

Heap& LibraryHeap() {
  static CallocHeap heap;
  return heap;
}

std::size_t BlockSize(const void* block) {
  std::size_t size = 0;
  std::memcpy(&size, static_cast<const unsigned char*>(block) - kPrefix, sizeof size);
  return size;
}

}  // namespace zun::imagora
