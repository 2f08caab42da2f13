// Runs the GoogleTest cases of one test executable inside a private scratch directory.
// CTest starts each case in its own process, so each case gets fresh settings files,
// drives, registry and runtime folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "zun/testing/test_paths.h"

namespace fs = std::filesystem;

namespace zun::testing {
namespace {

fs::path MakeScratch() {
  std::string pattern = (fs::temp_directory_path() / "zun-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern;
}

void PointEnvironmentAt(const fs::path& root) {
  const auto set = [&](const char* name, const fs::path& dir) {
    fs::create_directories(dir);
    setenv(name, dir.c_str(), 1);
  };
  set("ZUN_WINDIR", root / "windows");
  set("XDG_CONFIG_HOME", root / "config");
  set("XDG_DATA_HOME", root / "data");
  set("ZUN_DRIVE_C", root / "c");
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
  set("XDG_RUNTIME_DIR", root / "run");
  set("ZUN_RUNTIME_DIR", root / "run" / "zun");
}

class ScratchEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (std::getenv("ZUN_KEEP_SCRATCH") != nullptr) return;
    std::error_code ec;
    fs::remove_all(ScratchDir(), ec);
  }
};

}  // namespace

const fs::path& ScratchDir() {
  static const fs::path dir = MakeScratch();
  return dir;
}

}  // namespace zun::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  zun::testing::PointEnvironmentAt(zun::testing::ScratchDir());
  ::testing::AddGlobalTestEnvironment(new zun::testing::ScratchEnvironment);
  return RUN_ALL_TESTS();
}
