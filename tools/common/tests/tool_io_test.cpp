// The tools' input and output: what inputs are refused, and that an output replaces its
// target only when committed.
#include "tools/tool_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ToolInput, ReadsARegularFileAndRefusesTheRestWithTheReason) {
  const fs::path dir = zun::testing::ScratchDir();
  WriteText(dir / "in.bin", "abc");
  std::string reason;
  const auto data = zun::tools::ReadInput((dir / "in.bin").string(), reason);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->begin(), data->end()), "abc");

  // The scratch folder outlives a test: a fifo an earlier one made is made again.
  fs::remove(dir / "fifo");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    fs::path path;
    const char* words;
  } refused[] = {{dir, "is a folder"}, {dir / "fifo", "not a regular file"}, {dir / "missing", "No such file"}};
  for (const auto& c : refused) {
    reason.clear();
    EXPECT_FALSE(zun::tools::ReadInput(c.path.string(), reason)) << c.path;
    EXPECT_NE(reason.find(c.words), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.path.string()), std::string::npos) << reason;
  }
}

TEST(ToolOutput, ReplacesTheTargetOnlyWhenCommitted) {
  const fs::path dir = zun::testing::ScratchDir() / "out";
  fs::create_directories(dir);
  const fs::path target = dir / "out.raw";
  WriteText(target, "old");
  std::string reason;
  {
    zun::tools::OutputFile out;
    ASSERT_TRUE(out.Open(target.string(), reason)) << reason;
    out.stream() << "new";
  }  // dropped without a commit: the old file stays, no temporary is left
  EXPECT_EQ(ReadText(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  zun::tools::OutputFile out;
  ASSERT_TRUE(out.Open(target.string(), reason)) << reason;
  out.stream() << "new";
  ASSERT_TRUE(out.Commit(reason)) << reason;
  EXPECT_EQ(ReadText(target), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  EXPECT_FALSE(out.Open(dir.string(), reason));
  EXPECT_NE(reason.find("folder"), std::string::npos);
}

}  // namespace
