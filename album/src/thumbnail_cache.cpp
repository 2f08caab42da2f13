/*
 * Picks the per-user data folder and keeps an index file and a data file open as a pair of
 * descriptors, through which thumbnail records are read and written once Open has succeeded.
 */
#include "album/thumbnail_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace zun::album {

std::filesystem::path GetAlbumDataFolder() {
  std::filesystem::path base;
  // An empty variable counts as unset, so the choice falls from XDG_DATA_HOME to HOME and last to
  // the current directory.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    std::error_code ec;
    base = std::filesystem::current_path(ec);
  }
  base /= "zun";
  const std::filesystem::path folder = base / "ZunAlbum";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) return base / "";
  // Joining an empty name leaves a trailing separator, so a file name can be appended directly.
  return folder / "";
}

ThumbnailCache::~ThumbnailCache() {
  Close();
}

bool ThumbnailCache::Open(const std::filesystem::path& index_path, const std::filesystem::path& data_path) {
  Close();
  // The files are private to their owner: they hold the paths of the user's pictures.
  index_fd_ = ::open(index_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (index_fd_ < 0) return false;
  data_fd_ = ::open(data_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  return data_fd_ >= 0;
}

void ThumbnailCache::Close() {
  if (index_fd_ >= 0) ::close(index_fd_);
  if (data_fd_ >= 0) ::close(data_fd_);
  // -1 marks a closed descriptor, so a second Close, such as the destructor's, does nothing.
  index_fd_ = data_fd_ = -1;
}

bool ThumbnailCache::Get(ShortMapRecord& record) const {
  if (index_fd_ < 0 || data_fd_ < 0) return false;
  return GetShortMap(&record, data_fd_, index_fd_);
}

bool ThumbnailCache::Save(const ShortMapRecord& record) const {
  if (index_fd_ < 0 || data_fd_ < 0) return false;
  return SaveShortMap(&record, data_fd_, index_fd_);
}

}  // namespace zun::album
