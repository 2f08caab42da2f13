// tsdemux as a program: the program list of a capture, and a program's elementary streams
// against ffmpeg's extraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zun/testing/test_paths.h"

// The program or module built beside these tests.
static const std::string kTsdemux = zun::testing::ProgramPath("tsdemux").string();

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

std::string CaptureOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer{};
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

TEST(TsdemuxTest, ListsTheProgramsOfACapture) {
  const std::string out = CaptureOutput(kTsdemux + " --programs " +
                              Quote(zun::testing::TestData("streams/teletext-sdt.ts")));
  EXPECT_NE(out.find("1 program=1 name=\"Italia 1\" video=1620 audio=1621 teletext=1619 tsid=6000 onid=272 "
                     "scrambled=0 teletext_language=ita"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("2 program=2 name=\"Canale 5\""), std::string::npos) << out;
}

TEST(TsdemuxTest, WritesTheProgramsStreamsAsFfmpegExtractsThem) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is the oracle";
  const fs::path input = zun::testing::TestData("streams/sd-mpeg2-mp2.ts");
  const fs::path dir = zun::testing::ScratchDir();
  ASSERT_EQ(std::system((kTsdemux + " --program 1 --video " + Quote(dir / "v.m2v") + " --audio " +
                         Quote(dir / "a.mp2") + " " + Quote(input))
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("ffmpeg -v error -y -i " + Quote(input) + " -map 0:v -c copy -f mpeg2video " +
                         Quote(dir / "ref.m2v") + " -map 0:a -c copy -f mp2 " + Quote(dir / "ref.mp2") + " </dev/null")
                            .c_str()),
            0);
  for (const auto& [ours, reference] : {std::pair{"v.m2v", "ref.m2v"}, std::pair{"a.mp2", "ref.mp2"}}) {
    const Bytes mine = ReadFile(dir / ours);
    const Bytes theirs = ReadFile(dir / reference);
    ASSERT_GT(mine.size(), theirs.size() / 2) << ours;
    EXPECT_NE(std::search(theirs.begin(), theirs.end(), mine.begin(), mine.end()), theirs.end()) << ours;
  }
}

}  // namespace
