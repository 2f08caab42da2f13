// A folder of the process's own for a program that has no test main to give it one (a fuzz
// target): `<base>/<name>-<process id>`, made at once and removed with all it holds when the
// object goes, so that nothing is written among the user's files and nothing is left behind.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace zun::testing {

// A base for a scratch folder in memory (/dev/shm where there is one): a target whose every
// input replaces files (each replacement flushes the file and its folder) runs a few dozen
// inputs a second on a disk, and thousands in memory, where a flush costs nothing.
inline std::filesystem::path MemoryFolder() {
  std::error_code error;
  return std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path();
}

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name,
                         const std::filesystem::path& base = std::filesystem::temp_directory_path())
      : path_(base / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zun::testing
