#include "win/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "zun/testing/own_process.h"

namespace fs = std::filesystem;

namespace {

class DrivePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = zun::win::DriveRoot('C');
    fs::create_directories(c_ / "ZunTVDVBT" / "Skin");
    std::ofstream(c_ / "ZunTVDVBT" / "Skin" / "Blue.skn") << "x";
  }
  fs::path c_;
};

TEST_F(DrivePaths, LookupIgnoresCaseAndBothSeparators) {
  const struct {
    const char* windows;
    fs::path expected;
  } kCases[] = {
      {"C:\\ZunTVDVBT\\Skin\\Blue.skn", "ZunTVDVBT/Skin/Blue.skn"},
      {"c:\\zuntvdvbt\\SKIN\\blue.SKN", "ZunTVDVBT/Skin/Blue.skn"},
      {"C:/ZUNTVDVBT//skin/", "ZunTVDVBT/Skin"},
      {"c:\\ZunTVDVBT\\skin\\New File.bmp", "ZunTVDVBT/Skin/New File.bmp"},  // missing: kept as given
      {"C:\\zuntvdvbt\\.\\Skin\\..\\skin", "ZunTVDVBT/Skin"},
      {"C:\\..\\..\\etc\\passwd", "etc/passwd"},  // never above the drive root
      {"\\ZunTVDVBT", "ZunTVDVBT"},               // the root of drive C
      {"C:", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(zun::win::HostPath(c.windows), c.expected.empty() ? c_ : c_ / c.expected) << c.windows;
  }
}

TEST_F(DrivePaths, DrivesComeFromTheirVariableOrTheDataFolder) {
  const fs::path data = std::getenv("XDG_DATA_HOME");
  EXPECT_EQ(zun::win::DriveRoot('d'), data / "zun" / "d");
  const fs::path e = fs::path(std::getenv("XDG_DATA_HOME")) / "elsewhere";
  fs::create_directories(e);
  setenv("ZUN_DRIVE_E", e.c_str(), 1);
  EXPECT_EQ(zun::win::HostPath("E:\\Rec\\a.mpg"), e / "Rec" / "a.mpg");

  EXPECT_EQ(GetLogicalDrives() & 0x1F, 0x14u);  // C and E, not A, B or D
  fs::create_directories(data / "zun" / "d");
  EXPECT_EQ(GetLogicalDrives() & 0x1F, 0x1Cu);
  unsetenv("ZUN_DRIVE_E");
}

TEST_F(DrivePaths, WindowsFormOfHostPaths) {
  EXPECT_EQ(zun::win::WindowsPath(c_ / "ZunTVDVBT" / "Brisko"), "C:\\ZunTVDVBT\\Brisko");
  EXPECT_EQ(zun::win::WindowsPath(c_), "C:\\");
  EXPECT_EQ(zun::win::WindowsPath("/usr/bin/true"), "/usr/bin/true");
  EXPECT_EQ(zun::win::HostPath(zun::win::WindowsPath(c_ / "ZunTVDVBT" / "Skin")), c_ / "ZunTVDVBT" / "Skin");
}

TEST_F(DrivePaths, DriveTypesAndFreeSpace) {
  const UINT c_type = GetDriveType("C:\\");
  EXPECT_TRUE(c_type == DRIVE_FIXED || c_type == DRIVE_RAMDISK) << c_type;
  EXPECT_EQ(GetDriveType("c:"), c_type);
  EXPECT_EQ(GetDriveType("Q:\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveType("C:\\ZunTVDVBT\\"), DRIVE_NO_ROOT_DIR);

  ULARGE_INTEGER available{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceEx("C:\\", &available, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(available.QuadPart, free.QuadPart);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  EXPECT_TRUE(GetDiskFreeSpaceEx("c:\\zuntvdvbt\\skin", &available, nullptr, nullptr));
  EXPECT_FALSE(GetDiskFreeSpaceEx("Q:\\", &available, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// A test shows a full or removable drive by setting its free space and kind; any path on
// the drive, in Windows or host form, reads the set value, and a value that is no number
// or kind leaves the drive's own.
TEST_F(DrivePaths, ATestSetsADrivesFreeSpaceAndKind) {
  ULARGE_INTEGER real_total{};
  ASSERT_TRUE(GetDiskFreeSpaceEx("C:\\", nullptr, &real_total, nullptr));
  const UINT real_type = GetDriveType("C:\\");
  const ULONGLONG kMb = 1024 * 1024;
  const struct {
    const char* free;
    const char* type;
    std::optional<ULONGLONG> expected_free;  // none: the file system's own
    UINT expected_type;
  } kCases[] = {
      {"146800640", "removable", 140 * kMb, DRIVE_REMOVABLE},
      {"41943040", "CDROM", 40 * kMb, DRIVE_CDROM},
      {"0", "4", 0, DRIVE_REMOTE},
      {"99999999999999999", "fixed", 99999999999999999ull, DRIVE_FIXED},  // more than the disk holds
      {"12 MB", "floppy", std::nullopt, real_type},
      {"-5", "9", std::nullopt, real_type},
  };
  for (const auto& c : kCases) {
    setenv("ZUN_DRIVE_C_FREE", c.free, 1);
    setenv("ZUN_DRIVE_C_TYPE", c.type, 1);
    EXPECT_EQ(GetDriveType("c:\\"), c.expected_type) << c.type;
    for (const std::string& path :
         {std::string("C:\\"), std::string("c:\\ZunTVDVBT\\Skin"), (c_ / "ZunTVDVBT").string()}) {
      ULARGE_INTEGER available{}, total{}, free{};
      ASSERT_TRUE(GetDiskFreeSpaceEx(path.c_str(), &available, &total, &free)) << path;
      if (c.expected_free) {
        EXPECT_EQ(available.QuadPart, *c.expected_free) << path << " " << c.free;
        EXPECT_EQ(free.QuadPart, *c.expected_free) << path;
      }
      EXPECT_GE(total.QuadPart, free.QuadPart) << path;
      EXPECT_GE(total.QuadPart, real_total.QuadPart) << path;
    }
  }
  // Another drive keeps what its file system says.
  const fs::path d = fs::path(std::getenv("XDG_DATA_HOME")) / "zun" / "d";
  fs::create_directories(d);
  setenv("ZUN_DRIVE_C_FREE", "5", 1);
  ULARGE_INTEGER d_free{};
  ASSERT_TRUE(GetDiskFreeSpaceEx("D:\\", &d_free, nullptr, nullptr));
  EXPECT_NE(d_free.QuadPart, 5u);
  unsetenv("ZUN_DRIVE_C_FREE");
  unsetenv("ZUN_DRIVE_C_TYPE");
  ULARGE_INTEGER back{};
  ASSERT_TRUE(GetDiskFreeSpaceEx("C:\\", &back, nullptr, nullptr));
  EXPECT_NE(back.QuadPart, 5u);
  EXPECT_EQ(GetDriveType("C:\\"), real_type);
}

TEST(WindowsDirectory, ReportsItsLengthOrTheSizeNeeded) {
  const std::string dir = std::getenv("ZUN_WINDIR");
  char buffer[512];
  EXPECT_EQ(GetWindowsDirectory(buffer, sizeof buffer), dir.size());
  EXPECT_EQ(std::string(buffer), dir);
  EXPECT_EQ(GetWindowsDirectory(buffer, 3), dir.size() + 1);
}

}  // namespace

namespace {

// A runtime folder that others may write to is passed over for a private one in TMPDIR.
void UsesAPrivateFolderInPlaceOfAShared() {
  const fs::path scratch = fs::path(std::getenv("XDG_DATA_HOME")).parent_path();
  const fs::path shared = scratch / "shared-run";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);  // 0777
  setenv("TMPDIR", scratch.c_str(), 1);
  setenv("ZUN_RUNTIME_DIR", shared.c_str(), 1);
  const fs::path used = zun::win::RuntimeDirectory();
  EXPECT_NE(used, shared);
  EXPECT_EQ(used.parent_path(), scratch);
  EXPECT_EQ(fs::status(used).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST(RuntimeFolder, OneThatOthersMayWriteToIsNotUsed) {
  // In a process of its own: a process makes its private folder once, at the first need,
  // and the environment the case changes stays the child's.
  zun::testing::ExpectPassInOwnProcess(UsesAPrivateFolderInPlaceOfAShared);
}

}  // namespace
