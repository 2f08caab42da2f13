// A file that this process may read but neither write nor move, as a settings file and its
// folder that belong to another user are to a program that did not make them, until the
// guard goes. The file loses its write permission (which the suite's writers respect for
// every user); it cannot be moved because its folder loses its write permission, and where
// the process is the superuser, whom folder permissions do not stop, because the file is
// made immutable.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace zun::testing {

class WriteProtected {
 public:
  explicit WriteProtected(std::filesystem::path file) : file_(std::move(file)), folder_(file_.parent_path()) {
    namespace fs = std::filesystem;
    std::error_code error;
    file_permissions_ = fs::status(file_, error).permissions();
    folder_permissions_ = fs::status(folder_, error).permissions();
    fs::permissions(file_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, error);
    fs::permissions(folder_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, error);
    if (geteuid() == 0) immutable_ = SetImmutable(true);
  }
  ~WriteProtected() {
    std::error_code error;
    if (immutable_) SetImmutable(false);
    std::filesystem::permissions(folder_, folder_permissions_, error);
    std::filesystem::permissions(file_, file_permissions_, error);
  }
  WriteProtected(const WriteProtected&) = delete;
  WriteProtected& operator=(const WriteProtected&) = delete;

  // Whether the file cannot be moved: false where neither way was open (the superuser on a
  // file system without the immutable flag).
  bool Holds() const { return geteuid() != 0 || immutable_; }

 private:
  bool SetImmutable(bool on) const {
    const int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (set) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      set = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return set;
  }

  std::filesystem::path file_;
  std::filesystem::path folder_;
  std::filesystem::perms file_permissions_ = std::filesystem::perms::unknown;
  std::filesystem::perms folder_permissions_ = std::filesystem::perms::unknown;
  bool immutable_ = false;
};

}  // namespace zun::testing
