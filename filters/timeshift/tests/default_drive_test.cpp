// The time-shift file's default place: the root of the drive with the most free space,
// free space counted up to 4 GB. The drives are folders of the test's scratch directory;
// their free space comes from a file-system query answered here for those folders (every
// other path reaches the C library's own), so the test needs no small file systems.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "com/ptr.h"
#include "idle_graph.h"
#include "timeshift/izuntimeshift.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kGigabyte = 1'073'741'824;
constexpr unsigned long kBlockBytes = 4096;

// Free bytes by drive folder; a folder mapped to nullopt cannot be queried.
std::mutex fake_lock;
std::map<std::string, std::optional<std::uint64_t>> fake_free_space;

std::optional<std::optional<std::uint64_t>> FakeFreeSpace(const char* path) {
  std::lock_guard lock(fake_lock);
  std::error_code error;
  const std::string wanted = fs::weakly_canonical(path, error).string();
  for (const auto& [folder, space] : fake_free_space) {
    if (wanted == folder) return space;
  }
  return std::nullopt;
}

}  // namespace

// The file-system query the platform layer's GetDiskFreeSpaceEx makes.
extern "C" int statvfs(const char* path, struct statvfs* info) {
  if (const auto fake = FakeFreeSpace(path)) {
    if (!*fake) {
      errno = EIO;
      return -1;
    }
    *info = {};
    info->f_bsize = info->f_frsize = kBlockBytes;
    info->f_bavail = info->f_bfree = static_cast<fsblkcnt_t>(**fake / kBlockBytes);
    info->f_blocks = info->f_bfree * 2;
    return 0;
  }
  using Real = int (*)(const char*, struct statvfs*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "statvfs"));
  return real(path, info);
}

namespace zun::timeshift {
namespace {

using zun::com::ComPtr;

struct Drive {
  char letter;
  std::optional<std::uint64_t> free_bytes;  // nullopt: the query fails
};

struct DriveCase {
  const char* what;
  std::vector<Drive> drives;
  char chosen;
};

// Makes the drives of `drives` (and no others) as scratch folders with the free space given.
void MakeDrives(const std::vector<Drive>& drives) {
  const fs::path base = zun::testing::ScratchDir() / "drives";
  fs::remove_all(base);
  std::lock_guard lock(fake_lock);
  fake_free_space.clear();
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const std::string variable = std::string("ZUN_DRIVE_") + letter;
    const fs::path folder = base / std::string(1, letter);
    setenv(variable.c_str(), folder.c_str(), 1);
  }
  for (const Drive& drive : drives) {
    const fs::path folder = base / std::string(1, drive.letter);
    fs::create_directories(folder);
    fake_free_space[fs::weakly_canonical(folder).string()] = drive.free_bytes;
  }
}

// Where the filter puts its file when time-shift starts storing.
std::optional<char> DriveOfTimeShiftFile() {
  testing::IdleGraph graph;
  ComPtr<IZunTimeShift> timeshift;
  EXPECT_EQ(graph.Filter()->QueryInterface(IID_IZunTimeShift, timeshift.PutVoid()), S_OK);
  EXPECT_EQ(graph.Control()->Run(), S_OK);
  EXPECT_EQ(timeshift->StartTimeShift(), S_OK);
  EXPECT_EQ(timeshift->Pause(), S_OK);  // storing begins: the file is made
  std::optional<char> found;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    if (fs::exists(zun::testing::ScratchDir() / "drives" / std::string(1, letter) / "ZunTS.TMP")) found = letter;
  }
  return found;
}

TEST(TimeShiftDefaultDrive, TheDriveWithTheMostFreeSpaceCountedUpTo4GBHoldsTheFile) {
  const std::vector<DriveCase> cases = {
      {"the most free space wins", {{'C', 1 * kGigabyte}, {'D', 3 * kGigabyte}, {'E', 2 * kGigabyte}}, 'D'},
      {"a later letter wins when it has more", {{'C', 512 * 1'048'576ull}, {'G', 600 * 1'048'576ull}}, 'G'},
      {"above 4 GB all count alike: the first letter wins", {{'C', 9 * kGigabyte}, {'D', 6 * kGigabyte}}, 'C'},
      {"capped counts against uncapped", {{'C', 2 * kGigabyte}, {'E', 40 * kGigabyte}}, 'E'},
      {"a drive that cannot be asked counts nothing", {{'C', std::nullopt}, {'F', 1'048'576}}, 'F'},
      {"a full drive loses to any free one", {{'C', 0}, {'D', 65'536}}, 'D'},
  };
  for (const DriveCase& drive_case : cases) {
    MakeDrives(drive_case.drives);
    EXPECT_EQ(DriveOfTimeShiftFile(), drive_case.chosen) << drive_case.what;
  }
}

}  // namespace
}  // namespace zun::timeshift
