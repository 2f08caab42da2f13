// A cache file behind an open POSIX file descriptor.
#pragma once

#include "thumbnail_cache.h"

namespace zun::imagora {

class FdCacheFile final : public CacheFile {
 public:
  explicit FdCacheFile(int fd) : fd_(fd) {}
  std::optional<std::uint64_t> Size() override;
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override;
  bool Append(const void* data, std::size_t size) override;

 private:
  int fd_;
};

}  // namespace zun::imagora
