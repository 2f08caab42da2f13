/*
 * Builds the tests' paths from folders fixed by macros at compile time, and searches PATH at run
 * time for outside programs.
 */
#include "zun/testing/test_paths.h"

#include <cstdlib>
#include <sstream>

namespace zun::testing {

const std::filesystem::path& SourceDir() {
  static const std::filesystem::path dir(ZUN_SOURCE_DIR);
  return dir;
}

const std::filesystem::path& BinaryDir() {
  static const std::filesystem::path dir(ZUN_BINARY_DIR);
  return dir;
}

std::filesystem::path ProgramPath(const std::string& name) {
  std::error_code ec;
  std::filesystem::path helper = BinaryDir() / "test-programs" / name;
  // A failed check counts as no helper, so the name falls through to bin, whose path is returned
  // without a check that it exists.
  if (std::filesystem::exists(helper, ec)) return helper;
  return ProgramDir() / name;
}

std::filesystem::path ProgramDir() {
  return BinaryDir() / "bin";
}

std::filesystem::path TestOutputDir(const std::string& module) {
  auto dir = BinaryDir() / "test-output" / module;
  // An existing folder is kept with its contents; failure throws, as no error code is passed.
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path TestData(const std::string& relative) {
  return std::filesystem::path(ZUN_TESTDATA_DIR) / relative;
}

bool HaveProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // Empty entries, as in "/bin::/usr/bin", are skipped, not taken as the current folder.
    if (dir.empty()) continue;
    std::error_code ec;
    auto candidate = std::filesystem::path(dir) / program;
    if (std::filesystem::is_regular_file(candidate, ec)) return true;
  }
  return false;
}

}  // namespace zun::testing
