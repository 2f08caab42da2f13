// Out of memory on request: while a FailingAllocations lives, every allocation through
// operator new on the calling thread throws std::bad_alloc, so a test shows what code does
// when memory runs out. Linking zun_failing_allocations replaces the global operator new.
#pragma once

namespace zun::testing {

class FailingAllocations {
 public:
  FailingAllocations();
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // How many allocations were refused since this object was made.
  int refused() const;

 private:
  int refused_at_start_;
};

}  // namespace zun::testing
