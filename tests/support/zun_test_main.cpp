// Runs the GoogleTest cases of one test executable inside a private scratch directory.
// Each case gets fresh settings files, drives and registry: CTest starts each case in its
// own process, and a program run whole gives each case after the first a folder of its own
// below the process's, with the environment pointed at it. The runtime folder is the
// process's.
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

void SetFolder(const char* name, const fs::path& dir) {
  fs::create_directories(dir);
  setenv(name, dir.c_str(), 1);
}

// The settings, drives and registry of a case.
void PointSettingsAt(const fs::path& root) {
  SetFolder("ZUN_WINDIR", root / "windows");
  SetFolder("XDG_CONFIG_HOME", root / "config");
  SetFolder("XDG_DATA_HOME", root / "data");
  SetFolder("ZUN_DRIVE_C", root / "c");
}

// The runtime folder: sockets, named objects and the titles of the windows of the session.
void PointRuntimeAt(const fs::path& root) {
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
  SetFolder("XDG_RUNTIME_DIR", root / "run");
  SetFolder("ZUN_RUNTIME_DIR", root / "run" / "zun");
}

// The process's scratch folder, and the one of the case that runs now.
const fs::path& ProcessScratch() {
  static const fs::path dir = MakeScratch();
  return dir;
}
fs::path& CaseScratch() {
  static fs::path dir = ProcessScratch();
  return dir;
}

class ScratchEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (std::getenv("ZUN_KEEP_SCRATCH") != nullptr) return;
    std::error_code ec;
    fs::remove_all(ProcessScratch(), ec);
  }
};

// Gives each case after the first a scratch folder, settings, drives and registry of its
// own, as a case of its own process has; the folders stay until the process ends. The
// runtime folder stays the process's (a case that pointed elsewhere is pointed back): the
// window layer keeps the titles of the process's windows in the one it found at the first
// window, where the programs a later case starts must find them, as programs of one
// session find each other.
class FreshCaseScratch : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    if (++cases_ == 1) return;
    CaseScratch() = ProcessScratch() / ("case-" + std::to_string(cases_));
    fs::create_directories(CaseScratch());
    PointSettingsAt(CaseScratch());
    PointRuntimeAt(ProcessScratch());
  }

 private:
  int cases_ = 0;
};

}  // namespace

const fs::path& ScratchDir() {
  return CaseScratch();
}

}  // namespace zun::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  zun::testing::PointSettingsAt(zun::testing::ScratchDir());
  zun::testing::PointRuntimeAt(zun::testing::ScratchDir());
  ::testing::AddGlobalTestEnvironment(new zun::testing::ScratchEnvironment);
  ::testing::UnitTest::GetInstance()->listeners().Append(new zun::testing::FreshCaseScratch);
  return RUN_ALL_TESTS();
}
