/*
 * Keeps a bounded, mutex-guarded history of register accesses; a caller takes a mark and later
 * copies out what was recorded from then on.
 */
#include "sim/chip/access_log.h"

namespace zun::sim {

void AccessLog::Record(bool write, ULONG offset, unsigned width, ULONG value) {
  std::lock_guard lock(mutex_);
  entries_.push_back({next_++, write, offset, width, value});
  // The oldest entry goes once kCapacity is exceeded, so Since() with an early mark can return
  // less than was recorded.
  if (entries_.size() > kCapacity) entries_.pop_front();
}

std::uint64_t AccessLog::Mark() const {
  std::lock_guard lock(mutex_);
  return next_;
}

std::vector<RegisterAccess> AccessLog::Since(std::uint64_t mark) const {
  std::lock_guard lock(mutex_);
  std::vector<RegisterAccess> result;
  for (const RegisterAccess& entry : entries_) {
    if (entry.sequence >= mark) result.push_back(entry);
  }
  return result;
}

std::vector<RegisterAccess> AccessLog::WritesSince(std::uint64_t mark) const {
  std::vector<RegisterAccess> result = Since(mark);
  std::erase_if(result, [](const RegisterAccess& entry) { return !entry.write; });
  return result;
}

}  // namespace zun::sim
