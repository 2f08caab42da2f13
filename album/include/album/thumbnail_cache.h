// The album's thumbnail cache files Image.idx and Image.dat in its data folder, kept open
// while the album runs.
#pragma once

#include <filesystem>
#include <string>

#include "imagora/imagora.h"

namespace zun::album {

// The album's own data folder, ending in a separator: $XDG_DATA_HOME/zun/ZunAlbum (the
// per-user application data), created when missing; the base folder when it cannot be.
std::filesystem::path GetAlbumDataFolder();

class ThumbnailCache {
 public:
  ThumbnailCache() = default;
  ~ThumbnailCache();
  ThumbnailCache(const ThumbnailCache&) = delete;
  ThumbnailCache& operator=(const ThumbnailCache&) = delete;

  // Opens both files for reading and writing, creating them when missing; stops at the
  // first that fails (the other then stays closed and nothing is cached).
  bool Open(const std::filesystem::path& index_path, const std::filesystem::path& data_path);
  void Close();

  bool Get(ShortMapRecord& record) const;
  bool Save(const ShortMapRecord& record) const;

 private:
  int index_fd_ = -1;
  int data_fd_ = -1;
};

}  // namespace zun::album
