// tsdemux as a program: the program list of a capture, a program's elementary streams
// against ffmpeg's extraction (chosen by program number or by list position), the outputs
// refused before anything is read, failed writes, and stray bytes in a capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

// The program or module built beside these tests.
static const std::string kTsdemux = zun::testing::ProgramPath("tsdemux").string();

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using Outcome = zun::testing::CommandRun;  // standard output and error in `output`

Outcome RunTsdemux(const std::string& arguments) {
  // Standard error goes to the pipe before the arguments may send standard output elsewhere.
  return zun::testing::RunCommandStatus(kTsdemux + " 2>&1 " + arguments);
}

// Two programs whose numbers are not their places in the list: 3401 (the second in the
// PAT's order of PIDs) and 3402, each with its own picture and tone. Made once per test
// process by ffmpeg.
const fs::path& TwoPrograms() {
  static const fs::path path = [] {
    const fs::path file = zun::testing::ScratchDir() / "two-programs.ts";
    const std::string command =
        "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=352x288:rate=25:duration=2 "
        "-f lavfi -i sine=frequency=440:duration=2 -f lavfi -i testsrc2=size=352x288:rate=25:duration=2 "
        "-f lavfi -i sine=frequency=660:duration=2 -map 0 -map 1 -map 2 -map 3 -c:v mpeg2video -b:v 2M "
        "-c:a mp2 -b:a 128k -program program_num=3402:title=Second:st=0:st=1 "
        "-program program_num=3401:title=First:st=2:st=3 -f mpegts " +
        Quote(file);
    return zun::testing::RunCommandStatus(command).status == 0 ? file : fs::path();
  }();
  return path;
}

TEST(TsdemuxTest, ListsTheProgramsOfACapture) {
  const std::string out =
      zun::testing::RunCommand(kTsdemux + " --programs " + Quote(zun::testing::TestData("streams/teletext-sdt.ts")));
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
  ASSERT_EQ(zun::testing::RunCommandStatus(kTsdemux + " --index 1 --video " + Quote(dir / "v.m2v") + " --audio " +
                                           Quote(dir / "a.mp2") + " " + Quote(input))
                .status,
            0);
  ASSERT_EQ(zun::testing::RunCommandStatus("ffmpeg -v error -y -i " + Quote(input) +
                                           " -map 0:v -c copy -f mpeg2video " + Quote(dir / "ref.m2v") +
                                           " -map 0:a -c copy -f mp2 " + Quote(dir / "ref.mp2") + " </dev/null")
                .status,
            0);
  for (const auto& [ours, reference] : {std::pair{"v.m2v", "ref.m2v"}, std::pair{"a.mp2", "ref.mp2"}}) {
    const Bytes mine = ReadFile(dir / ours);
    const Bytes theirs = ReadFile(dir / reference);
    ASSERT_GT(mine.size(), theirs.size() / 2) << ours;
    EXPECT_NE(std::search(theirs.begin(), theirs.end(), mine.begin(), mine.end()), theirs.end()) << ours;
  }
}

}  // namespace

namespace {

TEST(TsdemuxTest, ChoosesTheProgramByItsNumberOrItsPlaceInTheList) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg makes the stream and is the oracle";
  const fs::path input = TwoPrograms();
  ASSERT_FALSE(input.empty());
  const fs::path dir = zun::testing::ScratchDir();
  const Outcome list = RunTsdemux("--programs " + Quote(input));
  ASSERT_EQ(list.status, 0) << list.output;
  // The program number of each place, as the list prints it.
  std::vector<std::pair<int, int>> places;
  for (std::size_t at = 0; (at = list.output.find(" program=", at)) != std::string::npos; ++at) {
    const std::size_t line = list.output.rfind('\n', at);
    places.emplace_back(std::stoi(list.output.substr(line == std::string::npos ? 0 : line + 1)),
                        std::stoi(list.output.substr(at + 9)));
  }
  ASSERT_EQ(places.size(), 2u) << list.output;
  for (const auto& [place, number] : places) {
    const std::string name = std::to_string(number);
    ASSERT_EQ(
        RunTsdemux("--program " + name + " --video " + Quote(dir / ("n" + name + ".m2v")) + " " + Quote(input)).status,
        0);
    ASSERT_EQ(RunTsdemux("--index " + std::to_string(place) + " --video " + Quote(dir / ("p" + name + ".m2v")) + " " +
                         Quote(input))
                  .status,
              0);
    ASSERT_EQ(zun::testing::RunCommandStatus("ffmpeg -v error -nostdin -y -i " + Quote(input) + " -map 0:p:" + name +
                                             ":v -c copy -f mpeg2video " + Quote(dir / ("ref" + name + ".m2v")))
                  .status,
              0);
    const Bytes by_number = ReadFile(dir / ("n" + name + ".m2v"));
    const Bytes reference = ReadFile(dir / ("ref" + name + ".m2v"));
    EXPECT_EQ(by_number, ReadFile(dir / ("p" + name + ".m2v"))) << "program " << name;
    ASSERT_GT(by_number.size(), reference.size() / 2) << "program " << name;
    EXPECT_NE(std::search(reference.begin(), reference.end(), by_number.begin(), by_number.end()), reference.end())
        << "program " << name << " is not a run of ffmpeg's extraction of it";
  }

  // A number that is no program's names the ones there are, and an older output stays.
  WriteFile(dir / "kept.m2v", Bytes{'o', 'l', 'd'});
  const Outcome wrong = RunTsdemux("--program 1 --video " + Quote(dir / "kept.m2v") + " " + Quote(input));
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.output.find("no program number 1 (the programs are "), std::string::npos) << wrong.output;
  EXPECT_NE(wrong.output.find("3401"), std::string::npos) << wrong.output;
  EXPECT_EQ(ReadFile(dir / "kept.m2v"), (Bytes{'o', 'l', 'd'}));
}

TEST(TsdemuxTest, RefusesOutputsItCannotWriteAndReportsFailedWrites) {
  const fs::path input = zun::testing::TestData("streams/sd-mpeg2-mp2.ts");
  const fs::path dir = zun::testing::ScratchDir();
  const Outcome missing_folder =
      RunTsdemux("--program 1 --video " + Quote(dir / "no-such-folder" / "v.m2v") + " " + Quote(input));
  EXPECT_EQ(missing_folder.status, 1);
  EXPECT_NE(missing_folder.output.find("no-such-folder does not exist"), std::string::npos) << missing_folder.output;
  EXPECT_FALSE(fs::exists(dir / "no-such-folder"));

  // A full disk: every write fails.
  if (fs::exists("/dev/full")) {
    const Outcome full = RunTsdemux("--index 1 --video /dev/full --audio " + Quote(dir / "a.mp2") + " " + Quote(input));
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.output.find("cannot write /dev/full: No space left on device"), std::string::npos) << full.output;
    const Outcome listed = RunTsdemux("--programs " + Quote(input) + " >/dev/full");
    EXPECT_EQ(listed.status, 1);
    EXPECT_NE(listed.output.find("cannot write standard output"), std::string::npos) << listed.output;
  }
}

TEST(TsdemuxTest, RealignsAfterStrayBytesAndSaysHowManyItSkipped) {
  const fs::path input = zun::testing::TestData("streams/sd-mpeg2-mp2.ts");
  const fs::path dir = zun::testing::ScratchDir();
  Bytes damaged = ReadFile(input);
  ASSERT_GT(damaged.size(), 10000u);
  // Five zero bytes in the middle of a packet in the middle of the capture.
  // (Grown with resize and memmove: gcc 12 warns falsely about inserts into a byte vector.)
  const std::size_t at = damaged.size() / 188 / 2 * 188 + 100;
  damaged.resize(damaged.size() + 5);
  std::memmove(damaged.data() + at + 5, damaged.data() + at, damaged.size() - at - 5);
  std::memset(damaged.data() + at, 0, 5);
  WriteFile(dir / "damaged.ts", damaged);
  ASSERT_EQ(RunTsdemux("--index 1 --video " + Quote(dir / "clean.m2v") + " --audio " + Quote(dir / "clean.mp2") + " " +
                       Quote(input))
                .status,
            0);
  const Outcome run = RunTsdemux("--index 1 --video " + Quote(dir / "v.m2v") + " --audio " + Quote(dir / "a.mp2") +
                                 " " + Quote(dir / "damaged.ts"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("skipped 5 bytes that were not transport packets"), std::string::npos) << run.output;
  // At most the one unit that held the stray bytes differs.
  for (const char* name : {"v.m2v", "a.mp2"}) {
    const auto clean = fs::file_size(dir / ("clean" + std::string(fs::path(name).extension())));
    EXPECT_GE(fs::file_size(dir / name), clean * 98 / 100) << name;
  }
}

}  // namespace
