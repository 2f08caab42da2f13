// Cross-process locks for the files this library keeps (profile files and the registry);
// whole-file reads and crash-safe replacement are public, in win/files.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "win/files.h"
#include "win/types.h"

namespace zun::win {

// A flock on a lock file, held while the object lives. Exclusive for writers, shared for
// readers; the lock is released by the kernel when the process dies.
class FileLock {
 public:
  FileLock(const std::filesystem::path& lock_file, bool exclusive);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// The lock file in the runtime folder that guards `target` (the same for every process).
std::filesystem::path LockFileFor(const std::filesystem::path& target);

}  // namespace zun::win
