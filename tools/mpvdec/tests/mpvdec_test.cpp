// The mpvdec tool: system streams, output formats and per-frame sums.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;

fs::path Corpus(const char* name) { return fs::path(ZUN_SOURCE_DIR) / "tools/mpvdec/tests/corpus" / name; }
fs::path Scratch(const char* name) { return zun::testing::ScratchDir() / name; }

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) joined.append(part);
  return joined;
}

bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Mpvdec() { return (fs::path(ZUN_BINARY_DIR) / "bin/mpvdec").string(); }

std::string ReadText(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(MpvdecTest, OutputFormatsWriteWholeFrames) {
  struct Case {
    const char* format;
    int bytesPerFrame;
  };
  // 64x48 pictures, four of them.
  for (const Case c : {Case{"planar", 64 * 48 * 3 / 2}, Case{"yuy2", 64 * 48 * 2}, Case{"rgb24", 64 * 48 * 3},
                       Case{"rgb24-bottomup", 64 * 48 * 3}}) {
    const fs::path out = Scratch("frames.raw");
    ASSERT_TRUE(RunCommand(Join({"'", Mpvdec(), "' --format ", c.format, " '", Corpus("mpeg2_program.mpg").string(), "' '",
                          out.string(), "' 2> /dev/null"})));
    EXPECT_EQ(fs::file_size(out), static_cast<uintmax_t>(4 * c.bytesPerFrame)) << c.format;
  }
}

TEST(MpvdecTest, RejectsUnknownOptionsAndMissingFiles) {
  EXPECT_FALSE(RunCommand(Join({"'", Mpvdec(), "' --format bmp x.m2v 2> /dev/null"})));
  EXPECT_FALSE(RunCommand(Join({"'", Mpvdec(), "' '", Scratch("missing.m2v").string(), "' 2> /dev/null"})));
}

TEST(MpvdecTest, SystemStreamVideoDecodesLikeItsElementaryStream) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg extracts the elementary stream";
  for (const char* name : {"mpeg1_system.mpg", "mpeg2_program.mpg"}) {
    const fs::path elementary = Scratch("video.es");
    ASSERT_TRUE(RunCommand(Join({"ffmpeg -v error -nostdin -i '", Corpus(name).string(),
                          "' -map 0:v -c copy -f rawvideo -y '", elementary.string(), "'"})));
    ASSERT_TRUE(RunCommand(Join({"'", Mpvdec(), "' --md5 '", Corpus(name).string(), "' > '", Scratch("system.md5").string(),
                          "' 2> /dev/null"})));
    ASSERT_TRUE(RunCommand(Join({"'", Mpvdec(), "' --md5 '", elementary.string(), "' > '", Scratch("es.md5").string(),
                          "' 2> /dev/null"})));
    const std::string sums = ReadText(Scratch("system.md5"));
    EXPECT_NE(sums.find("frame 3 "), std::string::npos) << name;
    EXPECT_EQ(sums, ReadText(Scratch("es.md5"))) << name;
  }
}

}  // namespace
