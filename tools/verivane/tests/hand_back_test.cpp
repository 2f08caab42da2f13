#include "verivane/hand_back.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "win/profile.h"

namespace {

using zun::verivane::HandBackResult;

std::string Read(const char* section, const char* key) {
  char value[260] = {};
  GetPrivateProfileString(section, key, "", value, sizeof value, "ZunDVBT.ini");
  return value;
}

TEST(VerivaneHandBack, MarksTheRemoteCallAndStartsTheTvProgramOfTheInstallFolder) {
  const struct {
    const char* name;
    const char* app_path;  // null: the key is absent
    bool starts;
    const char* started;
  } cases[] = {
      {"install folder", "D:\\TV", true, "D:\\TV\\ZunTVDVBT.exe"},
      {"install folder ending in a backslash", "D:\\TV\\", true, "D:\\TV\\ZunTVDVBT.exe"},
      {"no install folder: the default", nullptr, true, "C:\\ZunTVDVBT\\ZunTVDVBT.exe"},
      {"the program does not start", "C:\\ZunTVDVBT", false, "C:\\ZunTVDVBT\\ZunTVDVBT.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WritePrivateProfileString("APP_PATH", "PATH", c.app_path, "ZunDVBT.ini");
    WritePrivateProfileString("SHOW_WELCOM", "RemoteCall", "0", "ZunDVBT.ini");
    std::vector<std::string> started;
    const auto result = zun::verivane::HandBack("ZunDVBT.ini", [&](const std::string& path) {
      // The mark is written before the TV program starts, so it reads it at once.
      EXPECT_EQ(Read("SHOW_WELCOM", "RemoteCall"), "1");
      started.push_back(path);
      return c.starts;
    });
    EXPECT_EQ(result, c.starts ? HandBackResult::kStarted : HandBackResult::kNotStarted);
    EXPECT_EQ(started, std::vector<std::string>{c.started});
  }
}

// Settings that do not take the mark: the TV program is not started, as it would hand its
// first run back to the test at once, and the two would start each other without end.
TEST(VerivaneHandBack, SettingsThatDoNotTakeTheMarkStartNothing) {
  const std::filesystem::path file = zun::win::ProfileFilePath("ZunDVBT.ini");
  WritePrivateProfileString("SHOW_WELCOM", "RemoteCall", "0", "ZunDVBT.ini");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  std::vector<std::string> started;
  DWORD error = ERROR_SUCCESS;
  const auto result = zun::verivane::HandBack(
      "ZunDVBT.ini",
      [&](const std::string& path) {
        started.push_back(path);
        return true;
      },
      &error);
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(result, HandBackResult::kMarkNotWritten);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(started.empty()) << ::testing::PrintToString(started);
  EXPECT_EQ(Read("SHOW_WELCOM", "RemoteCall"), "0");
}

}  // namespace
