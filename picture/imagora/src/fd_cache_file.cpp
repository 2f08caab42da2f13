#include "fd_cache_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace zun::imagora {

std::optional<std::uint64_t> FdCacheFile::Size() {
  struct stat status {};
  if (fstat(fd_, &status) != 0 || status.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

bool FdCacheFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got = read(fd_, out, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool FdCacheFile::Append(const void* data, std::size_t size) {
  const off_t end = lseek(fd_, 0, SEEK_END);
  if (end < 0) return false;
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = write(fd_, in, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A part written (a full disk) is cut off again: the files hold whole records only,
      // so every later record stays where the index expects it.
      while (ftruncate(fd_, end) != 0 && errno == EINTR) {
      }
      return false;
    }
    in += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace zun::imagora
