#include "win/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "win/paths.h"

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

fs::path Folder() {
  const fs::path folder = zun::win::DriveRoot('C') / "files";
  fs::create_directories(folder);
  return folder;
}

TEST(WholeFiles, NewFilesArePrivateAndKeptFilesKeepTheirMode) {
  const fs::path table = Folder() / "table.dat";
  ASSERT_EQ(zun::win::ReplaceFileContents(table, "secret"), ERROR_SUCCESS);
  EXPECT_EQ(ModeOf(table), 0600u);
  ASSERT_EQ(chmod(table.c_str(), 0640), 0);
  ASSERT_EQ(zun::win::ReplaceFileContents(table, "again"), ERROR_SUCCESS);
  EXPECT_EQ(ModeOf(table), 0640u);
  // A new file may take another file's mode (a kept copy of the registry).
  const fs::path copy = Folder() / "table.bad";
  ASSERT_EQ(zun::win::ReplaceFileContents(copy, "old", table), ERROR_SUCCESS);
  EXPECT_EQ(ModeOf(copy), 0640u);
}

TEST(WholeFiles, ReadOnlyFilesAreNotReplaced) {
  const fs::path settings = Folder() / "settings.ini";
  ASSERT_EQ(zun::win::ReplaceFileContents(settings, "kept"), ERROR_SUCCESS);
  ASSERT_EQ(chmod(settings.c_str(), 0400), 0);
  EXPECT_EQ(zun::win::ReplaceFileContents(settings, "lost"), ERROR_ACCESS_DENIED);
  DWORD error = ERROR_SUCCESS;
  EXPECT_EQ(zun::win::ReadWholeFile(settings, error).value_or(""), "kept");
}

TEST(WholeFiles, ReadsRefuseWhatIsNoRegularFileOrTooLarge) {
  DWORD error = ERROR_SUCCESS;
  EXPECT_FALSE(zun::win::ReadWholeFile(Folder(), error));
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  const fs::path fifo = Folder() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(zun::win::ReadWholeFile(fifo, error));  // returns at once, no writer needed
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  const fs::path big = Folder() / "big";
  ASSERT_EQ(zun::win::ReplaceFileContents(big, std::string(100, 'x')), ERROR_SUCCESS);
  EXPECT_FALSE(zun::win::ReadWholeFile(big, error, 99));
  EXPECT_EQ(error, ERROR_FILE_TOO_LARGE);
  EXPECT_EQ(zun::win::ReadWholeFile(big, error, 100).value_or("").size(), 100u);
  EXPECT_FALSE(zun::win::ReadWholeFile(Folder() / "missing", error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

}  // namespace
