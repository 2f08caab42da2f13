// A guard for tests that must leave a folder as they found it (the current folder, which
// the runs of one build share): when it goes, the running test fails if the folder holds a
// file it did not hold before, or one written since. Tests write into ScratchDir() instead.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

namespace zun::testing {

class FolderUntouched {
 public:
  explicit FolderUntouched(std::filesystem::path folder = std::filesystem::current_path())
      : folder_(std::move(folder)), before_(Listing(folder_)) {}
  ~FolderUntouched() { EXPECT_EQ(Listing(folder_), before_) << "files written into " << folder_; }
  FolderUntouched(const FolderUntouched&) = delete;
  FolderUntouched& operator=(const FolderUntouched&) = delete;

 private:
  // The folder's entries (not their contents) by name, with their last write times.
  static std::map<std::string, long long> Listing(const std::filesystem::path& folder) {
    std::map<std::string, long long> entries;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      entries[entry.path().filename().string()] = entry.last_write_time(error).time_since_epoch().count();
    }
    return entries;
  }

  std::filesystem::path folder_;
  std::map<std::string, long long> before_;
};

}  // namespace zun::testing
