#include "win/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "win/paths.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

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

// A move never replaces a file, on one file system and across two (the scratch folder and
// /dev/shm, where there is one): the taken name keeps its file and the source stays.
TEST(WholeFiles, MovesNeverReplaceAFile) {
  std::vector<fs::path> folders = {Folder()};
  std::error_code ec;
  const fs::path shared = fs::path("/dev/shm") / ("zun-files-test-" + std::to_string(getpid()));
  if (fs::create_directories(shared, ec)) folders.push_back(shared);
  for (const fs::path& target_folder : folders) {
    const fs::path source = Folder() / "recording.tmp";
    const fs::path free_name = target_folder / "free.mpg";
    const fs::path taken = target_folder / "taken.mpg";
    ASSERT_EQ(zun::win::ReplaceFileContents(source, "new"), ERROR_SUCCESS);
    ASSERT_EQ(zun::win::ReplaceFileContents(taken, "older"), ERROR_SUCCESS);
    DWORD error = ERROR_SUCCESS;
    EXPECT_EQ(zun::win::MoveWithoutReplacing(source, taken), ERROR_ALREADY_EXISTS) << target_folder;
    EXPECT_EQ(zun::win::ReadWholeFile(taken, error).value_or(""), "older") << target_folder;
    EXPECT_EQ(zun::win::ReadWholeFile(source, error).value_or(""), "new") << target_folder;
    EXPECT_EQ(zun::win::MoveWithoutReplacing(source, free_name), ERROR_SUCCESS) << target_folder;
    EXPECT_EQ(zun::win::ReadWholeFile(free_name, error).value_or(""), "new") << target_folder;
    EXPECT_FALSE(fs::exists(source)) << target_folder;
    EXPECT_FALSE(fs::exists(target_folder / "free.mpg.part")) << target_folder;
    EXPECT_EQ(zun::win::MoveWithoutReplacing(source, free_name), ERROR_FILE_NOT_FOUND) << target_folder;
  }
  fs::remove_all(shared, ec);
}

// Across file systems a move copies the file into a new file of its own beside the target:
// a file already there under any name (one a former copy would have used, "<target>.part",
// included) is neither replaced nor taken, the copy keeps the source's mode, and nothing is
// left beside the target but the file moved.
TEST(WholeFiles, AMoveAcrossFileSystemsTouchesNoOtherFile) {
  const fs::path shared = fs::path("/dev/shm") / ("zun-files-move-" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(shared, ec);
  struct stat here {
  }, there{};
  if (!fs::create_directories(shared, ec) || stat(Folder().c_str(), &here) != 0 || stat(shared.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    fs::remove_all(shared, ec);
    GTEST_SKIP() << "/dev/shm is not a file system of its own beside the scratch folder";
  }
  const fs::path source = Folder() / "across.tmp";
  const fs::path target = shared / "recording.mpg";
  ASSERT_EQ(zun::win::ReplaceFileContents(source, std::string(200000, 'r')), ERROR_SUCCESS);
  ASSERT_EQ(chmod(source.c_str(), 0640), 0);
  for (const char* name : {"recording.mpg.part", ".recording.mpg.part", "recording.mpg.tmp"}) {
    std::ofstream(shared / name) << "someone's";
  }
  ASSERT_EQ(zun::win::MoveWithoutReplacing(source, target), ERROR_SUCCESS);
  DWORD error = ERROR_SUCCESS;
  EXPECT_EQ(zun::win::ReadWholeFile(target, error).value_or(""), std::string(200000, 'r'));
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_FALSE(fs::exists(source));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(shared)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".recording.mpg.part", "recording.mpg", "recording.mpg.part",
                                             "recording.mpg.tmp"}));
  for (const char* name : {"recording.mpg.part", ".recording.mpg.part", "recording.mpg.tmp"}) {
    EXPECT_EQ(zun::win::ReadWholeFile(shared / name, error).value_or(""), "someone's") << name;
  }
  fs::remove_all(shared, ec);
}

// The replaced file's name lives in its folder: after the rename the folder is flushed as
// well, or a power cut may leave the old contents under the name. strace, the oracle,
// lists the system calls of this test's program while it replaces one file.
TEST(WholeFiles, TheFolderIsFlushedAfterTheRename) {
  const fs::path target = Folder() / "flushed.ini";
  if (const char* only = std::getenv("ZUN_REPLACE_ONLY")) {
    ASSERT_EQ(zun::win::ReplaceFileContents(only, "new"), ERROR_SUCCESS);
    return;
  }
  if (!zun::testing::HaveProgram("strace")) GTEST_SKIP() << "strace is the oracle";
  const fs::path log = Folder() / "replace.strace";
  // The leak checker of the address-checking build does not run under a tracer.
  const std::string command = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" ZUN_REPLACE_ONLY='" + target.string() +
                              "' strace -f -qq -y -o '" + log.string() +
                              "' -e trace=rename,renameat,renameat2,fsync,fdatasync /proc/" + std::to_string(getpid()) +
                              "/exe --gtest_filter=WholeFiles.TheFolderIsFlushedAfterTheRename >/dev/null 2>&1";
  ASSERT_EQ(zun::testing::RunCommandStatus(command).status, 0) << command;
  std::ifstream in(log);
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  const std::string folder = fs::canonical(Folder()).string();
  std::size_t renamed = calls.size();
  for (std::size_t i = 0; i < calls.size() && renamed == calls.size(); ++i) {
    if (calls[i].find("rename") != std::string::npos && calls[i].find("flushed.ini\"") != std::string::npos) {
      renamed = i;
    }
  }
  ASSERT_LT(renamed, calls.size()) << "no rename onto the file";
  bool flushed = false;
  for (std::size_t i = renamed + 1; i < calls.size(); ++i) {
    if (calls[i].find("fsync(") != std::string::npos && calls[i].find("<" + folder + ">") != std::string::npos) {
      flushed = true;
    }
  }
  EXPECT_TRUE(flushed) << "the folder is not flushed after the rename; the calls:\n"
                       << [&] {
                            std::string text;
                            for (const std::string& call : calls) text.append(call).append("\n");
                            return text;
                          }();
}

}  // namespace
