#include "file_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "win/paths.h"

namespace fs = std::filesystem;

namespace zun::win {

FileLock::FileLock(const fs::path& lock_file, bool exclusive) {
  fd_ = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;  // no lock folder: go on unguarded rather than fail the caller
  while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

fs::path LockFileFor(const fs::path& target) {
  std::error_code ec;
  const std::string key = fs::absolute(target, ec).lexically_normal().string();
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (unsigned char c : key) hash = (hash ^ c) * 0x100000001b3ull;
  char name[40];
  std::snprintf(name, sizeof name, "file-%016llx.lock", static_cast<unsigned long long>(hash));
  return RuntimeDirectory() / name;
}

std::optional<std::string> ReadWholeFile(const fs::path& path, DWORD& error, std::uintmax_t limit) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno);
    return std::nullopt;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = ERROR_ACCESS_DENIED;
    close(fd);
    return std::nullopt;
  }
  if (static_cast<std::uintmax_t>(info.st_size) > limit) {
    error = ERROR_FILE_TOO_LARGE;
    close(fd);
    return std::nullopt;
  }
  std::string contents;
  char chunk[16384];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      contents.append(chunk, static_cast<size_t>(got));
      if (contents.size() > limit) {  // grew while being read
        error = ERROR_FILE_TOO_LARGE;
        close(fd);
        return std::nullopt;
      }
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      error = ErrorFromErrno(errno);
      close(fd);
      return std::nullopt;
    }
  }
  close(fd);
  error = ERROR_SUCCESS;
  return contents;
}

namespace {

// A new file of a name no other has, beside `target` (".NAME.XXXXXX", made with O_EXCL, so
// that no file is ever opened twice or replaced); its descriptor, or -1 with errno set.
int TemporaryBeside(const fs::path& target, std::string& temporary) {
  std::string name = ".";
  name.append(target.filename().string()).append(".XXXXXX");
  temporary = (target.parent_path() / name).string();
  return mkostemp(temporary.data(), O_CLOEXEC);
}

}  // namespace

DWORD ReplaceFileContents(const fs::path& target, std::string_view contents, const fs::path& mode_source) {
  // Write through a symbolic link to the file it names, as an in-place write would.
  std::error_code ec;
  fs::path destination = target;
  if (fs::is_symlink(target, ec)) {
    const fs::path resolved = fs::canonical(target, ec);
    if (!ec) destination = resolved;
  }
  struct stat old {};
  const bool exists = stat(destination.c_str(), &old) == 0;
  if (exists && (old.st_mode & S_IWUSR) == 0) return ERROR_ACCESS_DENIED;
  struct stat source {};
  const mode_t mode = exists                                                            ? (old.st_mode & 07777)
                      : !mode_source.empty() && stat(mode_source.c_str(), &source) == 0 ? (source.st_mode & 07777)
                                                                                        : 0600;
  std::string temporary;
  const int fd = TemporaryBeside(destination, temporary);
  if (fd < 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);

  const auto fail = [&](int saved_errno) {
    close(fd);
    unlink(temporary.c_str());
    return ErrorFromErrno(saved_errno);
  };
  if (fchmod(fd, mode) != 0) return fail(errno);
  size_t written = 0;
  while (written < contents.size()) {
    const ssize_t put = write(fd, contents.data() + written, contents.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += static_cast<size_t>(put);
  }
  if (fsync(fd) != 0) return fail(errno);
  if (close(fd) != 0) {
    const int saved = errno;
    unlink(temporary.c_str());
    return ErrorFromErrno(saved);
  }
  if (rename(temporary.c_str(), destination.c_str()) != 0) {
    const int saved = errno;
    unlink(temporary.c_str());
    return ErrorFromErrno(saved);
  }
  // The rename lives in the folder: flushed too, so that after a power cut the name points
  // at the new contents and not at nothing. A folder that cannot be flushed (a file system
  // without the call) keeps the replacement, which has been made.
  const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    fsync(folder_fd);
    close(folder_fd);
  }
  return ERROR_SUCCESS;
}

namespace {

// rename(2) that fails with EEXIST when `to` is taken. A file system without the flag
// (EINVAL) gets a second link under the new name, which fails as well when the name is
// taken, and the old name removed; one without links either gets the check and the rename
// as two steps.
int RenameWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (link(from.c_str(), to.c_str()) == 0) return unlink(from.c_str());
  if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return -1;
  struct stat taken {};
  if (lstat(to.c_str(), &taken) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

DWORD MoveError(int errno_value) {
  if (errno_value == EEXIST || errno_value == ENOTEMPTY) return ERROR_ALREADY_EXISTS;
  if (errno_value == ENOENT) return ERROR_FILE_NOT_FOUND;
  return ErrorFromErrno(errno_value);
}

}  // namespace

DWORD MoveWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (RenameWithoutReplacing(from, to) == 0) return ERROR_SUCCESS;
  if (errno != EXDEV) return MoveError(errno);
  // Another file system: copied into a new file of its own beside the target, so that a
  // failed copy leaves nothing under the target's name and no other file is touched, then
  // named without replacing, then the source goes.
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return MoveError(errno);
  struct stat file {};
  if (fstat(in, &file) != 0) {
    const int saved = errno;
    close(in);
    return MoveError(saved);
  }
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) {
    close(in);
    return ERROR_ALREADY_EXISTS;
  }
  std::string temporary;
  const int out = TemporaryBeside(to, temporary);
  if (out < 0) {
    const int saved = errno;
    close(in);
    return saved == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(saved);
  }
  const auto fail = [&](int saved_errno) {
    close(in);
    close(out);
    unlink(temporary.c_str());
    return MoveError(saved_errno);
  };
  if (fchmod(out, file.st_mode & 07777) != 0) return fail(errno);
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(in, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(errno);
    if (got == 0) break;
    for (ssize_t put_total = 0; put_total < got;) {
      const ssize_t put = write(out, chunk + put_total, static_cast<size_t>(got - put_total));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return fail(errno);
      put_total += put;
    }
  }
  // The copy is on the disk before the source goes.
  if (fsync(out) != 0) return fail(errno);
  close(in);
  if (close(out) != 0) {
    const int saved = errno;
    unlink(temporary.c_str());
    return MoveError(saved);
  }
  if (RenameWithoutReplacing(temporary, to) != 0) {
    const int saved = errno;
    unlink(temporary.c_str());
    return MoveError(saved);
  }
  fs::remove(from, ec);
  return ERROR_SUCCESS;
}

std::optional<fs::path> MoveAside(const fs::path& file, std::string_view suffix, DWORD& error) {
  constexpr int kMostNames = 100;
  for (int n = 1; n <= kMostNames; ++n) {
    fs::path aside = file;
    aside += suffix;
    if (n > 1) {
      aside += "-";
      aside += std::to_string(n);
    }
    error = MoveWithoutReplacing(file, aside);
    if (error == ERROR_ALREADY_EXISTS) continue;
    if (error != ERROR_SUCCESS) return std::nullopt;
    return aside;
  }
  error = ERROR_FILE_EXISTS;
  return std::nullopt;
}

}  // namespace zun::win
