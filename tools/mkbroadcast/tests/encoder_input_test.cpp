// mkbroadcast on what a user's encoder makes: MPEG-2 video with B pictures in groups of 12,
// 15 or 25 pictures (the first group shorter, as encoders close it) and Layer II sound of
// another length; the broadcast loops without a complaint from ffmpeg. And the shipped
// broadcast's teletext header shows the whole clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/transmitter/looped_stream.h"
#include "sim/transmitter/transmitter.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;

std::string RunCommand(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run " + command;
  std::string out;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
  ::pclose(pipe);
  return out;
}

std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

TEST(MkbroadcastInput, TakesAnEncodersVideoWithBPicturesInGroupsOf12To25) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is the encoder and the oracle";
  const fs::path dir = zun::testing::ScratchDir();
  ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=5 -ac 2 -ar 48000 "
                       "-c:a mp2 -b:a 192k " +
                       Quote(dir / "sound.mp2") + " 2>&1"),
            "");
  for (const int group : {12, 15, 25}) {
    const std::string name = "group" + std::to_string(group);
    const fs::path video = dir / (name + ".m2v");
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=352x288:rate=25:duration=4 "
                         "-c:v mpeg2video -b:v 2M -bf 2 -g " +
                         std::to_string(group) + " " + Quote(video) + " 2>&1"),
              "");
    const fs::path out = dir / name;
    const std::string made = RunCommand(Quote(zun::testing::ProgramPath("mkbroadcast")) + " --video " + Quote(video) +
                                        " --audio " + Quote(dir / "sound.mp2") + " --out " + Quote(out) + " 2>&1");
    ASSERT_NE(made.find("474000 kHz"), std::string::npos) << name << ": " << made;
    // Two passes as the simulated card plays them decode as one broadcast across the join.
    const fs::path pass = out / zun::sim::ShippedStreamName(474000);
    std::ifstream in(pass, std::ios::binary);
    const zun::sim::LoopedStream stream(
        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
        zun::sim::PassOf::kWholeStream);
    ASSERT_TRUE(stream.valid()) << name;
    std::vector<std::uint8_t> two;
    stream.Packets(0, 2 * stream.PacketsPerLoop(), two);
    const fs::path looped = dir / (name + "-two-passes.ts");
    std::ofstream(looped, std::ios::binary)
        .write(reinterpret_cast<const char*>(two.data()), static_cast<std::streamsize>(two.size()));
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i " + Quote(looped) + " -map 0:v -map 0:a -f null - 2>&1"), "")
        << name;
  }
}

TEST(MkbroadcastInput, TheTeletextHeaderShowsTheWholeClock) {
  const fs::path pass = zun::testing::BinaryDir() / "broadcast" / zun::sim::ShippedStreamName(474000);
  ASSERT_TRUE(fs::exists(pass)) << pass << " is made by the build";
  const std::string page = RunCommand(Quote(zun::testing::ProgramPath("ttxdump")) + " --page 100 " + Quote(pass));
  // The header row: the service's name, the date and the broadcast's "now".
  EXPECT_EQ(page.substr(0, page.find('\n')), "Zun One      14.12.2026 20:30:00") << page;
}

}  // namespace
