// Every test of these programs starts from empty settings, drives and registry, also when
// the whole program runs in one process (CTest runs each test in a process of its own):
// a value one test writes, such as a page id of its own, never reaches the next.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

class FreshState final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& /*test*/) override {
    for (const char* variable : {"ZUN_WINDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "ZUN_DRIVE_C"}) {
      const char* folder = std::getenv(variable);
      if (folder == nullptr) continue;
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
      }
    }
  }
};

// Appended before the test main runs the tests; the listener list owns it.
[[maybe_unused]] const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
  return true;
}();

}  // namespace
