// Whole-file reads, crash-safe replacement and cross-process locks for the files this
// library keeps (profile files and the registry).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// The whole file; empty with `error` set (ERROR_FILE_NOT_FOUND for a missing file) when it
// cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, DWORD& error);

// Writes `contents` to a temporary file beside `target`, flushes it and renames it over
// `target`, keeping the old file's permissions. On failure the old file is untouched and
// the Win32 error is returned; ERROR_SUCCESS otherwise.
DWORD ReplaceFileContents(const std::filesystem::path& target, std::string_view contents);

}  // namespace zun::win
