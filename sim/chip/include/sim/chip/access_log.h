// The chip's record of the register accesses that reached it, newest last. It keeps the
// most recent accesses (a poll loop may make hundreds of thousands) and numbers every
// access, so a test marks a point and looks at what came after it.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "kernel/ntdef.h"

namespace zun::sim {

struct RegisterAccess {
  std::uint64_t sequence;
  bool write;
  ULONG offset;
  unsigned width;  // bytes
  ULONG value;     // written, or read back
};

class AccessLog {
 public:
  static constexpr std::size_t kCapacity = 1u << 16;

  void Record(bool write, ULONG offset, unsigned width, ULONG value);
  // The sequence number the next access will get.
  std::uint64_t Mark() const;
  // The kept accesses numbered `mark` or later.
  std::vector<RegisterAccess> Since(std::uint64_t mark) const;
  std::vector<RegisterAccess> WritesSince(std::uint64_t mark) const;

 private:
  mutable std::mutex mutex_;
  std::deque<RegisterAccess> entries_;
  std::uint64_t next_ = 0;
};

}  // namespace zun::sim
